// The package's own forms of the engine thread's operations.
#include "durv_engine_thread.h"

void DURVThread::ReservedSlot0() {}

int DURVThread::GetContextSwitches() {
    return 0;
}

int DURVThread::GetCPULoad() {
    return 0;
}

void DURVThread::SetProcessor(int) {}

void DURVThread::SetPriority(int) {}
