// Shutdown's release of the readers of a component's outputs: every connected input is pulled
// out of its read through the reconnection hand-shake.
#include <algorithm>
#include <utility>
#include <vector>

#include "durv_component.h"
#include "durv_element_name.h"
#include "durv_engine_properties.h"
#include "durv_input.h"
#include "durv_kernel_forwarders.h"
#include "durv_output.h"
#include "durv_report.h"
#include "durv_thread.h"
#include "durv_yield_point.h"

namespace {

// The module's outputs, copied under its ioLock, for a walk that must not hold it.
std::vector<DURVOutput*> OutputsOf(DURVModule& module) {
    DURVMutexGuard io(module.ioLock);
    std::vector<DURVOutput*> copy;
    for (DURVOutput* output : module.outputs)
        copy.push_back(output);
    return copy;
}

// Claims the reader's flag for the walk and, when the reader is busy (it holds elements or waits
// in a read), pulls it out. False when the engine holds the flag: its reconnection pulls the
// reader out itself, and the flag is not the walk's to change.
bool Claim(DURVInputImplementation& reader, bool busy) DURV_REQUIRES(reader.inputMutex) {
    if (reader.reconnecting.IsRaised())
        return false;
    // Reset before the flag is up: a reader acknowledges only once it sees the flag.
    reader.acknowledgeEvent.Reset();
    DURV_YIELD_POINT();
    if (!reader.reconnecting.ClaimForWalk())
        return false;
    if (busy)
        reader.interruptEvent.Set();
    return true;
}

// Ends the walk's hand-shake: clears the flag when it is still the walk's, never the engine's.
void EndHandshake(DURVInputImplementation& reader) {
    if (!reader.reconnecting.HeldByWalk())
        return;
    reader.acknowledgeEvent.Reset();
    DURV_YIELD_POINT();
    reader.reconnecting.ReleaseByWalk();
}

// Ends the walk's hand-shake on an input that its output no longer lists, which its module or
// the engine may have deleted meanwhile: touched only while its module still lists it, under
// that module's ioLock (the input is removed under it). Taken with no lock of the walk's output
// held: the module's ioLock comes first.
void EndDetachedHandshake(DURVInput* input, DURVModule* owner) {
    if (!owner)
        return;
    DURVMutexGuard io(owner->ioLock);
    if (owner->inputs.Find(input))
        EndHandshake(*static_cast<DURVInputImplementation*>(input));
}

// Releases the readers of one output, one connected input after the other, each within the
// time-out (engine time, as the death wait). A downstream input may be detached and deleted (by
// its component's Dynamic pass or by the engine) whenever outputMutex is free: the walk keeps
// input addresses only to tell inputs apart, and touches an input only under outputMutex, after
// finding it connected, or under its module's ioLock, after finding it listed there.
class ReaderRelease {
public:
    enum class Step { Finished, Next, Wait };

    ReaderRelease(DURVOutputImplementation& output, long timeout)
        : output_(output), timeout_(timeout) {}

    // One step: Finished once every connected input has been seen, Next when the walk can go on
    // at once, Wait when it waits for the current reader. *late receives the full name of a
    // reader that did not leave its read in time.
    Step Take(DURVStackedString<40>* late) {
        DURVMutexGuard guard(output_.outputMutex);
        if (current_ && !output_.connectedInputs.Find(current_)) {
            // Detached, perhaps deleted: a flag the walk raised on it must not stay up, or its
            // reader would wait for the end of the hand-shake for good.
            DURVInput* const detached = std::exchange(current_, nullptr);
            guard.Unlock();
            if (claimed_)
                EndDetachedHandshake(detached, owner_);
            return Step::Next;
        }
        if (!current_) {
            current_ = NextUnseen();
            if (!current_)
                return Step::Finished;
            seen_.push_back(current_);
            owner_ = static_cast<DURVInputImplementation*>(current_)->ownerModule;
            claimed_ = false;
            deadline_ = DURV::GetSystemAccurateTiming() + timeout_;
        }
        auto& reader = *static_cast<DURVInputImplementation*>(current_);
        bool const done = Advance(reader);
        if (!done && DURV::GetSystemAccurateTiming() <= deadline_)
            return Step::Wait;
        if (!done) {
            *late = DURVPrivate::NameText(reader.name);
            if (claimed_)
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

    // Moves the hand-shake on reader on; true once the reader has let go of its read.
    bool Advance(DURVInputImplementation& reader) DURV_REQUIRES(output_.outputMutex) {
        if (claimed_) {
            if (reader.reconnecting.HeldByWalk()) {
                if (reader.acknowledgeEvent.Wait(0) != 0)
                    return false;
                EndHandshake(reader);
                claimed_ = false;
                return true;
            }
            // The engine took the flag over with a reconnection of its own.
            claimed_ = false;
        }
        // A threaded reader holds inputMutex while it waits for a reconnection that may need
        // this outputMutex: never block on it here.
        if (!reader.inputMutex.TryLock())
            return false;
        bool const busy = reader.heldCount.load() != 0 || reader.insideStartReading;
        claimed_ = Claim(reader, busy);
        reader.inputMutex.Release();
        if (busy)
            return false; // for the acknowledgement, or for the engine's hand-shake to end
        if (claimed_)
            EndHandshake(reader);
        claimed_ = false;
        return true;
    }

    DURVOutputImplementation& output_;
    long const timeout_;
    std::vector<DURVInput*> seen_; // compared, never used: they may be gone
    DURVInput* current_ = nullptr;
    DURVModule* owner_ = nullptr; // the module of current_
    bool claimed_ = false;        // the walk raised current_'s flag
    long deadline_ = 0;
};

} // namespace

void DURVComponent::FreeReaders() {
    long const timeout = DURVPrivate::ShutdownTimeout();
    // Shutdown holds componentLock and defers the passes: no output is removed meanwhile.
    for (DURVOutput* output : OutputsOf(*this)) {
        auto& implementation = *static_cast<DURVOutputImplementation*>(output);
        ReaderRelease release(implementation, timeout);
        for (;;) {
            DURVStackedString<40> late;
            ReaderRelease::Step const step = release.Take(&late);
            if (late.length != 0) {
                DURVStackedString<40> text("Component ");
                text += NameText();
                text += ": the reader ";
                text += late.data;
                text += " did not leave its read within the shutdown time-out.";
                DURVPrivate::Report(text.data, DURVSeverity::Warning, 1, true);
            }
            if (step == ReaderRelease::Step::Finished)
                break;
            DURV_YIELD_POINT();
            if (step == ReaderRelease::Step::Wait)
                DURV::Wait4AWhile();
        }
    }
}
