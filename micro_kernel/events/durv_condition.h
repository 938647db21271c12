// DURVCondition: a condition variable made of events, with an outside mutex and an abort event.
#pragma once

#include "durv_event.h"
#include "durv_layout.h"
#include "durv_list.h"
#include "durv_mutex.h"

// Each waiter waits on an event of its own, taken from a pool, together with the abort event; a
// signal sets the events of all current waiters. Callers hold the outside mutex around their
// checks, as with a POSIX condition. The engine's time-state condition is one, constructed by the
// engine: the public operations call the dispatch entries the constructor installed, so callers
// run the constructor's implementations. Layout shared with the engine. Thread-safe: any thread
// may wait or signal, holding the outside mutex as each operation says; Abort needs no lock.
// The pool is touched only under the outside mutex.
class DURVCondition {
public:
    // A pool entry; the address of its list item is the handle of WaitX / AchieveWaitX.
    struct DURVEventInPool {
        DURVEventInPool() : event(false, nullptr), available(true) {}
        DURVEvent event;
        bool available;
    };
    using PoolItem = DURVListItem<DURVEventInPool>;

    // mutex and abortEvent are borrowed for the condition's lifetime; timeout (microseconds, -1
    // without limit) bounds every Wait.
    DURVCondition(DURVMutex* mutex, DURVEvent* abortEvent, long timeout);
    ~DURVCondition() = default;
    DURVCondition(const DURVCondition&) = delete;
    DURVCondition& operator=(const DURVCondition&) = delete;

    // Called with the mutex held; returns signalled with the mutex held. Throws int 0xDEAD when
    // the abort event ended the wait, -3 when the time-out passed, -4 when the wait failed
    // otherwise; the mutex is released before each throw.
    // Wait, WaitX, AchieveWaitX and Signal call the entries the constructor installed, which the
    // analysis cannot follow: it skips their bodies and checks the implementations instead.
    void Wait() DURV_REQUIRES(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS { (this->*waitEntry)(); }
    // Called with the mutex held: arms a wait without waiting. Hands out the entry's event
    // through `event`, releases the mutex and returns the handle that AchieveWaitX takes back.
    // The caller waits on the event with events of its own, then must call AchieveWaitX.
    void* WaitX(DURVEvent** event) DURV_RELEASE(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS {
        return (this->*waitXEntry)(event);
    }
    // Retakes the mutex and frees the entry; returns with the mutex held.
    void AchieveWaitX(void* handle) DURV_ACQUIRE(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS {
        (this->*achieveWaitXEntry)(handle);
    }
    // Called with the mutex held: sets the event of every current waiter.
    void Signal() DURV_REQUIRES(mutex) DURV_NO_THREAD_SAFETY_ANALYSIS { (this->*signalEntry)(); }
    // Sets the abort event: every Wait ends with 0xDEAD until someone resets it.
    void Abort() { (this->*abortEntry)(); }

    // Fields shared with the engine, in this order.
    DURVMutex* mutex;
    DURVEvent* abortEvent;
    // Busy entries at the front, available ones at the back.
    DURVList<DURVEventInPool> pool DURV_GUARDED_BY(mutex);
    long timeout;
    void (DURVCondition::*waitEntry)();
    void* (DURVCondition::*waitXEntry)(DURVEvent**);
    void (DURVCondition::*achieveWaitXEntry)(void*);
    void (DURVCondition::*signalEntry)();
    void (DURVCondition::*abortEntry)();

private:
    void InternalWait() DURV_REQUIRES(mutex);
    void* InternalWaitX(DURVEvent** event) DURV_RELEASE(mutex);
    void InternalAchieveWaitX(void* handle) DURV_ACQUIRE(mutex);
    void InternalSignal() DURV_REQUIRES(mutex);
    void InternalAbort();

    PoolItem* TakeEntry() DURV_REQUIRES(mutex);
    void FreeEntry(PoolItem* item) DURV_REQUIRES(mutex);
};

DURV_ASSERT_SIZE(DURVCondition, 136);
DURV_ASSERT_OFFSET(DURVCondition, abortEvent, 8)
DURV_ASSERT_OFFSET(DURVCondition, pool, 16)
DURV_ASSERT_OFFSET(DURVCondition, timeout, 48)
DURV_ASSERT_OFFSET(DURVCondition, waitEntry, 56)
DURV_ASSERT_OFFSET(DURVCondition, waitXEntry, 72)
DURV_ASSERT_OFFSET(DURVCondition, achieveWaitXEntry, 88)
DURV_ASSERT_OFFSET(DURVCondition, signalEntry, 104)
DURV_ASSERT_OFFSET(DURVCondition, abortEntry, 120)
