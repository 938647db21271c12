// DURVModule: reading one input (every reader type, input subsampling, the window of the last n
// elements), releasing held elements and the module's side of the reconnection hand-shake.
#include <algorithm>

#include "durv_atomic_field.h"
#include "durv_condition2.h"
#include "durv_element_name.h"
#include "durv_module.h"
#include "durv_module_read_steps.h"
#include "durv_streamed_string.h"
#include "durv_thread.h"
#include "durv_yield_point.h"

namespace DURVPrivate {

void Release(DURVModule& module, DURVInputImplementation& input, ReadPath path) {
    if (path == ReadPath::Own) {
        module.StopReadingOwnInput(input);
    } else {
        module.StopReading(input);
    }
}

void EnterRead(DURVModule& module, DURVInputImplementation& input, ReadPath path) {
    for (;;) {
        DURVMutexGuard guard(input.inputMutex);
        if (input.reconnecting.IsRaised() && input.heldCount.load() != 0) {
            guard.Unlock();
            Release(module, input, path);
            continue;
        }
        if (path == ReadPath::Own) {
            if (input.reconnecting.IsRaised()) {
                AcknowledgeReconnection(input, path);
            }
        } else {
            while (input.reconnecting.IsRaised()) {
                DURV_YIELD_POINT();
                DURV::Wait4AWhile();
            }
        }
        DURV_YIELD_POINT();
        input.insideStartReading = 1;
        return;
    }
}

void HoldOnly(DURVInputImplementation& input, DURVListIterator handle) {
    input.heldSlots[0] = handle;
    input.heldCount.store(1);
}

int Subsampling(DURVInputImplementation const& input) {
    return std::max(1, DURVPrivate::AtomicLoad(input.definition.subsampling));
}

DURVStackedString<40> ReadFailureText(DURVInputImplementation const& input) {
    return DURVStackedString<40>("Failed to start reading on ") + NameText(input.name);
}

void UnregisteredReader(DURVModule& module, DURVInputImplementation& input) {
    DURVStreamedString text;
    text << "The FIFO connected to " << NameText(input.name) << " does not know its reader #"
         << input.readerIndex.load();
    module.Error(text.data, 1, 0);
    throw ModuleError;
}

bool TakeNow(DURVModule& module, DURVInputImplementation& input, InputFifo& fifo,
             DURVListIterator* taken) {
    DURVEvent* own = nullptr;
    DURVEvent* cut = nullptr;
    if (!fifo.StartReadingX(input.readerIndex.load(), &own, &cut, taken)) {
        return false;
    }
    if (!taken->item) {
        UnregisteredReader(module, input);
    }
    return true;
}

// Sequential read: the slot the FIFO has now, if any; never blocks and never subsamples.
bool TakeSequential(DURVModule& module, DURVInputImplementation& input, DURVListIterator* taken,
                    ReadPath path) {
    if (path == ReadPath::Own) {
        // The flag first: once it is clear, the engine has written the new connection's fields.
        if (input.reconnecting.IsRaised()) {
            if (input.heldCount.load() != 0) {
                module.StopReadingOwnInput(input);
            }
            AcknowledgeReconnection(input, path);
            return false;
        }
    } else {
        if (!input.fifo.load()) {
            return false;
        }
        if (input.reconnecting.IsRaised()) {
            AcknowledgeReconnection(input, path);
            return false;
        }
    }
    InputFifo* fifo = input.fifo.load();
    if (!fifo) {
        return false;
    }
    if (TakeNow(module, input, *fifo, taken)) {
        return true;
    }
    // The published steps leave the armed wait as it is: the next read arms it afresh.
    if (path == ReadPath::Own) {
        fifo->AbandonStartReadingX(input.readerIndex.load());
    }
    return false;
}

} // namespace DURVPrivate

namespace {

using DURVPrivate::InputFifo;
using DURVPrivate::ReadPath;

// What a threaded read keeps and how it waits.
enum class ReadKind {
    Plain,   // StartReading: counts subsampling locally, acknowledges the flag it meets
    Message, // MsgStartReading: message-aware waits, counts in subsamplingCounter
    Window,  // NLastStartReading: counts in subsamplingCounter, acknowledges on interrupts only
};

using DURVPrivate::MessageArrived;

int WaitFor(ReadKind kind, int n, DURVEvent** events) {
    return kind == ReadKind::Message ? DURVEvent::MsgWait(n, events, -1)
                                     : DURVEvent::Wait(n, events, -1);
}

// Threaded read: takes the slot that input subsampling keeps, blocking until there is one.
// False (Message kind only) when a message ended the wait. Throws ModuleDeath when the module
// is told to die. Own: no wait stays armed when it throws, and a slot that the writer took back
// between the wake-up and the take is waited for again.
bool TakeThreaded(DURVModule& module, DURVInputImplementation& input, ReadKind kind, ReadPath path,
                  DURVListIterator* taken) {
    const int subsampling = DURVPrivate::Subsampling(input);
    int32_t local = input.subsamplingCounter;
    int32_t& count = kind == ReadKind::Plain ? local : input.subsamplingCounter;
    if (count < 0 || count >= subsampling) {
        // Lowered subsampling in the middle of a run: start a new run.
        count = 0;
    }
    for (;;) {
        InputFifo* fifo = input.fifo.load();
        if (!fifo) {
            DURVEvent* events[2] = {&module.killEvent, &input.connectionEvent};
            const int result = WaitFor(kind, 2, events);
            if (module.IsDying()) {
                throw DURVPrivate::ModuleDeath;
            }
            if (result == MessageArrived) {
                return false;
            }
            input.connectionEvent.Reset();
            continue;
        }
        if (kind != ReadKind::Window && input.reconnecting.IsRaised()) {
            DURVPrivate::AcknowledgeReconnection(input, path);
            continue;
        }
        const int reader = input.readerIndex.load();
        DURVEvent* own = nullptr;
        DURVEvent* cut = nullptr;
        DURVListIterator handle;
        bool got = fifo->StartReadingX(reader, &own, &cut, &handle);
        bool interrupted = false;
        while (!got && !interrupted) {
            DURVEvent* events[3] = {own, &module.killEvent, &input.interruptEvent};
            const int result = WaitFor(kind, 3, events);
            const bool dying = result == 1 || module.IsDying();
            if (dying && path == ReadPath::Published) {
                // The published steps leave the armed wait as it is: the next read arms it afresh.
                throw DURVPrivate::ModuleDeath;
            }
            if (result == 0 && !dying) {
                if (path == ReadPath::Own) {
                    got = fifo->AchieveStartReadingXOrWaitAgain(reader, 0, &handle);
                } else {
                    handle.item = fifo->AchieveStartReadingX(reader, 0);
                    got = true;
                }
                continue;
            }
            fifo->AbandonStartReadingX(reader);
            if (dying) {
                throw DURVPrivate::ModuleDeath;
            }
            if (result == MessageArrived) {
                return false;
            }
            if (result != 2) {
                throw DURVPrivate::WaitFailure;
            }
            input.interruptEvent.Reset();
            if (input.reconnecting.IsRaised()) {
                DURVPrivate::AcknowledgeReconnection(input, path);
            }
            interrupted = true;
        }
        if (!got) {
            continue;
        }
        if (!handle.item) {
            DURVPrivate::UnregisteredReader(module, input);
        }
        if (++count >= subsampling) {
            count = 0;
            input.subsamplingCounter = 0;
            *taken = handle;
            return true;
        }
        if (path == ReadPath::Published && kind != ReadKind::Window) {
            // The published steps release a skipped slot by search, a window's by its handle.
            fifo->StopReading(reader);
        } else {
            fifo->StopReading(reader, handle);
        }
    }
}

// Leaves the read unless that was done already.
void LeaveRead(DURVInputImplementation& input, ReadPath path) {
    {
        DURVMutexGuard guard(input.inputMutex);
        if (!input.insideStartReading) {
            return;
        }
    }
    DURVPrivate::ExitStartReading(input, path);
}

// Runs the body of a read. A ModuleError ends there and gives false, so the caller reports its
// own failure; anything else goes on up. The package's own reads leave the read first, so that
// the hand-shake is not left waiting for a read that has ended; the published steps leave the
// input marked inside the read until its next read, or its component's clean-up.
template <typename Body> bool RunRead(DURVInputImplementation& input, ReadPath path, Body body) {
    try {
        body();
        return true;
    } catch (int failure) {
        if (path == ReadPath::Own) {
            LeaveRead(input, path);
        }
        if (failure != DURVPrivate::ModuleError) {
            throw;
        }
    } catch (...) {
        if (path == ReadPath::Own) {
            LeaveRead(input, path);
        }
        throw;
    }
    return false;
}

DURVIOElt* ReadOne(DURVModule& module, DURVInputImplementation& input, ReadKind kind,
                   ReadPath path) {
    if (module.IsDying()) {
        throw DURVPrivate::ModuleDeath;
    }
    if (kind == ReadKind::Message && module.killEvent.MsgInQueue()) {
        return nullptr;
    }
    DURVIOElt* element = nullptr;
    // Letting the previous element go belongs to the read: a refusal there is its failure too.
    const bool done = RunRead(input, path, [&] {
        if (input.heldCount.load() != 0) {
            DURVPrivate::Release(module, input, path);
        }
        DURVPrivate::EnterRead(module, input, path);
        DURVListIterator handle;
        const bool got = !module.threaded.load()
                             ? kind != ReadKind::Message &&
                                   DURVPrivate::TakeSequential(module, input, &handle, path)
                             : TakeThreaded(module, input, kind, path, &handle);
        if (got) {
            DURVPrivate::HoldOnly(input, handle);
        }
        DURVPrivate::ExitStartReading(input, path);
        element = got ? DURVPrivate::ElementOf(handle) : nullptr;
    });
    if (done) {
        return element;
    }
    module.Error(DURVPrivate::ReadFailureText(input).data, 1, 0);
    return nullptr;
}

// Makes room for a window of n handles: keeps the newest n held slots, at the front.
void FitWindow(DURVInputImplementation& input, InputFifo& fifo, int n) {
    const int count = input.heldCount.load();
    if (input.heldCapacity < n) {
        auto* grown = new DURVListIterator[n];
        std::copy(input.heldSlots, input.heldSlots + count, grown);
        delete[] input.heldSlots;
        input.heldSlots = grown;
        input.heldCapacity = n;
    }
    if (count > n) {
        const int extra = count - n;
        for (int i = 0; i < extra; ++i) {
            fifo.StopReading(input.readerIndex.load(), input.heldSlots[i]);
        }
        std::copy(input.heldSlots + extra, input.heldSlots + count, input.heldSlots);
        input.heldCount.store(n);
    }
}

// Adds the newest slot to the window; true once the window holds n slots.
bool AddToWindow(DURVInputImplementation& input, InputFifo& fifo, int n, DURVListIterator handle) {
    FitWindow(input, fifo, n);
    const int count = input.heldCount.load();
    if (count == n) {
        fifo.StopReading(input.readerIndex.load(), input.heldSlots[0]);
        std::copy(input.heldSlots + 1, input.heldSlots + n, input.heldSlots);
        input.heldSlots[n - 1] = handle;
        return true;
    }
    input.heldSlots[count] = handle;
    input.heldCount.store(count + 1);
    return count + 1 == n;
}

// The window read proper; false while a sequential module's window is incomplete.
bool ReadWindow(DURVModule& module, DURVInputImplementation& input, int n, DURVIOElt** elements) {
    if (n < 1) {
        module.Error("NLastStartReading needs a window of at least one sample.", 1, 0);
        return false;
    }
    for (;;) {
        DURVListIterator handle;
        if (!module.threaded.load()) {
            // The entry waited for any reconnection: this takes what the FIFO has, as it is.
            InputFifo* fifo = input.fifo.load();
            if (!fifo) {
                return false;
            }
            if (DURVPrivate::AtomicLoad(input.definition.subsampling) > 1) {
                DURVPrivate::ExitStartReading(input);
                module.Error("NLastStartReading is not supported for sequential components "
                             "with an input subsampling.",
                             1, 0);
                return false;
            }
            if (!DURVPrivate::TakeNow(module, input, *fifo, &handle)) {
                return false;
            }
        } else {
            TakeThreaded(module, input, ReadKind::Window, ReadPath::Published, &handle);
        }
        if (AddToWindow(input, *input.fifo.load(), n, handle)) {
            for (int i = 0; i < n; ++i) {
                elements[i] = DURVPrivate::ElementOf(input.heldSlots[i]);
            }
            return true;
        }
        if (!module.threaded.load()) {
            return false;
        }
    }
}

} // namespace

DURVIOElt* DURVModule::StartReading(DURVInput& input) {
    return ReadOne(*this, DURVPrivate::InputOf(input), ReadKind::Plain, ReadPath::Published);
}

DURVIOElt* DURVModule::StartReadingOwnInput(DURVInput& input) {
    return ReadOne(*this, DURVPrivate::InputOf(input), ReadKind::Plain, ReadPath::Own);
}

DURVIOElt* DURVModule::MsgStartReading(DURVInput& input) {
    return ReadOne(*this, DURVPrivate::InputOf(input), ReadKind::Message, ReadPath::Published);
}

bool DURVModule::NLastStartReading(DURVInput& anyInput, int n, DURVIOElt** elements) {
    if (IsDying()) {
        throw DURVPrivate::ModuleDeath;
    }
    DURVInputImplementation& input = DURVPrivate::InputOf(anyInput);
    bool complete = false;
    const bool done = RunRead(input, ReadPath::Published, [&] {
        DURVPrivate::EnterRead(*this, input);
        complete = ReadWindow(*this, input, n, elements);
        LeaveRead(input, ReadPath::Published);
    });
    if (done) {
        return complete;
    }
    DURVStreamedString text;
    text << "Failed to start reading " << n << " last samples on "
         << DURVPrivate::NameText(input.name);
    Error(text.data, 1, 0);
    return false;
}

void DURVModule::StopReading(DURVInput& anyInput) {
    DURVInputImplementation& input = DURVPrivate::InputOf(anyInput);
    const int count = input.heldCount.load();
    InputFifo* fifo = input.fifo.load();
    for (int i = 0; i < count; ++i) {
        fifo->StopReading(input.readerIndex.load(), input.heldSlots[i]);
    }
    // Inside a read, the read acknowledges as it goes on or ends.
    if (DURVPrivate::InsideReadOfThisThread(input)) {
        input.heldCount.store(0);
        return;
    }
    DURVMutexGuard guard(input.inputMutex);
    input.heldCount.store(0);
    if (input.reconnecting.IsRaised()) {
        input.interruptEvent.Reset();
        DURVPrivate::AcknowledgeReconnection(input);
    }
}

void DURVModule::StopReadingOwnInput(DURVInput& anyInput) {
    DURVInputImplementation& input = DURVPrivate::InputOf(anyInput);
    const int count = input.heldCount.load();
    InputFifo* fifo = input.fifo.load();
    input.heldCount.store(0);
    for (int i = 0; i < count && fifo; ++i) {
        // A slot of another output, or one that the reader's index does not hold: the engine
        // detached the input while it held the slot and attached it again, elsewhere or under
        // another index. No FIFO of the input's can take it back: it stays as the detach left it.
        // The FIFO names its output itself: the engine's writes of fifo and connectedOutput come
        // in no stated order.
        DURVListIterator const handle = input.heldSlots[i];
        auto const* slot = static_cast<DURVFastIOSlotItem const*>(handle.item);
        if (slot->value.element.output == fifo->output) {
            fifo->StopReadingIfHeld(input.readerIndex.load(), handle);
        }
    }
    DURVMutexGuard guard(input.inputMutex);
    // Inside a read, the read acknowledges as it goes on or ends.
    if (input.insideStartReading) {
        return;
    }
    if (input.reconnecting.IsRaised()) {
        input.interruptEvent.Reset();
        try {
            DURVPrivate::AcknowledgeReconnection(input, ReadPath::Own);
        } catch (int failure) {
            // Told to die while it waited: it holds nothing any more, and its next read ends
            // its life. A release goes on, as the one of a dying component's last step does.
            if (failure != DURVPrivate::ModuleDeath) {
                throw;
            }
        }
    }
}

bool DURVModule::DataAvailableInFIFO(DURVInput& input) {
    return input.IsConnected() && input.DataAvailableInFIFO();
}
