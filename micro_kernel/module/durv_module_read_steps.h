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

// Which steps a read on one input takes. Published: the steps that every copy of the reads
// takes, the engine's too. Own: the package's own reads (StartReadingOwnInput,
// StopReadingOwnInput), which acknowledge a reconnection as they enter a read, never poll for it
// on a sequential module (its reads run on a writer's thread, possibly under the outputMutex
// that the engine needs to finish), repeat the acknowledgement at every poll, end the poll with
// ModuleDeath once the module is told to die, wait again for a slot the writer took back
// after waking them, give up the wait they armed when they take nothing or are told to die, and
// leave the read when it fails.
enum class ReadPath { Published, Own };

// Releases what the input holds: StopReading, or StopReadingOwnInput for an own read.
void Release(DURVModule& module, DURVInputImplementation& input, ReadPath path);
// Marks the input as inside a read. Published: held slots are released first while the engine
// reconnects the input, then the flag is polled every 10 ms until the engine clears it, holding
// inputMutex. Own: held slots are released and the engine acknowledged
// (AcknowledgeReconnection); a threaded reader then waits for the engine to finish.
void EnterRead(DURVModule& module, DURVInputImplementation& input,
               ReadPath path = ReadPath::Published);
// Leaves a read on the input. While a reconnection hand-shake is under way and nothing is held,
// acknowledges (AcknowledgeReconnection, holding inputMutex); then clears insideStartReading.
void ExitStartReading(DURVInputImplementation& input, ReadPath path = ReadPath::Published);
// Tells the engine that the reader has let go of the input (it holds nothing of it any more).
// Published: sets acknowledgeEvent once, then polls every 10 ms until the engine has cleared
// `reconnecting`, whatever the module. Own: see ReadPath; a sequential reader returns at once,
// its reads give nothing until the flag is clear.
void AcknowledgeReconnection(DURVInputImplementation& input, ReadPath path = ReadPath::Published);
// The input now holds this one slot only.
void HoldOnly(DURVInputImplementation& input, DURVListIterator handle);
// The input's subsampling, at least 1.
int Subsampling(DURVInputImplementation const& input);
// "Failed to start reading on " and the input's full name.
DURVStackedString<40> ReadFailureText(DURVInputImplementation const& input);
// Whether the input is marked inside a read, read without inputMutex. Only for the reading
// thread: it writes the mark itself (under inputMutex, which the others take to read it), so its
// own read of it races with no write.
inline bool
InsideReadOfThisThread(DURVInputImplementation const& input) DURV_NO_THREAD_SAFETY_ANALYSIS {
    return input.insideStartReading != 0;
}
// Takes the slot that fifo, the input's FIFO, has now for the input's reader, if any, as the
// FIFO's StartReadingX does (an armed wait stays armed when there is none). A reader that the FIFO
// does not know is reported (UnregisteredReader).
bool TakeNow(DURVModule& module, DURVInputImplementation& input, InputFifo& fifo,
             DURVListIterator* taken);
// Sequential read: takes the slot the FIFO has now, if any; never blocks and never subsamples.
// An input being reconnected gives nothing: Published acknowledges and polls until the engine
// is done; Own lets its held slots go, acknowledges and returns at once.
bool TakeSequential(DURVModule& module, DURVInputImplementation& input, DURVListIterator* taken,
                    ReadPath path = ReadPath::Published);
// Reports that the FIFO does not know the input's reader and throws ModuleError.
[[noreturn]] void UnregisteredReader(DURVModule& module, DURVInputImplementation& input);

} // namespace DURVPrivate
