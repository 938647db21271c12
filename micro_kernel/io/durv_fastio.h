// The output FIFO: slots, slot states, reader kinds and the monitor view of an output's FIFO.
// Where the FIFO's mutex and the other I/O locks stand in the lock order: durv_lock_order.h.
#pragma once

#include <cstdint>

#include "durv_condition2.h"
#include "durv_event.h"
#include "durv_io_elt.h"
#include "durv_layout.h"
#include "durv_list.h"
#include "durv_lock_order.h"
#include "durv_mutex.h"
#include "durv_woken_readers.h"

class DURVOutput;

// State of one slot; a slot is readable when (state AND NOT Reading) is 0.
enum FifoSlotState : int32_t {
    Published = 0, // published, no reader holds it
    Writing = 1,   // taken by the writer
    Reading = 2,   // published, held by at least one reader
    Free = 3,      // never written, or given back without publishing
};

// Reader kinds as the FIFO sees them.
enum InputReaderType : int32_t {
    FifoReader = 0,          // every published slot, oldest unread first; may miss overwritten ones
    NeverSkippingReader = 1, // as FifoReader; the writer waits for it instead of overwriting
    LastOrNextReader = 2,    // the newest slot; the slots it skips count as read
    Wait4NextReader = 3,     // waits for the next publish, then takes the newest readable slot
    SamplingReader = 4,      // the newest readable slot at once, without consuming it
};

// One slot: its state, the readers holding it, the FIFO readers that consumed it, its element.
// Layout shared with the engine, which walks and takes slots with its own copy of this code.
template <typename T> struct DURVFastIOElt {
    int32_t state = Free;
    uint32_t readingMask = 0; // bit r set while reader r holds the slot
    uint32_t readMask = 0;    // bit r set once FIFO reader r consumed the slot since its publish
    T element;
};

// The FIFO of one output: one writer (the owning module) hands elements to up to 32 readers
// through a fixed set of slots, in place, without copying. The first slot of `slots` is the
// newest, the last the oldest. The fields say what guards them; the engine writes the reader
// fields at connection time under the mutex as well. Readers are registered by the engine (or
// the stand-in host) by writing the reader masks, readerBytes and a Subscribe of
// readerCondition. Waits never hold the mutex. Failures are reported (level 1) after the mutex
// is released and then thrown as ModuleError (-5); the slots and masks stay as they were.
// Layout shared with the engine, which runs its own copy of this code on the same FIFO: the
// fields keep this order and these widths, nothing follows `output`, and no decision rests on
// state the engine's copy would not keep up to date. Thread-safe.
template <typename T> class DURVFastIO {
public:
    using Slot = DURVFastIOElt<T>;
    using SlotItem = DURVListItem<Slot>;
    static constexpr int MaxReaders = DURVCondition2::MaxReaders;

    // moduleKillEvent (the owning module's kill event, not null) cuts every wait; output is
    // handed to the overflow callback. fifoSize Free slots; output subsampling N publishes
    // every N-th written slot (below 1 counts as 1).
    DURVFastIO(DURVEvent* moduleKillEvent, DURVOutput* output, int fifoSize, int outputSubsampling);
    // Deletes the condition and the slots (never the element data, which the output owns).
    // Slots its output retired from it (durv_retired_slots.h) are no longer its own.
    virtual ~DURVFastIO();
    DURVFastIO(DURVFastIO const&) = delete;
    DURVFastIO& operator=(DURVFastIO const&) = delete;

    // Writer: takes a slot, oldest first. Blocks while a NeverSkippingReader has not consumed
    // the oldest published slot, until a reader wakes it (writerWakeEvent); throws 0xDEAD on the
    // kill event and -3 when writerTimeout passes, returns null when writerAbortEvent ends the
    // wait, and takes the slot it waited on, with its unread content, when the wait fails
    // otherwise. Overwriting a slot that some FIFO reader has not consumed signals an overflow.
    // No slot at all (every slot Writing or Reading): reported, ModuleError. callerLock, when
    // given, is released right after the FIFO's mutex has been taken. The engine runs its own
    // copy of it, with these steps.
    SlotItem* StartWriting(DURVMutex* callerLock) DURV_RELEASE(callerLock) DURV_EXCLUDES(mutex);
    // Writer: hands back a slot taken by StartWriting. Discarded: Free again. Otherwise the
    // subsampling countdown decides: dropped (Free) or published (moved to the newest place,
    // masks cleared, armed readers woken). True unless discarded: the caller then runs the
    // downstream sequential components.
    bool PublishStep(SlotItem* slot, bool discard) DURV_EXCLUDES(mutex);

    // Reader r, first half of a read. True: *handle is the taken slot; for an index that is
    // neither a FIFO reader nor a Wait4NextReader or SamplingReader, nothing is taken and
    // *handle is left as it was (the caller, which passed a null handle, reports it). False:
    // nothing to take; the wait is armed, *ownEvent and *cutEvent are the events to wait on
    // (with the caller's own) and the mutex is released; the caller then calls
    // AchieveStartReadingX with the index of the event that fired, or AbandonStartReadingX.
    // Either way the mutex is free on return.
    bool StartReadingX(int r, DURVEvent** ownEvent, DURVEvent** cutEvent, DURVListIterator* handle)
        DURV_EXCLUDES(mutex);
    // Reader r, second half: result 0 when its own event fired, 1 for the cut event (throws
    // 0xDEAD), anything else throws -4. The slot taken: a FIFO reader's by its search, a
    // Wait4NextReader's or SamplingReader's the newest readable one; null for another index.
    // Finding nothing (the writer took back every readable slot before the reader got the
    // mutex) is reported as fatal and thrown as ModuleError. The engine runs its own copy of
    // it, with these steps.
    SlotItem* AchieveStartReadingX(int r, int result) DURV_EXCLUDES(mutex);
    // AchieveStartReadingX for the package's own readers, which a slot taken back must not fail:
    // true, with *handle, as StartReadingX; false when nothing was left to take, with the wait
    // armed again on the same events.
    bool AchieveStartReadingXOrWaitAgain(int r, int result, DURVListIterator* handle)
        DURV_EXCLUDES(mutex);
    // Reader r gives up the wait that StartReadingX or AchieveStartReadingX armed.
    void AbandonStartReadingX(int r) DURV_EXCLUDES(mutex);
    // Releases the slot in state Reading that reader r holds (the newest one when it holds
    // several); the last holder makes it Published again.
    void StopReading(int r) DURV_EXCLUDES(mutex);
    // Releases the given slot for reader r, as above, whatever its state: also a slot made Free
    // by a clean-up, or retired from the FIFO (durv_retired_slots.h), while r held it.
    void StopReading(int r, DURVListIterator handle) DURV_EXCLUDES(mutex);
    // StopReading(r, handle) for the package's own releases: false, with nothing changed and
    // nothing reported, when r does not hold the slot (its input was detached while it held it
    // and attached again under another index).
    bool StopReadingIfHeld(int r, DURVListIterator handle) DURV_EXCLUDES(mutex);
    // Whether a read by r would find a slot now: for a FIFO reader, a readable slot it has not
    // consumed; for any other index, a readable slot.
    bool DataAvailableInFIFO(int r) DURV_EXCLUDES(mutex);
    // Slots a read by r could take: for a FIFO reader the readable slots it has not consumed,
    // for any other index every readable slot.
    int NbDataAvailable(int r) DURV_EXCLUDES(mutex);
    // Slots the writer could take without waiting or overwriting unread data.
    int NbFreeSlots() DURV_EXCLUDES(mutex);
    // Whether a reader that a publish woke from its armed wait would take a slot now: it has not
    // taken it yet, and fails if that slot leaves its reach first. Called by the package only.
    bool AnyWokenReader() const DURV_REQUIRES(mutex);
    // Whether reader r's wait is armed: a read armed it and has neither completed nor abandoned
    // it since. Called by the package only.
    bool ReaderWaitArmed(int r) DURV_EXCLUDES(mutex);

    // Input subsampling of FIFO reader r, 1..256, kept as rate - 1 in its reader byte.
    void SetSubsamplingRate(int r, int rate) DURV_EXCLUDES(mutex);
    // Re-types FIFO reader r among FifoReader, NeverSkippingReader and LastOrNextReader.
    void SetReaderType(int r, int type) DURV_EXCLUDES(mutex);
    // Replaces every slot by n new Free slots (none for n below 1); refused while a slot is being
    // read or written. A failed allocation (std::bad_alloc) leaves the slots as they were.
    void ResetFifoSize(int n) DURV_EXCLUDES(mutex);

    // Fields shared with the engine, in this order. The mutex guards the slots (their states
    // and masks too) and the reader bookkeeping; the events are safe on their own, and
    // moduleKillEvent and output do not change after construction. Innermost lock but the leaf
    // (durv_lock_order.h).
    DURVMutex mutex DURV_ACQUIRED_BEFORE(DURVPrivate::moduleRecordLock);
    DURVCondition2* readerCondition; // runs on `mutex`: readerCondition->mutex is &mutex
    DURVEvent handshakeEvent;        // set when every FIFO reader consumed a released slot
    DURVEvent writerWakeEvent;       // set by readers so that a waiting writer scans again
    DURVEvent writerAbortEvent;      // set by the engine to end a writer wait with no slot
    DURVEvent* moduleKillEvent;
    DURVList<Slot> slots DURV_GUARDED_BY(mutex);
    uint32_t reservedWord;
    int32_t outputSubsampling DURV_GUARDED_BY(mutex);
    int32_t subsamplingCountdown DURV_GUARDED_BY(mutex);
    uint32_t registeredReaders DURV_GUARDED_BY(mutex);
    uint32_t fifoReaders DURV_GUARDED_BY(mutex);     // types 0 to 2
    uint32_t blockingReaders DURV_GUARDED_BY(mutex); // type 1
    uint32_t latestReaders DURV_GUARDED_BY(mutex);   // type 2
    int32_t writerTimeout DURV_GUARDED_BY(mutex);    // microseconds, -1 without limit
    uint8_t readerBytes[MaxReaders] DURV_GUARDED_BY(mutex);
    void (*overflowCallback)(void*) DURV_GUARDED_BY(mutex);
    DURVOutput* output;

protected:
    // How a package's own writer departs from StartWriting's steps.
    struct OwnWriter {
        // Looks at the slots again every 10 ms while it waits, and throws -4 when its wait fails.
        bool rescanning = false;
        // When given: a slot that a woken reader will take is held for as long as this still
        // awaits the reader, and a writer that finds every slot held takes none: null, with
        // allHeld set and the overflow signalled, nothing reported.
        DURVWokenReaders* wokenReaders = nullptr;
        bool allHeld = false;
    };
    // StartWriting's work; own null for StartWriting's steps.
    SlotItem* TakeWriterSlot(DURVMutex* callerLock, OwnWriter* own) DURV_RELEASE(callerLock)
        DURV_EXCLUDES(mutex);
    // Before a package writer's publish: wokenReaders forgets every reader that is not woken
    // now (it has come for its slot, or waits again), so that the patience of the writer's next
    // look counts from the wake this publish makes, not from one the reader has answered.
    void ForgetReadersNotWoken(DURVWokenReaders& wokenReaders) DURV_EXCLUDES(mutex);

private:
    enum class ReaderKind { Unregistered, Fifo, Wait4Next, Sampling };

    static uint32_t Bit(int r) { return uint32_t{1} << r; }
    static bool IsReadable(SlotItem* item) { return (item->value.state & ~Reading) == 0; }
    ReaderKind KindOf(int r) const DURV_REQUIRES(mutex);
    // The newest readable slot, and the newest one FIFO reader r consumed.
    void FindForFifoReader(int r, SlotItem** newest, SlotItem** lastConsumed) const
        DURV_REQUIRES(mutex);
    // Whether FIFO reader r finds a slot it has not consumed.
    bool FifoReaderFinds(int r) const DURV_REQUIRES(mutex);
    // Whether reader r's wait is armed (r within 0..31).
    bool Armed(int r) const DURV_REQUIRES(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS;
    // The slot FIFO reader r's search takes now, or null; *lastConsumed is the newest readable
    // slot it consumed, or null.
    SlotItem* FifoReaderChoice(int r, SlotItem** lastConsumed) const DURV_REQUIRES(mutex);
    // The slot a read by reader r would take now, or null.
    SlotItem* ReaderChoice(int r) const DURV_REQUIRES(mutex);
    // Whether reader r's wait is armed and a publish has set its event since.
    bool Woken(int r) const DURV_REQUIRES(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS;
    // The slots that the woken readers the writer still awaits will take: their number, the
    // slots in kept.
    int SlotsKeptForWokenReaders(DURVWokenReaders& awaited, SlotItem** kept) const
        DURV_REQUIRES(mutex);
    // The slot FIFO reader r takes now (marked as taken), or null.
    SlotItem* TakeForFifoReader(int r) DURV_REQUIRES(mutex);
    // The newest readable slot, or null.
    SlotItem* NewestReadable() const DURV_REQUIRES(mutex);
    // Marks a slot consumed by FIFO reader r, waking a blocked writer when every blocking reader
    // has now consumed it.
    void MarkConsumed(SlotItem* item, int r) DURV_REQUIRES(mutex);
    static void Take(SlotItem* item, int r, bool consume);
    // Drops reader r's hold on item; its last holder makes it Published and, when every FIFO
    // reader consumed it after a FIFO reader's release, sets handshakeEvent.
    void Release(SlotItem* item, int r) DURV_REQUIRES(mutex);
    // The slot or the nothing-found outcome of a read by a registered reader.
    SlotItem* Search(int r, ReaderKind kind) DURV_REQUIRES(mutex);

    // readerCondition runs on `mutex` through its own pointer, an alias the analysis cannot
    // see. The four calls below say what the condition's operations do to `mutex`; the analysis
    // skips their bodies.
    // Arms reader r's wait (WaitX), which releases the mutex.
    void ArmReaderWait(int r, DURVEvent** ownEvent, DURVEvent** cutEvent)
        DURV_RELEASE(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Completes reader r's armed wait (AchieveWaitX); returns with the mutex held unless it
    // throws.
    void CompleteReaderWait(int r, int result) DURV_ACQUIRE(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Disarms reader r's armed wait (AbortWaitX); returns with the mutex held.
    void DisarmReaderWait(int r) DURV_ACQUIRE(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Wakes the readers whose wait is armed (Signal).
    void WakeReaders() DURV_REQUIRES(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS;
};

extern template class DURVFastIO<DURVIOEltImplementation>;

using DURVFastIOSlotItem = DURVListItem<DURVFastIOElt<DURVIOEltImplementation>>;

DURV_ASSERT_SIZE(DURVFastIOSlotItem, 160);
DURV_ASSERT_OFFSET(DURVFastIOSlotItem, value, 24)
DURV_ASSERT_OFFSET(DURVFastIOElt<DURVIOEltImplementation>, readingMask, 4)
DURV_ASSERT_OFFSET(DURVFastIOElt<DURVIOEltImplementation>, readMask, 8)
DURV_ASSERT_OFFSET(DURVFastIOElt<DURVIOEltImplementation>, element, 16)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, mutex, 8)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, readerCondition, 56)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, handshakeEvent, 64)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, writerWakeEvent, 208)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, writerAbortEvent, 352)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, moduleKillEvent, 496)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, slots, 504)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, reservedWord, 536)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, outputSubsampling, 540)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, subsamplingCountdown, 544)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, registeredReaders, 548)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, fifoReaders, 552)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, blockingReaders, 556)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, latestReaders, 560)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, writerTimeout, 564)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, readerBytes, 568)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, overflowCallback, 600)
DURV_ASSERT_OFFSET(DURVFastIO<DURVIOEltImplementation>, output, 608)
DURV_ASSERT_SIZE(DURVFastIO<DURVIOEltImplementation>, 616);

// The view of an output's FIFO that modules and the engine iterate, newest slot first. None of
// its operations takes the FIFO's mutex: a walk that may meet the writer holds it, and is
// thread-safe so.
class DURVIOMonitor {
public:
    // The element of the designated slot.
    virtual DURVIOElt* operator[](DURVListIterator handle) = 0;
    // The newest slot; null when there is none. A walk that may meet the writer holds the
    // FIFO's mutex.
    virtual DURVListIterator InitBegin() = 0;
    // Moves the handle one slot older; a null handle stays null.
    virtual void InitNext(DURVListIterator& handle) = 0;
    virtual ~DURVIOMonitor() = default;
};

// The one FIFO implementation: the FIFO with its monitor view.
class DURVIOMonitorImplementation : public DURVFastIO<DURVIOEltImplementation>,
                                    public DURVIOMonitor {
public:
    DURVIOMonitorImplementation(DURVEvent* moduleKillEvent, DURVOutput* output, int fifoSize,
                                int outputSubsampling);
    ~DURVIOMonitorImplementation() override = default;

    // A new FIFO, owned by the caller (the output).
    static DURVIOMonitorImplementation* CreateMonitor(DURVEvent* moduleKillEvent,
                                                      DURVOutput* output, int fifoSize,
                                                      int outputSubsampling);

    // Writer: StartWriting without a caller lock; the taken element's timestamp is set to 0.
    SlotItem* StartWriting();
    using DURVFastIO::StartWriting;
    // StartWriting() for the package's own writers (DURVModule::StartWriting). A reader's
    // release wakes a waiting writer only when every FIFO reader has consumed the slot released,
    // whichever copy of this code the reader runs, so a writer that waits for a blocking reader
    // beside a lagging FIFO reader would wait for good: this one looks again every 10 ms. A wait
    // that fails throws -4 instead of taking a slot that a reader may hold by then.
    SlotItem* StartWritingRescanning();
    // StartWritingRescanning for a package writer that drops its sample rather than take a slot
    // a reader needs. A slot that a reader woken by a publish will take counts as held while
    // wokenReaders still awaits that reader (about a second): a reader reading with the engine's
    // steps that finds its slot gone fails. When every slot is held (being read or written, or
    // kept so), no slot is taken: null with *allHeld set, the overflow signalled, nothing
    // reported. A FIFO without slots is refused as StartWriting refuses it; null with *allHeld
    // clear when the engine aborts the wait.
    SlotItem* StartWritingUnlessHeld(DURVWokenReaders& wokenReaders, bool* allHeld);
    using DURVFastIO::ForgetReadersNotWoken;

    DURVIOElt* operator[](DURVListIterator handle) override;
    DURVListIterator InitBegin() override DURV_REQUIRES(mutex);
    void InitNext(DURVListIterator& handle) override;

private:
    // The package writers' take: the slot's timestamp set to 0, as StartWriting() sets it.
    SlotItem* TakeOwnWritersSlot(OwnWriter& own);
};

// The FIFO, then the monitor view's table pointer at 616; no field of its own.
DURV_ASSERT_SIZE(DURVIOMonitorImplementation, 624);
