// HostKernel: the connection side of the stand-in engine.
#include "durv_input.h"
#include "durv_output.h"
#include "host_element_name.h"
#include "host_kernel.h"

bool HostKernel::Attach(DURVOutput& output, DURVInput& input) {
    return connections_.Connect(output, input);
}

void HostKernel::Detach(DURVOutput& output, DURVInput& input) {
    LogElementCall("Detach " + HostElementName(output.Name()) + " " +
                   HostElementName(input.Name()));
    connections_.Disconnect(output, input);
}

void HostKernel::SignalFifoOverflow(void* output) {
    // Called with the FIFO's mutex held: count, nothing else.
    fifoOverflows_.fetch_add(1);
    if (output) {
        static_cast<DURVOutputImplementation*>(static_cast<DURVOutput*>(output))
            ->nbFifoOverflows.fetch_add(1);
    }
}

int HostKernel::GetNbFifoOverflows() {
    return fifoOverflows_.load();
}
