// The owner operations of the I/O path over the stand-in module.
#include "durv_test_module.h"

#include "durv_io_owner.h"

namespace DURVPrivate {

bool OwnerThreaded(DURVModule& owner) {
    return ModuleDouble::Of(owner).threaded;
}

char const* OwnerName(DURVModule& owner) {
    return ModuleDouble::Of(owner).name.c_str();
}

int OwnerState(DURVModule& owner) {
    return ModuleDouble::Of(owner).state.load();
}

void OwnerSequentialCore(DURVModule& owner, DURVInput& input) {
    ModuleDouble& module = ModuleDouble::Of(owner);
    ++module.sequentialCycles;
    if (module.sequentialCore) {
        module.sequentialCore(input);
    }
}

} // namespace DURVPrivate
