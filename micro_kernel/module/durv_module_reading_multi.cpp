// DURVModule: reading whichever of several inputs delivers first, and collecting one element
// per input with matching timestamps.
#include <algorithm>
#include <climits>

#include "durv_atomic_field.h"
#include "durv_condition2.h"
#include "durv_element_name.h"
#include "durv_kernel_forwarders.h"
#include "durv_libc.h"
#include "durv_module.h"
#include "durv_module_read_steps.h"
#include "durv_report.h"
#include "durv_streamed_string.h"

namespace {

using DURVPrivate::InputFifo;
using DURVPrivate::MessageArrived;

constexpr int MaxInputs = 32;
constexpr int MaxExtraEvents = 32;
constexpr int MaxSynchroInputs = 256;
constexpr int NoInputMatched = -1;

// One read over several inputs of a threaded module. Each attempt arms a read on every
// connected input (the FIFO mutexes are taken one at a time), waits on all of them with the
// kill event and the caller's events, and abandons every armed read that did not deliver.
// A death or a failure ends the read where it stands: the reads armed so far stay armed, and
// their inputs inside the read, until the next read of those inputs or the clean-up.
class MultiRead {
public:
    MultiRead(DURVModule& module, int n, DURVInput** inputs, int* answered, int nEvents,
              DURVEvent** events, bool messageAware)
        : module_(module), n_(n), inputs_(inputs), answered_(answered), nEvents_(nEvents),
          events_(events), messageAware_(messageAware) {}

    // The element of the input that delivered, or null with *answered telling why.
    DURVIOElt* Run() {
        for (;;) {
            DURVIOElt* element = nullptr;
            if (Attempt(&element)) {
                return element;
            }
        }
    }

private:
    // The state of input i within the current attempt.
    struct Entry {
        bool armed = false; // its reader waits in its FIFO
        int position = 0;   // its first event in the wait list
        InputFifo* fifo = nullptr;
        int reader = 0;
    };

    DURVInputImplementation& InputAt(int i) { return DURVPrivate::InputOf(*inputs_[i]); }

    void Abandon(int i) {
        Entry& entry = entries_[i];
        if (!entry.armed) {
            return;
        }
        entry.armed = false;
        entry.fifo->AbandonStartReadingX(entry.reader);
        DURVPrivate::ExitStartReading(InputAt(i));
    }

    void AbandonBefore(int end) {
        for (int i = 0; i < end; ++i) {
            Abandon(i);
        }
    }

    void AbandonAll() { AbandonBefore(n_); }

    // Input subsampling across calls: true when the slot is the one to deliver.
    // A skipped slot is released by search, and the input stays inside the read for the next
    // attempt.
    bool Deliver(int i, DURVListIterator handle, DURVIOElt** element) {
        DURVInputImplementation& input = InputAt(i);
        const int subsampling = DURVPrivate::Subsampling(input);
        if (input.subsamplingCounter < 0 || input.subsamplingCounter >= subsampling) {
            input.subsamplingCounter = 0;
        }
        if (++input.subsamplingCounter < subsampling) {
            entries_[i].fifo->StopReading(entries_[i].reader);
            return false;
        }
        input.subsamplingCounter = 0;
        *answered_ = i;
        module_.StopReading(input);
        DURVPrivate::HoldOnly(input, handle);
        DURVPrivate::ExitStartReading(input);
        *element = DURVPrivate::ElementOf(handle);
        return true;
    }

    void Enter(DURVInputImplementation& input) {
        DURVMutexGuard guard(input.inputMutex);
        input.insideStartReading = 1;
    }

    // One attempt; true when the read is over (*element, possibly null, is its result).
    bool Attempt(DURVIOElt** element) {
        int m = 0;
        list_[m++] = &module_.killEvent;
        if (module_.IsDying()) {
            throw DURVPrivate::ModuleDeath;
        }
        for (int i = 0; i < n_; ++i) {
            DURVInputImplementation& input = InputAt(i);
            Entry& entry = entries_[i];
            entry = Entry{};
            entry.position = m;
            InputFifo* fifo = input.fifo.load();
            if (!fifo) {
                list_[m++] = &input.connectionEvent;
                continue;
            }
            if (input.reconnecting.IsRaised()) {
                if (input.heldCount.load() == 0) {
                    // Waits for the input's next connection: no acknowledgement of the
                    // reconnection comes from this read.
                    list_[m++] = &input.connectionEvent;
                    continue;
                }
                module_.StopReading(input);
                AbandonBefore(i);
                *answered_ = i;
                return true;
            }
            Enter(input);
            if (DURVPrivate::AtomicLoad(input.definition.readerType) == SamplingReader) {
                DURVPrivate::ExitStartReading(input);
                DURVStreamedString text;
                text << "StartReading on multiple inputs is not possible with SamplingReader "
                        "inputs. "
                     << DURVPrivate::NameText(input.name) << " is a SamplingReader input.";
                // Throws, unless a subclass's Error returns: the read then goes on.
                module_.Error(text.data, 1, 0);
            }
            entry.fifo = fifo;
            entry.reader = input.readerIndex.load();
            DURVEvent* own = nullptr;
            DURVEvent* cut = nullptr;
            DURVListIterator handle;
            if (fifo->StartReadingX(entry.reader, &own, &cut, &handle)) {
                AbandonBefore(i);
                return Taken(i, handle, element);
            }
            entry.armed = true;
            list_[m++] = own;
            list_[m++] = &input.interruptEvent;
        }
        const int firstExtra = m;
        for (int k = 0; k < nEvents_; ++k) {
            list_[m++] = events_[k];
        }
        const int result =
            messageAware_ ? DURVEvent::MsgWait(m, list_, -1) : DURVEvent::Wait(m, list_, -1);
        if (module_.IsDying() || result == 0) {
            throw DURVPrivate::ModuleDeath;
        }
        if (result == MessageArrived) {
            AbandonAll();
            *answered_ = MessageArrived;
            return true;
        }
        if (result >= firstExtra) {
            AbandonAll();
            *answered_ = n_ + result - firstExtra;
            return true;
        }
        if (result < 0) {
            throw DURVPrivate::WaitFailure;
        }
        return Woken(result, element);
    }

    // The wait ended on the event at list position `result` of one of the inputs.
    bool Woken(int result, DURVIOElt** element) {
        int i = n_ - 1;
        while (entries_[i].position > result) {
            --i;
        }
        DURVInputImplementation& input = InputAt(i);
        Entry& entry = entries_[i];
        if (!entry.armed) {
            input.connectionEvent.Reset();
            AbandonAll();
            return false;
        }
        if (result == entry.position + 1) {
            input.interruptEvent.Reset();
            AbandonAll();
            if (input.reconnecting.IsRaised()) {
                if (input.heldCount.load() != 0) {
                    module_.StopReading(input);
                    DURVPrivate::ExitStartReading(input);
                    *answered_ = i;
                    return true;
                }
                DURVPrivate::AcknowledgeReconnection(input);
            }
            return false;
        }
        // A slot that the writer took back before this takes it is the FIFO's fatal error.
        entry.armed = false;
        DURVListIterator handle;
        handle.item = entry.fifo->AchieveStartReadingX(entry.reader, 0);
        AbandonAll();
        return Taken(i, handle, element);
    }

    bool Taken(int i, DURVListIterator handle, DURVIOElt** element) {
        if (!handle.item) {
            DURVPrivate::ExitStartReading(InputAt(i));
            DURVPrivate::UnregisteredReader(module_, InputAt(i));
        }
        return Deliver(i, handle, element);
    }

    DURVModule& module_;
    const int n_;
    DURVInput** const inputs_;
    int* const answered_;
    const int nEvents_;
    DURVEvent** const events_;
    const bool messageAware_;
    Entry entries_[MaxInputs];
    DURVEvent* list_[1 + 2 * MaxInputs + MaxExtraEvents];
};

// A sequential module reads only the input its current cycle runs for, without blocking.
DURVIOElt* ReadSequential(DURVModule& module, int n, DURVInput** inputs, int* answered) {
    if (n < 1) {
        *answered = NoInputMatched;
        return nullptr;
    }
    int k = NoInputMatched;
    for (int i = 0; i < n; ++i) {
        DURVInputImplementation& input = DURVPrivate::InputOf(*inputs[i]);
        if (input.reconnecting.IsRaised() && input.heldCount.load() != 0) {
            module.StopReading(input);
            *answered = i;
            return nullptr;
        }
        if (inputs[i] == module.sequentialInput) {
            k = i;
        }
    }
    *answered = k;
    if (k == NoInputMatched || !inputs[k]->IsConnected()) {
        return nullptr;
    }
    DURVInputImplementation& input = DURVPrivate::InputOf(*inputs[k]);
    if (input.heldCount.load() != 0) {
        module.StopReading(input);
    }
    DURVPrivate::EnterRead(module, input);
    InputFifo* fifo = input.fifo.load();
    DURVEvent* own = nullptr;
    DURVEvent* cut = nullptr;
    DURVListIterator handle;
    // Nothing there: the wait that StartReadingX armed stays until the input's next read.
    if (!fifo || !fifo->StartReadingX(input.readerIndex.load(), &own, &cut, &handle)) {
        DURVPrivate::ExitStartReading(input);
        return nullptr;
    }
    if (!handle.item) {
        DURVPrivate::ExitStartReading(input);
        DURVPrivate::UnregisteredReader(module, input);
    }
    DURVPrivate::HoldOnly(input, handle);
    DURVPrivate::ExitStartReading(input);
    return DURVPrivate::ElementOf(handle);
}

// Distance between two timestamps, saturated.
unsigned long Spread(long a, long b) {
    return a < b ? static_cast<unsigned long>(b) - static_cast<unsigned long>(a)
                 : static_cast<unsigned long>(a) - static_cast<unsigned long>(b);
}

} // namespace

static DURVIOElt* ReadMany(DURVModule& module, int n, DURVInput** inputs, int* answered,
                           int nEvents, DURVEvent** events, bool messageAware) {
    // The message-aware read looks at the message queue before anything else, a dying module
    // included.
    if (messageAware) {
        if (!module.threaded.load()) {
            return nullptr;
        }
        if (module.killEvent.MsgInQueue()) {
            *answered = MessageArrived;
            return nullptr;
        }
    }
    if (module.IsDying()) {
        throw DURVPrivate::ModuleDeath;
    }
    if (!module.threaded.load()) {
        return ReadSequential(module, n, inputs, answered);
    }
    try {
        if (nEvents > MaxExtraEvents) {
            DURVPrivate::KernelError(
                messageAware ? "MsgStartReading can't wait on more than 32 events simultaneously."
                             : "StartReading can't wait on more than 32 events simultaneously.",
                1);
        }
        if (n > MaxInputs) {
            DURVPrivate::KernelError(
                messageAware ? "MsgStartReading can't wait on more than 32 events simultaneously."
                             : "StartReading can't wait for more than 32 inputs simultaneously.",
                1);
        }
        MultiRead read(module, std::max(n, 0), inputs, answered, std::max(nEvents, 0), events,
                       messageAware);
        return read.Run();
    } catch (int failure) {
        if (failure != DURVPrivate::ModuleError) {
            throw;
        }
    }
    module.Error("Failed to start reading on multiple inputs", 1, 0);
    return nullptr;
}

DURVIOElt* DURVModule::StartReading(int n, DURVInput** inputList, int* answered, int nEvents,
                                    DURVEvent** events) {
    return ReadMany(*this, n, inputList, answered, nEvents, events, false);
}

DURVIOElt* DURVModule::MsgStartReading(int n, DURVInput** inputList, int* answered, int nEvents,
                                       DURVEvent** events) {
    return ReadMany(*this, n, inputList, answered, nEvents, events, true);
}

long DURVModule::SynchroStartReading2(int n, DURVInput** inputList, DURVIOElt** elements,
                                      long synchroTolerance, DURVEvent* cancelEvent) {
    if (n < 1) {
        Error("The number of inputs cannot be negative.", 1, 0);
        return -1;
    }
    if (n > MaxSynchroInputs) {
        Error("Can't SynchroStartRead on more than 256 inputs simultaneously. Sorry.", 1, 0);
        return -1;
    }
    if (synchroTolerance < 0) {
        Error("synchroTolerance cannot be negative", 1, 0);
        return -1;
    }
    const unsigned long tolerance = static_cast<unsigned long>(synchroTolerance);
    std::fill(elements, elements + n, nullptr);
    // The caller's positions of the inputs still to be read, in the caller's order.
    int remaining[MaxSynchroInputs];
    DURVInput* toRead[MaxSynchroInputs];
    int nRemaining = n;
    for (int i = 0; i < n; ++i) {
        remaining[i] = i;
    }
    auto leave = [&](int index) {
        std::copy(remaining + index + 1, remaining + nRemaining, remaining + index);
        return --nRemaining == 0;
    };
    bool first = true;
    long lo = 0;
    long hi = 0;
    for (;;) {
        for (int i = 0; i < nRemaining; ++i) {
            toRead[i] = inputList[remaining[i]];
        }
        int answered = NoInputMatched;
        DURVIOElt* element =
            StartReading(nRemaining, toRead, &answered, cancelEvent ? 1 : 0, &cancelEvent);
        const bool backward = DURV::TimeSpeed() < 0;
        if (!element) {
            if ((cancelEvent && answered == nRemaining) || !threaded.load()) {
                // Cancelled; a sequential module has nothing more to read in this cycle.
                return -1;
            }
            continue;
        }
        const int p = remaining[answered];
        elements[p] = element;
        const long t = element->Timestamp();
        if (first) {
            first = false;
            lo = hi = t;
            if (leave(answered)) {
                return lo;
            }
            continue;
        }
        const long l = std::min(lo, t);
        const long h = std::max(hi, t);
        const bool accepted = tolerance == 0 ? t == lo : Spread(l, h) <= tolerance;
        if (accepted) {
            lo = l;
            hi = h;
            if (leave(answered)) {
                return lo;
            }
            continue;
        }
        if ((!backward && t < lo) || (backward && t > hi)) {
            // Too old for the set so far: read this input again.
            elements[p] = nullptr;
            continue;
        }
        // The new element is the reference: keep what agrees with it, read the rest again.
        lo = hi = t;
        nRemaining = 0;
        for (int q = 0; q < n; ++q) {
            if (q == p) {
                continue;
            }
            if (elements[q]) {
                const long u = elements[q]->Timestamp();
                const bool tooFar =
                    tolerance == 0 || ((backward ? u > t : u < t) && Spread(u, t) > tolerance);
                if (!tooFar) {
                    // t is the newest of the set in the direction of time.
                    if (backward) {
                        hi = std::max(hi, u);
                    } else {
                        lo = std::min(lo, u);
                    }
                    continue;
                }
                elements[q] = nullptr;
            }
            remaining[nRemaining++] = q;
        }
    }
}

long DURVModule::SynchroStartReading(int n, DURVInput** inputList, DURVIOElt** elements,
                                     long synchroTolerance, DURVEvent* cancelEvent) {
    const long result = SynchroStartReading2(n, inputList, elements, synchroTolerance, cancelEvent);
    if (result == -1 && n > 0) {
        DURV::Memset(elements, 0, static_cast<long>(n) * static_cast<long>(sizeof *elements));
    }
    return result;
}
