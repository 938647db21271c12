// DURVCondition2: arming, completing and signalling reader waits under the FIFO's mutex.
#include "durv_condition2.h"

#include "durv_event.h"
#include "durv_mutex.h"
#include "durv_wait_results.h"

DURVCondition2::DURVCondition2(DURVMutex* conditionMutex, DURVEvent* cut, int waitTimeout)
    : mutex(conditionMutex), cutEvent(cut), events{}, waiting{}, count(0), timeout(waitTimeout) {}

// Entries below count that Subscribe(r) skipped hold null, and deleting null does nothing.
DURVCondition2::~DURVCondition2() {
    for (int r = 0; r < count; ++r) {
        delete events[r];
    }
}

int DURVCondition2::Subscribe() {
    if (count >= MaxReaders) {
        return -1;
    }
    // Subscribe(count) raises count by one, so count - 1 is the new index: with count 3, entry 3
    // is made and 3 is returned.
    Subscribe(count);
    return count - 1;
}

void DURVCondition2::Subscribe(int r) {
    if (!IsIndex(r)) {
        return;
    }
    if (r >= count) {
        count = r + 1;
    }
    if (events[r]) {
        events[r]->Reset();
    } else {
        events[r] = new DURVEvent(false, nullptr);
    }
    waiting[r] = 0;
}

void DURVCondition2::Wait(int r) {
    // A failing exit releases the mutex before throwing, as the later failures do, so the caller
    // never unwinds holding it.
    if (!IsIndex(r) || r >= count || !events[r]) {
        DURVPrivate::ReleaseOfItsKind(*mutex);
        throw DURVPrivate::WaitFailure;
    }
    // Resetting and arming under the mutex means that a Signal after the release below sets this
    // event, and the wait then returns at once instead of missing the publish.
    events[r]->Reset();
    waiting[r] = 1;
    DURVEvent* waitList[2] = {events[r], cutEvent};
    DURVPrivate::ReleaseOfItsKind(*mutex);
    // Result 0 is this entry's event and 1 the cut event, in waitList order.
    const int result = DURVEvent::Wait(2, waitList, timeout);
    DURVPrivate::LockOfItsKind(*mutex);
    if (result == 0) {
        waiting[r] = 0;
        return;
    }
    DURVPrivate::ReleaseOfItsKind(*mutex);
    if (result == 1) {
        throw DURVPrivate::ModuleDeath;
    }
    throw result == DURVPrivate::WaitTimeout ? DURVPrivate::WaitTimeout : DURVPrivate::WaitFailure;
}

void DURVCondition2::WaitX(int r, DURVEvent** ownEvent, DURVEvent** cut) {
    // An index at or beyond count hands out a null event and arms nothing, and so does a skipped
    // entry.
    DURVEvent* own = IsIndex(r) && r < count ? events[r] : nullptr;
    if (own) {
        own->Reset();
        waiting[r] = 1;
    }
    *ownEvent = own;
    *cut = cutEvent;
    DURVPrivate::ReleaseOfItsKind(*mutex);
}

void DURVCondition2::AchieveWaitX(int r, int result) {
    DURVPrivate::LockOfItsKind(*mutex);
    if (result == 0) {
        if (IsIndex(r)) {
            waiting[r] = 0;
        }
        return;
    }
    DURVPrivate::ReleaseOfItsKind(*mutex);
    throw result == 1 ? DURVPrivate::ModuleDeath : DURVPrivate::WaitFailure;
}

void DURVCondition2::AbortWaitX(int r) {
    DURVPrivate::LockOfItsKind(*mutex);
    if (IsIndex(r)) {
        waiting[r] = 0;
    }
}

// Signal never resets an event; the waiter resets its own when it next arms.
void DURVCondition2::Signal() {
    for (int r = 0; r < count; ++r) {
        if (waiting[r] && events[r]) {
            events[r]->Set();
        }
    }
}

void DURVCondition2::CutConnection() {
    cutEvent->Set();
}
