// DURVCondition: pool handling and the five implementations its constructor installs.
#include "durv_condition.h"

#include "durv_mutex.h"
#include "durv_wait_results.h"

using DURVPrivate::ModuleDeath;
using DURVPrivate::WaitFailure;
using DURVPrivate::WaitTimeout;

namespace {

// InsertBefore needs an existing first item, so an empty list takes the item through Append
// instead; either way the item ends up first.
void PushFront(DURVBasicList& list, DURVBasicListItem* item) {
    if (list.first != nullptr) {
        list.InsertBefore(list.first, item);
    } else {
        list.Append(item);
    }
}

} // namespace

DURVCondition::DURVCondition(DURVMutex* outsideMutex, DURVEvent* abort, long waitTimeout)
    : mutex(outsideMutex), abortEvent(abort), timeout(waitTimeout),
      waitEntry(&DURVCondition::InternalWait), waitXEntry(&DURVCondition::InternalWaitX),
      achieveWaitXEntry(&DURVCondition::InternalAchieveWaitX),
      signalEntry(&DURVCondition::InternalSignal), abortEntry(&DURVCondition::InternalAbort) {}

// Available entries sit at the back, so the last entry is available exactly when any entry is. It
// is reused and moved to the front with the busy ones; otherwise a new entry is allocated. Busy
// entries are never handed out twice.
DURVCondition::PoolItem* DURVCondition::TakeEntry() {
    PoolItem* item = pool.Last();
    if (item != nullptr && item->value.available) {
        // A single item is already both first and last, so it stays where it is.
        if (pool.count > 1) {
            pool.Unlink(item);
            PushFront(pool, item);
        }
        // Clears a Set left over from a signal to the entry's previous waiter, which would
        // otherwise end this wait at once.
        item->value.event.Reset();
    } else {
        item = new PoolItem();
        PushFront(pool, item);
    }
    item->value.available = false;
    return item;
}

// Moving the entry to the back keeps TakeEntry's check of the last entry valid.
void DURVCondition::FreeEntry(PoolItem* item) {
    item->value.available = true;
    if (pool.count > 1) {
        pool.Unlink(item);
        pool.Append(item);
    }
}

void DURVCondition::InternalWait() {
    PoolItem* item = TakeEntry();
    DURVEvent* events[2] = {&item->value.event, abortEvent};
    // Releasing the mutex before blocking lets signallers take it. The wait ends on result 0 (this
    // entry's event) or result 1 (the abort event).
    DURVPrivate::ReleaseOfItsKind(*mutex);
    const int result = DURVEvent::Wait(2, events, timeout);
    // The pool is guarded by the mutex, so it is retaken before the entry is freed.
    DURVPrivate::LockOfItsKind(*mutex);
    FreeEntry(item);
    if (result == 0) {
        return;
    }
    // The mutex is released before every throw, so a caller that catches holds nothing.
    DURVPrivate::ReleaseOfItsKind(*mutex);
    switch (result) {
    case 1:
        throw ModuleDeath;
    case WaitTimeout:
        throw WaitTimeout;
    default:
        throw WaitFailure;
    }
}

void* DURVCondition::InternalWaitX(DURVEvent** event) {
    PoolItem* item = TakeEntry();
    DURVPrivate::ReleaseOfItsKind(*mutex);
    *event = &item->value.event;
    return item;
}

void DURVCondition::InternalAchieveWaitX(void* handle) {
    DURVPrivate::LockOfItsKind(*mutex);
    FreeEntry(static_cast<PoolItem*>(handle));
}

// Busy entries sit at the front, so the walk stops at the first available one. Entries stay busy
// until their waiters free them.
void DURVCondition::InternalSignal() {
    for (PoolItem* item = pool.First(); item != nullptr && !item->value.available;
         item = item->Next()) {
        item->value.event.Set();
    }
}

void DURVCondition::InternalAbort() {
    abortEvent->Set();
}
