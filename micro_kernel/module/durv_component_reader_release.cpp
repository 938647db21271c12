// Shutdown's release of the readers of a component's outputs: every connected input that holds
// elements or is inside a read is pulled out of it through the reconnection hand-shake; then the
// package lets the readers it pulled out come back to where the next release reaches them.
#include <chrono>

#include "durv_component.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_output.h"
#include "durv_thread.h"

namespace {

// How long FreeBuffers lets the readers that the walk pulled out of their reads come back: the
// reader looks at the flag every 10 ms, so a busy machine's scheduling delays pass well within
// it, and a reader that never comes back holds up the shutdown no longer.
constexpr std::chrono::seconds WalkedReadersBound{1};
// Microseconds between two looks.
constexpr long WalkedReadersStep = 1000;

// The inputs connected to output, read as the engine's copy reads them: with no lock.
DURVList<DURVInput*>& ConnectedInputs(DURVOutput* output) DURV_NO_THREAD_SAFETY_ANALYSIS {
    return static_cast<DURVOutputImplementation*>(output)->connectedInputs;
}

// Whether the reader of input, connected to fifo, is inside a read with no armed wait while
// nobody holds its inputMutex. A reader that holds inputMutex enters or leaves a read, or polls
// the flag under it: the next walk, which takes inputMutex to raise the flag, finds it once it
// has let go, where that walk reaches it.
bool MayMissTheNextWalk(DURVInputImplementation& input, DURVIOMonitorImplementation& fifo) {
    if (!input.inputMutex.TryLock())
        return false;
    bool const inside = input.insideStartReading != 0;
    input.inputMutex.Release();
    // inputMutex and the FIFO's mutex are never held together: the reader may arm its wait
    // in between, which only settles it.
    return inside && !fifo.ReaderWaitArmed(input.readerIndex.load());
}

} // namespace

void DURVComponent::FreeReaders() {
    for (DURVOutput* output : FixedOutputs()) {
        for (DURVInput* input : ConnectedInputs(output)) {
            auto& reader = *static_cast<DURVInputImplementation*>(input);
            reader.inputMutex.Lock();
            reader.acknowledgeEvent.Reset();
            reader.reconnecting.Raise();
            if (reader.heldCount.load() != 0 || reader.insideStartReading) {
                reader.interruptEvent.Set();
                reader.inputMutex.Release();
                reader.acknowledgeEvent.Wait(-1);
                reader.acknowledgeEvent.Reset();
            } else {
                reader.inputMutex.Release();
            }
            reader.reconnecting.Lower();
        }
    }
}

// A threaded reader that acknowledged the walk from inside its read (on the interrupt that
// pulled it out of its wait, or on the flag it met before it armed one) sets acknowledgeEvent
// once and then only looks at the flag, every 10 ms, without inputMutex. A walk that raises the
// flag again before that look (the next shutdown of this component, less than a poll later)
// resets the acknowledgement and waits without limit for one that never comes: the reader never
// sees the flag lowered. Once the reader has armed a wait again, left its read or taken an
// element, the next walk's interrupt or its exit from the read answers that walk. A reader that
// never comes back (its read failed and left it marked inside) is given up on at the bound.
void DURVComponent::LetWalkedReadersReturn() {
    auto const end = std::chrono::steady_clock::now() + WalkedReadersBound;
    while (AReaderMayMissTheNextWalk() && std::chrono::steady_clock::now() < end)
        DURV::Sleep(WalkedReadersStep);
}

bool DURVComponent::AReaderMayMissTheNextWalk() {
    // ioLock keeps the outputs, and each outputMutex its inputs, from going during the look.
    DURVMutexGuard io(ioLock);
    for (DURVOutput* output : outputs) {
        auto& implementation = *static_cast<DURVOutputImplementation*>(output);
        DURVIOMonitorImplementation* const fifo = implementation.monitor;
        if (!fifo)
            continue;
        DURVMutexGuard guard(implementation.outputMutex);
        for (DURVInput* input : implementation.connectedInputs) {
            if (MayMissTheNextWalk(*static_cast<DURVInputImplementation*>(input), *fifo))
                return true;
        }
    }
    return false;
}
