// A process that ends while threads of its own retire FIFO slots and release them: nothing that
// retiring or releasing uses may go with the static destructors.
#include "durv_fastio.h"
#include "durv_retired_slots.h"
#include "work_until_exit.h"

namespace {

constexpr int kThreads = 3;
// A FIFO per thread, never deleted: it must not go with the static destructors itself.
DURVIOMonitorImplementation* fifos[kThreads];

// Retires a slot that reader 0 holds and lets it go.
void RetireAndRelease(int thread) {
    if (fifos[thread] == nullptr)
        fifos[thread] = DURVIOMonitorImplementation::CreateMonitor(nullptr, nullptr, 2, 1);
    DURVIOMonitorImplementation& fifo = *fifos[thread];
    DURVMutexGuard guard(fifo.mutex);
    DURVFastIOSlotItem* slot = fifo.slots.First();
    slot->value.state = Reading;
    slot->value.readingMask = 1;
    DURVPrivate::RetireSlot(fifo, slot, nullptr);
    DURVPrivate::ReleaseRetiredSlot(fifo, slot);
}

} // namespace

int main() {
    return durv_test::WorkUntilExit(kThreads, RetireAndRelease);
}
