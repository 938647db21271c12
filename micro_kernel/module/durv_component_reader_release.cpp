// Shutdown's release of the readers of a component's outputs: every connected input is pulled
// out of its read through the reconnection hand-shake.
#include <algorithm>
#include <chrono>
#include <vector>

#include "durv_component.h"
#include "durv_element_name.h"
#include "durv_engine_properties.h"
#include "durv_input.h"
#include "durv_output.h"
#include "durv_report.h"
#include "durv_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The module's outputs, copied under its ioLock, for a walk that must not hold it.
std::vector<DURVOutput*> OutputsOf(DURVModule& module) {
    DURVMutexGuard io(module.ioLock);
    std::vector<DURVOutput*> copy;
    for (DURVOutput* output : module.outputs)
        copy.push_back(output);
    return copy;
}

// Tells the reader that its input is being reconnected and, when it holds elements or waits in
// a read, pulls it out; true when it has to acknowledge.
bool BeginHandshake(DURVInputImplementation& reader) DURV_REQUIRES(reader.inputMutex) {
    reader.acknowledgeEvent.Reset();
    reader.reconnecting = 1;
    bool const busy = reader.heldCount.load() != 0 || reader.insideStartReading;
    if (busy)
        reader.interruptEvent.Set();
    return busy;
}

void EndHandshake(DURVInputImplementation& reader) {
    reader.acknowledgeEvent.Reset();
    reader.reconnecting = 0;
}

// Releases the readers of one output, one connected input after the other, each within the
// time-out. A downstream input may be detached and deleted (by its component's Dynamic pass or
// by the engine) whenever outputMutex is free: the walk keeps input addresses only to tell
// inputs apart, and touches an input only under outputMutex, after finding it connected.
class ReaderRelease {
public:
    enum class Step { Finished, Next, Wait };

    ReaderRelease(DURVOutputImplementation& output, long timeout)
        : output_(output), timeout_(timeout) {}

    // One step under outputMutex: Finished once every connected input has been seen, Next when
    // the walk can go on at once, Wait when it waits for the current reader. *late receives the
    // full name of a reader that did not leave its read in time.
    Step Take(DURVStackedString<40>* late) {
        DURVMutexGuard guard(output_.outputMutex);
        // Detached, perhaps deleted: its module or the engine is done with it.
        if (current_ && !output_.connectedInputs.Find(current_))
            current_ = nullptr;
        if (!current_) {
            current_ = NextUnseen();
            if (!current_)
                return Step::Finished;
            seen_.push_back(current_);
            begun_ = false;
            deadline_ = Clock::now() + timeout_;
        }
        auto& reader = *static_cast<DURVInputImplementation*>(current_);
        bool const done = Advance(reader);
        if (!done && Clock::now() <= deadline_)
            return Step::Wait;
        if (!done) {
            *late = DURVPrivate::NameCopy(reader.name);
            if (begun_)
                EndHandshake(reader);
        }
        current_ = nullptr;
        return Step::Next;
    }

private:
    DURVInput* NextUnseen() DURV_REQUIRES(output_.outputMutex) {
        for (DURVInput* input : output_.connectedInputs) {
            if (std::find(seen_.begin(), seen_.end(), input) == seen_.end())
                return input;
        }
        return nullptr;
    }

    // Moves the hand-shake on reader on; true once it is over.
    bool Advance(DURVInputImplementation& reader) DURV_REQUIRES(output_.outputMutex) {
        if (!begun_) {
            // A threaded reader holds inputMutex while it waits for a reconnection that may need
            // this outputMutex: never block on it here.
            if (!reader.inputMutex.TryLock())
                return false;
            begun_ = true;
            bool const busy = BeginHandshake(reader);
            reader.inputMutex.Release();
            if (!busy)
                EndHandshake(reader);
            return !busy;
        }
        // The engine ended the hand-shake itself, with a reconnection of its own.
        if (!reader.reconnecting.load())
            return true;
        if (reader.acknowledgeEvent.Wait(0) != 0)
            return false;
        EndHandshake(reader);
        return true;
    }

    DURVOutputImplementation& output_;
    std::chrono::microseconds const timeout_;
    std::vector<DURVInput*> seen_; // compared, never used: they may be gone
    DURVInput* current_ = nullptr;
    bool begun_ = false; // the hand-shake on current_ has begun
    Clock::time_point deadline_;
};

} // namespace

void DURVComponent::FreeReaders() {
    long const timeout = DURVPrivate::ShutdownTimeout();
    // Shutdown holds componentLock: no Dynamic pass removes an output meanwhile.
    for (DURVOutput* output : OutputsOf(*this)) {
        ReaderRelease release(*static_cast<DURVOutputImplementation*>(output), timeout);
        for (;;) {
            DURVStackedString<40> late;
            ReaderRelease::Step const step = release.Take(&late);
            if (late.length != 0) {
                DURVStackedString<40> text("Component ");
                text += NameCopy().data;
                text += ": the reader ";
                text += late.data;
                text += " did not leave its read within the shutdown time-out.";
                DURVPrivate::Report(text.data, DURVSeverity::Warning, 1, true);
            }
            if (step == ReaderRelease::Step::Finished)
                break;
            if (step == ReaderRelease::Step::Wait)
                DURV::Wait4AWhile();
        }
    }
}
