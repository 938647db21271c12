// The steps that the module's reads on one input and on several inputs share. Reentrant: the
// reading module's thread, as the reads themselves (durv_module.h).
#pragma once

#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_module.h"
#include "durv_string.h"

namespace DURVPrivate {

using InputFifo = DURVFastIO<DURVIOEltImplementation>;

inline DURVInputImplementation& InputOf(DURVInput& input) {
    return static_cast<DURVInputImplementation&>(input);
}

// The element of a slot that a read took.
inline DURVIOElt* ElementOf(DURVListIterator handle) {
    return &static_cast<DURVFastIOSlotItem*>(handle.item)->value.element;
}

// Marks the input as inside a read. A pending reconnection is first let through: held slots
// are released and the engine acknowledged, so that it can finish (a threaded reader waits for
// it to finish).
void EnterRead(DURVModule& module, DURVInputImplementation& input);
// Leaves a read on the input. While a reconnection hand-shake is under way and nothing is held,
// acknowledges (AcknowledgeReconnection, holding inputMutex); then clears insideStartReading.
void ExitStartReading(DURVInputImplementation& input);
// Tells the holder of the reconnection hand-shake (the engine, or a shutdown walk) that the
// reader has let go of the input (it holds nothing of it any more). A threaded reader then polls
// every 10 ms until the holder has released `reconnecting`, or throws ModuleDeath once its
// module is told to die (the flag may stay up for good). A sequential reader returns at once:
// it runs in a writer's thread, possibly under the outputMutex that the engine needs to detach
// it; its reads give nothing until the flag is clear.
void AcknowledgeReconnection(DURVInputImplementation& input);
// The input now holds this one slot only.
void HoldOnly(DURVInputImplementation& input, DURVListIterator handle);
// The input's subsampling, at least 1.
int Subsampling(DURVInputImplementation const& input);
// "Failed to start reading on " and the input's full name.
DURVStackedString<40> ReadFailureText(DURVInputImplementation const& input);
// Sequential read: takes the slot the FIFO has now, if any; never blocks and never subsamples.
// An input being reconnected lets its held slots go, acknowledges and gives nothing at once.
bool TakeSequential(DURVModule& module, DURVInputImplementation& input, DURVListIterator* taken);
// Reports that the FIFO does not know the input's reader and throws ModuleError.
[[noreturn]] void UnregisteredReader(DURVModule& module, DURVInputImplementation& input);

} // namespace DURVPrivate
