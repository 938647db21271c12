// The module's side of an input's reconnection as a read ends: leaving the read and
// acknowledging the engine.
#include "durv_input.h"
#include "durv_module.h"
#include "durv_module_read_steps.h"
#include "durv_thread.h"

void DURVPrivate::ExitStartReading(DURVInputImplementation& input) {
    DURVMutexGuard guard(input.inputMutex);
    if (input.reconnecting.load() && input.heldCount.load() == 0) {
        input.interruptEvent.Reset();
        AcknowledgeReconnection(input);
    }
    input.insideStartReading = 0;
}

void DURVPrivate::AcknowledgeReconnection(DURVInputImplementation& input) {
    // An input made outside a module waits, as a threaded reader does.
    const bool threaded = !input.ownerModule || input.ownerModule->threaded.load();
    // The engine clears the flag without taking inputMutex. The acknowledgement is repeated at
    // every poll: an engine that starts the next reconnection as soon as one ends (resetting the
    // acknowledge event) would otherwise wait for a reader that waits for it.
    do {
        input.acknowledgeEvent.Set();
        if (!threaded) {
            return;
        }
        DURV::Wait4AWhile();
    } while (input.reconnecting.load());
}
