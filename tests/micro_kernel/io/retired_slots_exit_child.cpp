// A process that ends while threads of its own retire FIFO slots and release them: nothing that
// retiring or releasing uses may go with the static destructors. Exits with 0 once every thread has
// gone round once; a sanitizer's report or a crash shows in its status and on stderr.
#include <atomic>
#include <pthread.h>
#include <sched.h>

#include "durv_fastio.h"
#include "durv_retired_slots.h"

namespace {

constexpr int kThreads = 3;
std::atomic<int> running{0};

// Retires a slot that reader 0 holds and lets it go, for as long as the process lives. The FIFO
// is never deleted: it must not go with the static destructors itself.
void* RetireForEver(void*) {
    auto* fifo = DURVIOMonitorImplementation::CreateMonitor(nullptr, nullptr, 2, 1);
    bool counted = false;
    for (;;) {
        {
            DURVMutexGuard guard(fifo->mutex);
            DURVFastIOSlotItem* slot = fifo->slots.First();
            slot->value.state = Reading;
            slot->value.readingMask = 1;
            DURVPrivate::RetireSlot(*fifo, slot, nullptr);
            DURVPrivate::ReleaseRetiredSlot(*fifo, slot);
        }
        if (!counted) {
            counted = true;
            ++running;
        }
        sched_yield();
    }
    return nullptr;
}

} // namespace

int main() {
    for (int i = 0; i < kThreads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, RetireForEver, nullptr) != 0)
            return 2;
        pthread_detach(thread);
    }
    while (running.load() < kThreads)
        sched_yield();
    return 0;
}
