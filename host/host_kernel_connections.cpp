// HostKernel: the connection side of the stand-in engine.
#include "host_kernel.h"

void HostKernel::SignalFifoOverflow(void*) {
    fifoOverflows_.fetch_add(1);
}

int HostKernel::GetNbFifoOverflows() {
    return fifoOverflows_.load();
}
