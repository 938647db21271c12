// The module's side of an input's reconnection as a read ends: leaving the read and
// acknowledging the engine.
#include "durv_input.h"
#include "durv_module.h"
#include "durv_module_read_steps.h"
#include "durv_thread.h"
#include "durv_wait_results.h"
#include "durv_yield_point.h"

void DURVPrivate::ExitStartReading(DURVInputImplementation& input, ReadPath path) {
    DURVMutexGuard guard(input.inputMutex);
    if (input.reconnecting.IsRaised() && input.heldCount.load() == 0) {
        input.interruptEvent.Reset();
        DURV_YIELD_POINT();
        try {
            AcknowledgeReconnection(input, path);
        } catch (...) {
            // An own read told to die while it waited: the read is over all the same.
            input.insideStartReading = 0;
            throw;
        }
    }
    input.insideStartReading = 0;
}

void DURVPrivate::AcknowledgeReconnection(DURVInputImplementation& input, ReadPath path) {
    if (path == ReadPath::Published) {
        input.acknowledgeEvent.Set();
        while (input.reconnecting.IsRaised()) {
            DURV_YIELD_POINT();
            DURV::Wait4AWhile();
        }
        return;
    }
    // An input made outside a module waits, as a threaded reader does.
    DURVModule* const module = input.ownerModule;
    const bool threaded = !module || module->threaded.load();
    // The engine clears the flag without taking inputMutex. The acknowledgement is repeated at
    // every poll: an engine that starts the next reconnection as soon as one ends (resetting the
    // acknowledge event) would otherwise wait for a reader that waits for it. A kill request
    // ends the wait: the flag may stay up for good (its setter gone), and a module told to die
    // must die.
    do {
        DURV_YIELD_POINT();
        input.acknowledgeEvent.Set();
        if (!threaded) {
            return;
        }
        if (module && module->IsDying()) {
            throw ModuleDeath;
        }
        DURV::Wait4AWhile();
    } while (input.reconnecting.IsRaised());
}
