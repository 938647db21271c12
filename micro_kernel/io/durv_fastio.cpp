// The output FIFO: the writer's scan and wait, the publish step, reader searches and releases.
#include "durv_fastio.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "durv_kernel_forwarders.h"
#include "durv_report.h"
#include "durv_wait_results.h"

namespace {

// The report level of every refusal in this file.
constexpr int FatalLevel = 1;

constexpr char NoSpaceToWrite[] =
    "Output buffer fatal error : StartWriting has no space where to write. Check that each call "
    "to StartWriting has its corresponding call to StopWriting.";

// The writer's wait list, in this order.
enum WriterWake { ReaderReleased = 0, ModuleKilled = 1, WriterAborted = 2 };

// How long a rescanning writer waits before it looks at the slots again.
constexpr long RescanMicroseconds = 10000;

// Reports a refused FIFO operation and throws ModuleError; the caller holds no lock.
[[noreturn]] void Refuse(char const* text) {
    DURV::ReportError(text, FatalLevel);
    throw DURVPrivate::ModuleError;
}

// Refuse, for a read or release by reader r; the text names r's bit between before and after.
[[noreturn]] void RefuseReader(char const* before, int r, char const* after) {
    char text[256];
    // An index outside the masks has no bit: shifting by it would be undefined.
    const uint32_t bit = r >= 0 && r < DURVCondition2::MaxReaders ? uint32_t{1} << r : 0;
    std::snprintf(text, sizeof text, "%s%d%s", before, static_cast<int32_t>(bit), after);
    Refuse(text);
}

[[noreturn]] void RefuseStopReading(int r) {
    RefuseReader("DURVFastIO fatal error : Stop reading without starting (X", r, ")");
}

// Gives back the lock a caller handed to StartWriting, of whichever kind. Skipped by the
// analysis, which cannot follow a release that depends on the pointer: a null pointer is no lock.
void ReleaseCallerLock(DURVMutex* callerLock)
    DURV_RELEASE(callerLock) DURV_NO_THREAD_SAFETY_ANALYSIS {
    if (callerLock) {
        DURVPrivate::ReleaseOfItsKind(*callerLock);
    }
}

} // namespace

template <typename T>
DURVFastIO<T>::DURVFastIO(DURVEvent* killEvent, DURVOutput* owner, int fifoSize, int subsampling)
    : readerCondition(nullptr), handshakeEvent(false, nullptr), writerWakeEvent(false, nullptr),
      writerAbortEvent(false, nullptr), moduleKillEvent(killEvent), reservedWord(0),
      outputSubsampling(subsampling), subsamplingCountdown(subsampling), registeredReaders(0),
      fifoReaders(0), blockingReaders(0), latestReaders(0), writerTimeout(-1), readerBytes{},
      overflowCallback(DURVPrivate::SignalFifoOverflow), output(owner) {
    // Built before the slots so that the catch below can free it. Time-out -1 leaves Wait
    // unbounded, and the kill event cuts every reader wait.
    readerCondition = new DURVCondition2(&mutex, moduleKillEvent, -1);
    try {
        // A constructor that throws runs no destructor, so without this catch the condition would
        // leak.
        ResetFifoSize(fifoSize);
    } catch (...) {
        // The slots built so far go with the list; the condition is ours to free.
        delete readerCondition;
        throw;
    }
}

template <typename T> DURVFastIO<T>::~DURVFastIO() {
    delete readerCondition;
}

template <typename T>
void DURVFastIO<T>::ArmReaderWait(int r, DURVEvent** ownEvent, DURVEvent** cutEvent) {
    readerCondition->WaitX(r, ownEvent, cutEvent);
}

template <typename T> void DURVFastIO<T>::CompleteReaderWait(int r, int result) {
    readerCondition->AchieveWaitX(r, result);
}

template <typename T> void DURVFastIO<T>::DisarmReaderWait(int r) {
    readerCondition->AbortWaitX(r);
}

template <typename T> void DURVFastIO<T>::WakeReaders() {
    readerCondition->Signal();
}

// The FIFO mask is checked before the byte because a FIFO reader's byte holds its subsampling rate
// minus one: rate 4 stores 3, the Wait4NextReader code, yet the reader stays Fifo.
template <typename T> typename DURVFastIO<T>::ReaderKind DURVFastIO<T>::KindOf(int r) const {
    if (r < 0 || r >= MaxReaders) {
        return ReaderKind::Unregistered;
    }
    if (fifoReaders & Bit(r)) {
        return ReaderKind::Fifo;
    }
    switch (readerBytes[r]) {
    case Wait4NextReader:
        return ReaderKind::Wait4Next;
    case SamplingReader:
        return ReaderKind::Sampling;
    default:
        return ReaderKind::Unregistered;
    }
}

template <typename T>
typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::StartWriting(DURVMutex* callerLock) {
    return TakeWriterSlot(callerLock, nullptr);
}

template <typename T>
typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::TakeWriterSlot(DURVMutex* callerLock,
                                                                OwnWriter* own) {
    // The FIFO's mutex is taken before the caller's lock is let go, so the writer is never between
    // the two locks with neither held.
    DURVMutexGuard guard(mutex);
    ReleaseCallerLock(callerLock);
    const bool rescanning = own && own->rescanning;
    // What is left of the writer's time-out, counted down by a rescanning writer's steps.
    long left = writerTimeout;
    // A rescanning writer clears the engine's abort before its first wait only: an abort set
    // while it looks again between two steps must end its wait, not be cleared by the next step.
    bool abortCleared = false;
    for (;;) {
        SlotItem* kept[MaxReaders];
        // Recomputed on each pass, because readers wake and take their slots while the writer
        // waits.
        const int nbKept =
            own && own->wokenReaders ? SlotsKeptForWokenReaders(*own->wokenReaders, kept) : 0;
        auto isKept = [&](SlotItem* item) {
            return std::find(kept, kept + nbKept, item) != kept + nbKept;
        };
        SlotItem* taken = nullptr;
        SlotItem* blocked = nullptr;
        // Scans from the oldest slot toward the newest and stops at the first slot it can take or
        // must wait on. Take fifoReaders 0b011 and blockingReaders 0b010: readMask 0b011 is taken
        // quietly, 0b010 is taken with an overflow because reader 0 has not consumed it, and 0b001
        // blocks the writer.
        for (SlotItem* item = slots.Last(); item && !taken && !blocked; item = item->Prev()) {
            Slot& slot = item->value;
            if (slot.state == Free) {
                taken = item;
            } else if (slot.state != Published ||
                       (isKept(item) && (slot.readMask & blockingReaders) == blockingReaders)) {
                // Kept for a woken reader, unless a blocking reader has not consumed it: the
                // writer waits for that one as ever.
                continue;
            } else if (slot.readMask == fifoReaders) {
                taken = item;
            } else if ((slot.readMask & blockingReaders) == blockingReaders) {
                overflowCallback(output);
                taken = item;
            } else {
                blocked = item;
            }
        }
        // Marked Writing under the mutex, so IsReadable and any later scan pass it by.
        if (taken) {
            taken->value.state = Writing;
            return taken;
        }
        // Neither taken nor blocked: every slot is Writing, Reading or kept, or there is no slot
        // at all.
        if (!blocked) {
            overflowCallback(output);
            // slots.First() tells an empty FIFO apart: a package writer with no slot still gets
            // the refusal.
            if (own && own->wokenReaders && slots.First()) {
                own->allHeld = true;
                return nullptr;
            }
            // Refuse reports with no lock held.
            guard.Unlock();
            Refuse(NoSpaceToWrite);
        }
        // Reset while the mutex is held. A reader's release sets this event under the same mutex,
        // so a release after the unlock below is never lost, and one before it was already seen by
        // this pass.
        writerWakeEvent.Reset();
        if (!rescanning || !abortCleared) {
            writerAbortEvent.Reset();
            abortCleared = true;
        }
        // A rescanning writer waits at most 10000 microseconds per step, and exactly 10000 when
        // left is -1; any other writer waits all that is left. With writerTimeout 25000 the steps
        // are 10000, 10000 and 5000, and only the last one's time-out equals left and throws -3.
        const long step =
            rescanning && (left < 0 || left > RescanMicroseconds) ? RescanMicroseconds : left;
        guard.Unlock();
        DURVEvent* events[3] = {&writerWakeEvent, moduleKillEvent, &writerAbortEvent};
        const int result = DURVEvent::Wait(3, events, step);
        guard.Relock();
        // A reader's wake restarts the full time-out.
        if (result == ReaderReleased) {
            left = writerTimeout;
            continue;
        }
        if (result == DURVPrivate::WaitTimeout && step != left) {
            // The time-out of a partial step counts down and rescans: 25000 becomes 15000, and -1
            // stays -1.
            left = left < 0 ? left : left - step;
            continue;
        }
        switch (result) {
        case ModuleKilled:
            guard.Unlock();
            throw DURVPrivate::ModuleDeath;
        case WriterAborted:
            return nullptr;
        case DURVPrivate::WaitTimeout:
            guard.Unlock();
            throw DURVPrivate::WaitTimeout;
        default:
            if (rescanning) {
                // A failed wait says nothing about the blocked slot: a reader may hold it now.
                guard.Unlock();
                throw DURVPrivate::WaitFailure;
            }
            // blocked is not null here, because a pass with neither taken nor blocked has returned
            // or thrown above.
            blocked->value.state = Writing;
            return blocked;
        }
    }
}

template <typename T> bool DURVFastIO<T>::PublishStep(SlotItem* item, bool discard) {
    DURVMutexGuard guard(mutex);
    Slot& slot = item->value;
    if (discard) {
        slot.state = Free;
        return false;
    }
    // With outputSubsampling 3 the countdown goes from 3 to 2 (dropped), then to 1 (dropped), then
    // to 0 (published, and back to 3), so every third written slot is published.
    if (--subsamplingCountdown != 0) {
        slot.state = Free;
        return true;
    }
    // The first slot is the newest, so a publish moves its slot there; with one slot it is already
    // first.
    if (slots.count > 1) {
        slots.Unlink(item);
        slots.InsertBefore(slots.first, item);
    }
    slot.state = Published;
    // Masks are cleared so that consumption counts from this publish; the slot was Writing, so no
    // reader holds it.
    slot.readingMask = 0;
    slot.readMask = 0;
    // Readers are woken under the mutex after the slot is readable, so a woken reader's search
    // finds it.
    WakeReaders();
    subsamplingCountdown = outputSubsampling;
    return true;
}

template <typename T> void DURVFastIO<T>::MarkConsumed(SlotItem* item, int r) {
    Slot& slot = item->value;
    slot.readMask |= Bit(r);
    // With no blocking readers no writer blocks, because the scan's blocked case needs a blocking
    // bit that is unset, so no wake is needed.
    if (blockingReaders != 0 && (slot.readMask & blockingReaders) == blockingReaders) {
        writerWakeEvent.Set();
    }
}

template <typename T> void DURVFastIO<T>::Take(SlotItem* item, int r, bool consume) {
    Slot& slot = item->value;
    // Only FIFO readers consume: a Wait4NextReader or SamplingReader holds the slot without
    // marking it read.
    slot.readingMask |= Bit(r);
    if (consume) {
        slot.readMask |= Bit(r);
    }
    slot.state = Reading;
}

template <typename T>
void DURVFastIO<T>::FindForFifoReader(int r, SlotItem** newest, SlotItem** lastConsumed) const {
    *newest = nullptr;
    *lastConsumed = nullptr;
    // Walks from newest to oldest; the first consumed slot met is the newest one r consumed, so
    // the walk stops there.
    for (SlotItem* item = slots.First(); item; item = item->Next()) {
        if (!IsReadable(item)) {
            continue;
        }
        if (!*newest) {
            *newest = item;
        }
        if (item->value.readMask & Bit(r)) {
            *lastConsumed = item;
            return;
        }
    }
}

template <typename T>
typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::FifoReaderChoice(int r,
                                                                  SlotItem** lastConsumed) const {
    SlotItem* newest;
    FindForFifoReader(r, &newest, lastConsumed);
    // Nothing is readable, or the newest readable slot is already consumed: there is nothing new
    // for r.
    if (!newest || *lastConsumed == newest) {
        return nullptr;
    }
    if (latestReaders & Bit(r)) {
        return newest;
    }
    // Prev moves one slot newer. The start is the slot just newer than the last consumed one, or
    // the oldest slot when r consumed none, and the walk goes on toward the newest past unreadable
    // slots. With slots A B C D, newest first, and C consumed, B is chosen, or A when B is being
    // written. The loop ends at newest at the latest, which is readable and newer than
    // lastConsumed.
    SlotItem* chosen = *lastConsumed ? (*lastConsumed)->Prev() : slots.Last();
    while (!IsReadable(chosen)) {
        chosen = chosen->Prev();
    }
    return chosen;
}

template <typename T> typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::TakeForFifoReader(int r) {
    SlotItem* lastConsumed;
    SlotItem* chosen = FifoReaderChoice(r, &lastConsumed);
    if (!chosen) {
        return nullptr;
    }
    if (latestReaders & Bit(r)) {
        // The slots it skips on the way to the newest count as read.
        SlotItem* from = lastConsumed ? lastConsumed->Prev() : slots.Last();
        for (SlotItem* item = from; item != chosen; item = item->Prev()) {
            if (IsReadable(item)) {
                // MarkConsumed on each of these slots may wake a writer that is blocked on that
                // slot.
                MarkConsumed(item, r);
            }
        }
    }
    Take(chosen, r, true);
    return chosen;
}

template <typename T> typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::NewestReadable() const {
    for (SlotItem* item = slots.First(); item; item = item->Next()) {
        if (IsReadable(item)) {
            return item;
        }
    }
    return nullptr;
}

template <typename T>
typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::Search(int r, ReaderKind kind) {
    SlotItem* found = nullptr;
    switch (kind) {
    case ReaderKind::Fifo:
        return TakeForFifoReader(r);
    case ReaderKind::Wait4Next:
    case ReaderKind::Sampling:
        found = NewestReadable();
        break;
    case ReaderKind::Unregistered:
        return nullptr;
    }
    if (found) {
        Take(found, r, false);
    }
    return found;
}

template <typename T>
bool DURVFastIO<T>::StartReadingX(int r, DURVEvent** ownEvent, DURVEvent** cutEvent,
                                  DURVListIterator* handle) {
    // By hand: the lock is handed to the reader condition when the wait is armed.
    mutex.Lock();
    const ReaderKind kind = KindOf(r);
    if (kind == ReaderKind::Unregistered) {
        mutex.Release();
        return true;
    }
    // A Wait4NextReader never searches here: it always waits for the next publish.
    SlotItem* slot = kind == ReaderKind::Wait4Next ? nullptr : Search(r, kind);
    if (!slot) {
        // ArmReaderWait releases the mutex, so false returns with it free.
        ArmReaderWait(r, ownEvent, cutEvent);
        return false;
    }
    handle->item = slot;
    mutex.Release();
    return true;
}

template <typename T>
typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::AchieveStartReadingX(int r, int result) {
    // On a cut or failed wait this throws with the mutex released, so only result 0 reaches the
    // search.
    CompleteReaderWait(r, result);
    const ReaderKind kind = KindOf(r);
    SlotItem* slot = Search(r, kind);
    mutex.Release();
    // A found slot maps to the Unregistered case and returns. Without one, each kind reports its
    // own text, and an unregistered index returns null. RefuseReader never returns, so no case
    // falls into the next.
    switch (slot ? ReaderKind::Unregistered : kind) {
    case ReaderKind::Fifo:
        RefuseReader(
            "DURVFastIO fatal error : Trouble with a FIFO reader. Couldn't find its data (X", r,
            "). Please contact the technical support team.");
    case ReaderKind::Wait4Next:
        RefuseReader("DURVFastIO fatal error : DURVFastIO monitor has no space where to read (X", r,
                     "). Please contact the technical support team.");
    case ReaderKind::Sampling:
        RefuseReader("DURVFastIO fatal error : Trouble with a sampling reader. Couldn't find its "
                     "data (X",
                     r, "). Please contact the technical support team.");
    case ReaderKind::Unregistered:
        break;
    }
    return slot;
}

template <typename T>
bool DURVFastIO<T>::AchieveStartReadingXOrWaitAgain(int r, int result, DURVListIterator* handle) {
    CompleteReaderWait(r, result);
    const ReaderKind kind = KindOf(r);
    SlotItem* slot = Search(r, kind);
    if (!slot && kind != ReaderKind::Unregistered) {
        // Woken for a slot the writer has taken back since, with no other slot readable: wait
        // for the next publish instead of failing.
        DURVEvent* ownEvent;
        DURVEvent* cutEvent;
        // ArmReaderWait releases the mutex, so false returns with it free; the events it hands out
        // are dropped.
        ArmReaderWait(r, &ownEvent, &cutEvent);
        return false;
    }
    if (slot) {
        handle->item = slot;
    }
    mutex.Release();
    return true;
}

template <typename T> void DURVFastIO<T>::AbandonStartReadingX(int r) {
    // DisarmReaderWait retakes the mutex, which is released here.
    DisarmReaderWait(r);
    mutex.Release();
}

template <typename T> void DURVFastIO<T>::Release(SlotItem* item, int r) {
    Slot& slot = item->value;
    // Other holders keep the slot Reading; only the last holder's release goes on.
    slot.readingMask &= ~Bit(r);
    if (slot.readingMask != 0) {
        return;
    }
    slot.state = Published;
    // Only a FIFO reader's release of a slot that every FIFO reader consumed sets the handshake.
    // The writer is woken only when blocking readers exist, as in MarkConsumed.
    if ((fifoReaders & Bit(r)) && slot.readMask == fifoReaders) {
        handshakeEvent.Set();
        if (blockingReaders != 0) {
            writerWakeEvent.Set();
        }
    }
}

template <typename T> void DURVFastIO<T>::StopReading(int r) {
    {
        DURVMutexGuard guard(mutex);
        // The range test in the loop condition keeps Bit from shifting by an out-of-range r, so
        // such an r skips the walk and is refused. The guard's scope ends before Refuse, so the
        // report runs unlocked.
        for (SlotItem* item = slots.First(); item && r >= 0 && r < MaxReaders;
             item = item->Next()) {
            // The walk goes newest first, so the newest held slot is the one released.
            if (item->value.state == Reading && (item->value.readingMask & Bit(r))) {
                Release(item, r);
                return;
            }
        }
    }
    RefuseStopReading(r);
}

template <typename T> void DURVFastIO<T>::StopReading(int r, DURVListIterator handle) {
    if (!StopReadingIfHeld(r, handle)) {
        RefuseStopReading(r);
    }
}

template <typename T> bool DURVFastIO<T>::StopReadingIfHeld(int r, DURVListIterator handle) {
    auto* item = static_cast<SlotItem*>(handle.item);
    DURVMutexGuard guard(mutex);
    // r is checked before Bit shifts by it; the slot's state is not looked at.
    if (r < 0 || r >= MaxReaders || !item || (item->value.readingMask & Bit(r)) == 0) {
        return false;
    }
    Release(item, r);
    return true;
}

template <typename T> bool DURVFastIO<T>::FifoReaderFinds(int r) const {
    SlotItem* newest;
    SlotItem* lastConsumed;
    FindForFifoReader(r, &newest, &lastConsumed);
    return newest && lastConsumed != newest;
}

template <typename T> bool DURVFastIO<T>::Armed(int r) const {
    // Entries at or beyond count are not subscribed, so their waiting byte is not consulted.
    return r < readerCondition->count && readerCondition->waiting[r] != 0;
}

template <typename T> bool DURVFastIO<T>::Woken(int r) const {
    // The events are manual-reset: a wait of no time only looks.
    return Armed(r) && readerCondition->events[r] && readerCondition->events[r]->Wait(0) == 0;
}

template <typename T> bool DURVFastIO<T>::ReaderWaitArmed(int r) {
    DURVMutexGuard guard(mutex);
    return r >= 0 && r < MaxReaders && Armed(r);
}

template <typename T> typename DURVFastIO<T>::SlotItem* DURVFastIO<T>::ReaderChoice(int r) const {
    SlotItem* lastConsumed;
    switch (KindOf(r)) {
    case ReaderKind::Fifo:
        return FifoReaderChoice(r, &lastConsumed);
    case ReaderKind::Wait4Next:
    case ReaderKind::Sampling:
        return NewestReadable();
    case ReaderKind::Unregistered:
        break;
    }
    return nullptr;
}

template <typename T> bool DURVFastIO<T>::AnyWokenReader() const {
    for (int r = 0; r < MaxReaders; ++r) {
        // Being woken alone does not count: the reader must also find a slot now.
        if (Woken(r) && ReaderChoice(r)) {
            return true;
        }
    }
    return false;
}

template <typename T>
int DURVFastIO<T>::SlotsKeptForWokenReaders(DURVWokenReaders& awaited, SlotItem** kept) const {
    // One instant serves every reader, so each Awaits call judges against the same time.
    const DURVWokenReaders::Clock::time_point now = DURVWokenReaders::Clock::now();
    int count = 0;
    for (int r = 0; r < MaxReaders; ++r) {
        SlotItem* choice = Woken(r) ? ReaderChoice(r) : nullptr;
        // Where Awaits holds, the choice is kept; a null choice matches no slot in the writer's
        // scan.
        if (awaited.Awaits(r, choice != nullptr, now)) {
            kept[count++] = choice;
        }
    }
    return count;
}

template <typename T> void DURVFastIO<T>::ForgetReadersNotWoken(DURVWokenReaders& awaited) {
    DURVMutexGuard guard(mutex);
    for (int r = 0; r < MaxReaders; ++r) {
        // This runs under the mutex, so no publish or read changes a reader's state between its
        // test and Forget.
        if (!Woken(r)) {
            awaited.Forget(r);
        }
    }
}

template <typename T> bool DURVFastIO<T>::DataAvailableInFIFO(int r) {
    DURVMutexGuard guard(mutex);
    // Every other kind, and an unregistered index, looks only for a readable slot.
    switch (KindOf(r)) {
    case ReaderKind::Fifo:
        return FifoReaderFinds(r);
    case ReaderKind::Wait4Next:
    case ReaderKind::Sampling:
    case ReaderKind::Unregistered:
        break;
    }
    return NewestReadable() != nullptr;
}

template <typename T> int DURVFastIO<T>::NbDataAvailable(int r) {
    DURVMutexGuard guard(mutex);
    const ReaderKind kind = KindOf(r);
    int available = 0;
    for (SlotItem* item = slots.First(); item; item = item->Next()) {
        // A LastOrNextReader is counted like any FIFO reader, though one read takes the newest
        // slot and marks the others consumed.
        if (IsReadable(item) &&
            (kind != ReaderKind::Fifo || (item->value.readMask & Bit(r)) == 0)) {
            ++available;
        }
    }
    return available;
}

template <typename T> int DURVFastIO<T>::NbFreeSlots() {
    DURVMutexGuard guard(mutex);
    int free = 0;
    for (SlotItem* item = slots.First(); item; item = item->Next()) {
        const Slot& slot = item->value;
        // A published slot that every FIFO reader consumed can also be taken. With no FIFO readers
        // the mask is 0, so every published slot not held counts, since a fresh publish has
        // readMask 0.
        if (slot.state == Free || (slot.state == Published && slot.readMask == fifoReaders)) {
            ++free;
        }
    }
    return free;
}

template <typename T> void DURVFastIO<T>::SetSubsamplingRate(int r, int rate) {
    char const* refusal = nullptr;
    {
        // The refusal is chosen under the lock and reported after the lock is released, as Refuse
        // needs.
        DURVMutexGuard guard(mutex);
        if (r < 0 || r >= MaxReaders || (registeredReaders & Bit(r)) == 0) {
            refusal = "DURVFastIO fatal error : trying to set the subsampling rate for a reader "
                      "that has never been registered before.";
        } else if (KindOf(r) != ReaderKind::Fifo) {
            refusal = "DURVFastIO fatal error : SetSubsamplingRate works only with FIFO readers.";
        } else if (rate < 1 || rate > 256) {
            refusal = "DURVFastIO fatal error: Output subsampling rate must be an integer in the "
                      "range between 1 and 256 included.";
        } else {
            // Rates 1..256 are kept as 0..255, which fits a byte: rate 256 stores 255.
            readerBytes[r] = static_cast<uint8_t>(rate - 1);
        }
    }
    if (refusal) {
        Refuse(refusal);
    }
}

template <typename T> void DURVFastIO<T>::SetReaderType(int r, int type) {
    char const* refusal = nullptr;
    {
        DURVMutexGuard guard(mutex);
        if (r < 0 || r >= MaxReaders || (registeredReaders & Bit(r)) == 0) {
            refusal = "DURVFastIO fatal error : trying to set the reader type for a reader that "
                      "has never been registered before.";
        } else if ((fifoReaders & Bit(r)) == 0) {
            refusal = "DURVFastIO fatal error : SetReaderType works only with FIFO readers.";
        } else {
            // Both type bits are cleared first so that the reader keeps at most one; FifoReader or
            // any other value leaves it a plain FIFO reader.
            blockingReaders &= ~Bit(r);
            latestReaders &= ~Bit(r);
            if (type == NeverSkippingReader) {
                blockingReaders |= Bit(r);
            } else if (type == LastOrNextReader) {
                latestReaders |= Bit(r);
            }
        }
    }
    if (refusal) {
        Refuse(refusal);
    }
}

template <typename T> void DURVFastIO<T>::ResetFifoSize(int n) {
    // The new slots are built before the mutex is taken: a failed allocation leaves the FIFO as
    // it was and no lock held. The old ones are deleted after it is released.
    DURVList<Slot> fresh;
    for (int i = 0; i < n; ++i) {
        fresh.Append(new SlotItem());
    }
    DURVList<Slot> old;
    bool busy = false;
    {
        DURVMutexGuard guard(mutex);
        // One busy slot is enough; the walk stops there.
        for (SlotItem* item = slots.First(); item && !busy; item = item->Next()) {
            busy = item->value.state == Writing || item->value.state == Reading;
        }
        if (!busy) {
            // When a slot is busy, fresh keeps the new slots and the FIFO keeps its own.
            old = std::move(slots);
            slots = std::move(fresh);
        }
    }
    if (busy) {
        Refuse("DURVFastIO fatal error : ResetFifoSize is refused while a slot is being read or "
               "written.");
    }
}

// Pairs with the extern template in the header, so the members are instantiated only here.
template class DURVFastIO<DURVIOEltImplementation>;

DURVIOMonitorImplementation::DURVIOMonitorImplementation(DURVEvent* killEvent, DURVOutput* owner,
                                                         int fifoSize, int subsampling)
    : DURVFastIO(killEvent, owner, fifoSize, subsampling) {}

DURVIOMonitorImplementation* DURVIOMonitorImplementation::CreateMonitor(DURVEvent* killEvent,
                                                                        DURVOutput* owner,
                                                                        int fifoSize,
                                                                        int subsampling) {
    return new DURVIOMonitorImplementation(killEvent, owner, fifoSize, subsampling);
}

DURVIOMonitorImplementation::SlotItem* DURVIOMonitorImplementation::StartWriting() {
    SlotItem* slot = StartWriting(nullptr);
    if (slot) {
        // A null slot from an aborted wait passes through without a timestamp.
        slot->value.element.timestamp = 0;
    }
    return slot;
}

DURVIOMonitorImplementation::SlotItem* DURVIOMonitorImplementation::StartWritingRescanning() {
    OwnWriter own;
    own.rescanning = true;
    return TakeOwnWritersSlot(own);
}

DURVIOMonitorImplementation::SlotItem*
DURVIOMonitorImplementation::StartWritingUnlessHeld(DURVWokenReaders& wokenReaders, bool* allHeld) {
    *allHeld = false;
    OwnWriter own;
    own.rescanning = true;
    own.wokenReaders = &wokenReaders;
    SlotItem* slot = TakeOwnWritersSlot(own);
    *allHeld = own.allHeld;
    return slot;
}

DURVIOMonitorImplementation::SlotItem*
DURVIOMonitorImplementation::TakeOwnWritersSlot(OwnWriter& own) {
    SlotItem* slot = TakeWriterSlot(nullptr, &own);
    if (slot) {
        slot->value.element.timestamp = 0;
    }
    return slot;
}

DURVIOElt* DURVIOMonitorImplementation::operator[](DURVListIterator handle) {
    // The handle must designate a slot; it is not checked for null.
    return &static_cast<SlotItem*>(handle.item)->value.element;
}

DURVListIterator DURVIOMonitorImplementation::InitBegin() {
    return DURVListIterator(slots.first);
}

void DURVIOMonitorImplementation::InitNext(DURVListIterator& handle) {
    if (handle.item) {
        // next moves one slot older, as the list runs newest first.
        handle.item = handle.item->next;
    }
}
