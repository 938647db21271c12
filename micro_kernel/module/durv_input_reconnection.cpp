// The input's part in a reconnection: leaving a read and acknowledging. Kept apart so that the
// input's other operations need nothing of the owner modules.
#include "durv_input.h"
#include "durv_io_owner.h"
#include "durv_thread.h"

void DURVInputImplementation::ExitStartReading() {
    DURVMutexGuard guard(inputMutex);
    if (reconnecting.load() && heldCount.load() == 0) {
        interruptEvent.Reset();
        AcknowledgeReconnection();
    }
    insideStartReading = 0;
}

void DURVInputImplementation::AcknowledgeReconnection() {
    // An input made outside a module waits, as a threaded reader does.
    const bool threaded = !ownerModule || DURVPrivate::OwnerThreaded(*ownerModule);
    // The engine clears the flag without taking inputMutex. The acknowledgement is repeated at
    // every poll: an engine that starts the next reconnection as soon as one ends (resetting the
    // acknowledge event) would otherwise wait for a reader that waits for it.
    do {
        acknowledgeEvent.Set();
        if (!threaded) {
            return;
        }
        DURV::Wait4AWhile();
    } while (reconnecting.load());
}
