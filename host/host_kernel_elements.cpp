// HostKernel: registration of inputs and outputs, and the package's element notices.
#include "durv_input.h"
#include "durv_output.h"
#include "host_element_name.h"
#include "host_kernel.h"

namespace {

std::string TextOf(char const* text) {
    return text != nullptr ? text : "";
}

} // namespace

bool HostKernel::RegisterInput(DURVInput* input) {
    if (!input)
        return false;
    std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
    return AddSymbol(HostElementName(input->Name()),
                     static_cast<DURVInputImplementation*>(input)->ownerModule);
}

bool HostKernel::RegisterOutput(DURVOutput* output) {
    if (!output)
        return false;
    std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
    return AddSymbol(HostElementName(output->Name()),
                     static_cast<DURVOutputImplementation*>(output)->ownerModule);
}

void HostKernel::SignalNewModuleOutput(char const* fullName, char const* moduleName,
                                       char const* fullNameAgain, int index) {
    LogElementCall("SignalNewModuleOutput " + TextOf(fullName) + " " + TextOf(moduleName) + " " +
                   TextOf(fullNameAgain) + " " + std::to_string(index));
}

void HostKernel::SignalInputRemoval(char const* fullName) {
    LogElementCall("SignalInputRemoval " + TextOf(fullName));
}

void HostKernel::SignalOutputRemoval(char const* fullName) {
    LogElementCall("SignalOutputRemoval " + TextOf(fullName));
}

// A component's new elements are in the symbol table already (RegisterInput, RegisterOutput);
// the stand-in engine draws no diagram, so the notices need nothing more.
void HostKernel::SignalNewComponentOutput(char const*, char const*, char const*, int) {}

void HostKernel::SignalNewComponentInput(char const*, char const*, char const*, int) {}
