// DURVEvent and DURVPosixWaitingThread: setting, resetting, waiting and time triggers.
#include "durv_event.h"

#include <cstddef>
#include <unistd.h>

#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_libc.h"
#include "durv_report.h"
#include "durv_thread.h"
#include "durv_time_arithmetic.h"
#include "durv_timed_wait.h"

// The engine reads and writes these fields at fixed places. The types are not standard-layout
// (the waiter array has a virtual destructor), for which offsetof is conditionally supported:
// GCC and Clang support it and warn.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(DURVPosixWaitingThread, condition) == 40, "waiting-thread layout");
// These asserts turn any change of field order, field size or a new member ahead of these fields
// into a build error, instead of a mismatch with the engine's compiled code.
static_assert(offsetof(DURVEvent, condition) == 40, "event layout");
static_assert(offsetof(DURVEvent, state) == 88, "event layout");
static_assert(offsetof(DURVEvent, waiters) == 96, "event layout");
static_assert(offsetof(DURVEvent, triggerPending) == 136, "event layout");
#pragma GCC diagnostic pop

namespace {

// Creates a condition on the monotonic clock; when the system refuses that clock, reports
// `failure` and goes on with the default clock.
void InitCondition(pthread_cond_t* condition, const char* failure) {
    if (!DURVPrivate::InitMonotonicCondition(condition)) {
        DURV::ReportError(failure, 0);
    }
}

// This dereferences `kernel` without testing it. The destructor, SetTrigger and ResetTrigger test
// `kernel` themselves before calling this, but Wait(n, events, timeout) does not.
EngineEventService* EventService() {
    return DURVPrivate::kernel->GetEventService();
}

} // namespace

DURVPosixWaitingThread::DURVPosixWaitingThread() {
    pthread_mutex_init(&mutex, nullptr);
    InitCondition(&condition, "Could not initialize waiting thread with monotonic clock. "
                              "Please contact the Durvak technical support team.");
}

DURVPosixWaitingThread::~DURVPosixWaitingThread() {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

// The name argument is unused. The event starts in `initialState` with no trigger pending.
DURVEvent::DURVEvent(bool initialState, const char*) : state(initialState), triggerPending(false) {
    pthread_mutex_init(&mutex, nullptr);
    InitCondition(&condition, "Could not initialize event with monotonic clock. Please "
                              "contact the Durvak technical support team.");
}

DURVEvent::~DURVEvent() {
    // The flag is copied under the lock and the lock is dropped before calling the engine. Once
    // ResetTrigger returns, no further Set comes from the engine, so the mutex and condition can
    // be destroyed after it. With no bound kernel, no cancellation is made.
    pthread_mutex_lock(&mutex);
    bool pending = triggerPending;
    pthread_mutex_unlock(&mutex);
    if (pending && DURVPrivate::kernel != nullptr) {
        EventService()->ResetTrigger(this);
    }
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

void DURVEvent::Set() {
    pthread_mutex_lock(&mutex);
    // Only a false-to-true change wakes anyone. Setting an already set event broadcasts nothing.
    if (!state) {
        const int mask = waiters.capacity - 1;
        // Every registered waiter's mutex is held while `state` changes, so a waiter that tests
        // the state under its own mutex cannot miss the broadcast. The ring index `(start + i) &
        // mask` needs a power-of-two capacity. For example, capacity 8, start 6 and count 3 visit
        // slots 6, 7 and 0.
        for (int i = 0; i < waiters.count; ++i) {
            pthread_mutex_lock(&waiters.data[(waiters.start + i) & mask]->mutex);
        }
        state = true;
        pthread_cond_broadcast(&condition);
        for (int i = 0; i < waiters.count; ++i) {
            DURVPosixWaitingThread* waiter = waiters.data[(waiters.start + i) & mask];
            pthread_cond_broadcast(&waiter->condition);
            pthread_mutex_unlock(&waiter->mutex);
        }
    }
    pthread_mutex_unlock(&mutex);
}

// Reset only clears the state. Nobody is woken, and a pending trigger stays armed.
void DURVEvent::Reset() {
    pthread_mutex_lock(&mutex);
    state = false;
    pthread_mutex_unlock(&mutex);
}

int DURVEvent::Wait(long timeout) {
    return DURVPrivate::WaitForState(&mutex, &condition, state, timeout);
}

// A multi-event wait goes through the engine's service, not through this event's own condition.
int DURVEvent::Wait(int n, DURVEvent** events, long timeout) {
    return EventService()->Wait(n, events, timeout);
}

// MsgWait behaves exactly as Wait.
int DURVEvent::MsgWait(int n, DURVEvent** events, long timeout) {
    return Wait(n, events, timeout);
}

bool DURVEvent::SetTrigger(long delay) {
    // The event is cleared first, so it becomes set only when the trigger fires.
    Reset();
    if (DURVPrivate::kernel != nullptr) {
        const long now = DURV::GetSystemAccurateTiming();
        // The deadline is `now + delay`, saturated so that a very large delay cannot wrap into the
        // past. The result is true even with no bound kernel, when no trigger was armed.
        EventService()->SetTrigger(this, DURVPrivate::AddSaturated(now, delay));
    }
    return true;
}

void DURVEvent::ResetTrigger() {
    if (DURVPrivate::kernel != nullptr) {
        EventService()->ResetTrigger(this);
    }
}

namespace DURV {

long CurrentPID() {
    return getpid();
}

long CurrentTID() {
    return GetCurrentKernelThreadId();
}

// The copy is finished before the event is set, so a thread waiting on the event sees the whole
// copy. A null event means a plain copy.
void* Memcpy(void* dst, const void* src, long n, DURVEvent* event) {
    void* result = Memcpy(dst, src, n);
    if (event != nullptr) {
        event->Set();
    }
    return result;
}

} // namespace DURV
