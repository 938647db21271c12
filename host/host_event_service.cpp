// HostEventService: waiting-thread registration, multi-event waits and the trigger thread.
#include "host_event_service.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <functional>
#include <sched.h>

#include "durv_event.h"
#include "durv_timed_wait.h"
#include "durv_wait_results.h"
#include "host_clock.h"

using DURVPrivate::WaitFailure;
using DURVPrivate::WaitTimeout;

namespace {

class ScopedLock {
public:
    explicit ScopedLock(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~ScopedLock() { pthread_mutex_unlock(mutex_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

// Called with the event's mutex held. Waiters stand in address order in every event's array:
// DURVEvent::Set locks them in array order, so two Sets of events sharing waiters lock them in
// the same order and cannot deadlock each other.
void AddWaiter(DURVEvent* event, DURVPosixWaitingThread* waiter) {
    DURVArray<DURVPosixWaitingThread*>& waiters = event->waiters;
    int i = waiters.count;
    waiters(i) = waiter;
    for (; i > 0 && std::less<DURVPosixWaitingThread*>()(waiter, waiters[i - 1]); --i) {
        waiters[i] = waiters[i - 1];
    }
    waiters[i] = waiter;
}

// Called with the event's mutex held.
void RemoveWaiter(DURVEvent* event, DURVPosixWaitingThread* waiter) {
    DURVArray<DURVPosixWaitingThread*>& waiters = event->waiters;
    int i = 0;
    while (i < waiters.count && waiters[i] != waiter) {
        ++i;
    }
    if (i == waiters.count) {
        return;
    }
    for (; i + 1 < waiters.count; ++i) {
        waiters[i] = waiters[i + 1];
    }
    --waiters.count;
}

} // namespace

HostEventService::HostEventService(HostClock& clock) : clock_(clock) {
    pthread_mutex_init(&lock_, nullptr);
    DURVPrivate::InitMonotonicCondition(&changed_);
    pthread_mutex_init(&statsLock_, nullptr);
    DURVPrivate::InitMonotonicCondition(&statsChanged_);
    triggerThread_ = std::thread([this] { TriggerLoop(); });
    clock_.SetAdvanceListener([this] { AccurateTimeAdvanced(); });
}

HostEventService::~HostEventService() {
    clock_.SetAdvanceListener(nullptr);
    {
        ScopedLock lock(&lock_);
        stopping_ = true;
        pthread_cond_broadcast(&changed_);
    }
    triggerThread_.join();
    pthread_cond_destroy(&statsChanged_);
    pthread_mutex_destroy(&statsLock_);
    pthread_cond_destroy(&changed_);
    pthread_mutex_destroy(&lock_);
}

void HostEventService::SetTrigger(DURVEvent* event, long time) {
    ScopedLock lock(&lock_);
    auto found = std::find_if(triggers_.begin(), triggers_.end(),
                              [event](const Trigger& trigger) { return trigger.event == event; });
    if (found != triggers_.end()) {
        found->time = time;
    } else {
        triggers_.push_back({event, time});
    }
    pthread_mutex_lock(&event->mutex);
    event->triggerPending = true;
    pthread_mutex_unlock(&event->mutex);
    pthread_cond_broadcast(&changed_);
}

void HostEventService::ResetTrigger(DURVEvent* event) {
    ScopedLock lock(&lock_);
    triggers_.erase(
        std::remove_if(triggers_.begin(), triggers_.end(),
                       [event](const Trigger& trigger) { return trigger.event == event; }),
        triggers_.end());
    while (firing_ == event) {
        pthread_cond_wait(&changed_, &lock_);
    }
    pthread_mutex_lock(&event->mutex);
    event->triggerPending = false;
    pthread_mutex_unlock(&event->mutex);
    pthread_cond_broadcast(&changed_);
}

bool HostEventService::HasTrigger(const DURVEvent* event) const {
    return std::any_of(triggers_.begin(), triggers_.end(),
                       [event](const Trigger& trigger) { return trigger.event == event; });
}

int HostEventService::DueTrigger(long now, long* earliest) const {
    int due = -1;
    *earliest = LONG_MAX;
    for (size_t i = 0; i < triggers_.size(); ++i) {
        if (triggers_[i].time <= *earliest) {
            *earliest = triggers_[i].time;
            if (triggers_[i].time <= now) {
                due = static_cast<int>(i);
            }
        }
    }
    return due;
}

void HostEventService::TriggerLoop() {
    ScopedLock lock(&lock_);
    while (!stopping_) {
        // The epoch is read before the time: a move announced later is seen on the next pass.
        const long epoch = epoch_;
        const long now = clock_.AccurateTime();
        long earliest;
        const int due = DueTrigger(now, &earliest);
        if (due >= 0) {
            DURVEvent* event = triggers_[due].event;
            triggers_.erase(triggers_.begin() + due);
            firing_ = event;
            pthread_mutex_unlock(&lock_);
            event->Set();
            pthread_mutex_lock(&lock_);
            firing_ = nullptr;
            if (!HasTrigger(event)) {
                pthread_mutex_lock(&event->mutex);
                event->triggerPending = false;
                pthread_mutex_unlock(&event->mutex);
            }
            pthread_cond_broadcast(&changed_);
            continue;
        }
        if (processedEpoch_ != epoch) {
            processedEpoch_ = epoch;
            pthread_cond_broadcast(&changed_);
        }
        // A manual clock moves only through Advance, which wakes this thread.
        if (triggers_.empty() || clock_.IsManual()) {
            pthread_cond_wait(&changed_, &lock_);
            continue;
        }
        const timespec deadline = DURVPrivate::MonotonicDeadline(earliest - now);
        pthread_cond_timedwait(&changed_, &lock_, &deadline);
    }
}

void HostEventService::AccurateTimeAdvanced() {
    ScopedLock lock(&lock_);
    const long epoch = ++epoch_;
    pthread_cond_broadcast(&changed_);
    while (processedEpoch_ < epoch && !stopping_) {
        pthread_cond_wait(&changed_, &lock_);
    }
}

std::vector<long> HostEventService::TriggerTimes() const {
    ScopedLock lock(&lock_);
    std::vector<long> times;
    for (const Trigger& trigger : triggers_) {
        times.push_back(trigger.time);
    }
    return times;
}

void HostEventService::CountBlockedWait() {
    ScopedLock lock(&statsLock_);
    ++blockedWaits_;
    pthread_cond_broadcast(&statsChanged_);
}

long HostEventService::BlockedWaits() const {
    ScopedLock lock(&statsLock_);
    return blockedWaits_;
}

bool HostEventService::AwaitBlockedWaits(long count, long timeout) const {
    const timespec deadline = DURVPrivate::MonotonicDeadline(timeout);
    ScopedLock lock(&statsLock_);
    while (blockedWaits_ < count) {
        if (pthread_cond_timedwait(&statsChanged_, &statsLock_, &deadline) == ETIMEDOUT) {
            return blockedWaits_ >= count;
        }
    }
    return true;
}

int HostEventService::Wait(int n, DURVEvent** events, long timeout) {
    if (n <= 0 || events == nullptr || std::find(events, events + n, nullptr) != events + n) {
        return WaitFailure;
    }
    // One waiting thread per engine thread, registered only while that thread waits.
    static thread_local DURVPosixWaitingThread self;
    // Each event once, and for each list entry the index of its event there.
    std::vector<DURVEvent*> distinct;
    std::vector<int> place(n);
    for (int i = 0; i < n; ++i) {
        auto found = std::find(distinct.begin(), distinct.end(), events[i]);
        place[i] = static_cast<int>(found - distinct.begin());
        if (found == distinct.end()) {
            distinct.push_back(events[i]);
        }
    }
    std::vector<char> registered(distinct.size(), 0);
    std::vector<char> set(distinct.size(), 0);
    const bool limited = timeout != -1;
    const timespec deadline = DURVPrivate::MonotonicDeadline(limited ? std::max(timeout, 0L) : 0);

    // The waiter's mutex is held from the start of each sweep over the events until the
    // condition wait: a Set of a registered event needs it to write the state and broadcast, so
    // none falls between the sweep and the wait. The event mutexes are only tried while it is
    // held (a Set holds its event's mutex while it waits for ours); when one is busy, the sweep
    // lets go of everything and starts again, since a Set may have run meanwhile.
    pthread_mutex_lock(&self.mutex);
    bool blocked = false;
    bool timedOut = false;
    int result = -1;
    while (result == -1) {
        size_t swept = 0;
        while (swept < distinct.size() && pthread_mutex_trylock(&distinct[swept]->mutex) == 0) {
            DURVEvent* event = distinct[swept];
            if (!registered[swept]) {
                AddWaiter(event, &self);
                registered[swept] = 1;
            }
            set[swept] = event->state;
            pthread_mutex_unlock(&event->mutex);
            ++swept;
        }
        if (swept < distinct.size()) {
            pthread_mutex_unlock(&self.mutex);
            sched_yield();
            pthread_mutex_lock(&self.mutex);
            continue;
        }
        for (int i = 0; i < n && result == -1; ++i) {
            if (set[place[i]]) {
                result = i;
            }
        }
        if (result != -1) {
            break;
        }
        if (timedOut) {
            result = WaitTimeout;
            break;
        }
        if (!blocked && timeout != 0) {
            blocked = true;
            CountBlockedWait();
        }
        if (!limited) {
            pthread_cond_wait(&self.condition, &self.mutex);
        } else if (pthread_cond_timedwait(&self.condition, &self.mutex, &deadline) == ETIMEDOUT) {
            timedOut = true;
        }
    }
    pthread_mutex_unlock(&self.mutex);
    for (size_t k = 0; k < distinct.size(); ++k) {
        if (registered[k]) {
            ScopedLock lock(&distinct[k]->mutex);
            RemoveWaiter(distinct[k], &self);
        }
    }
    return result;
}
