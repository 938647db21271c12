// DURVEvent and DURVPosixWaitingThread: setting, resetting, waiting and time triggers.
#include "durv_event.h"

#include <unistd.h>

#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_libc.h"
#include "durv_report.h"
#include "durv_thread.h"
#include "durv_time_arithmetic.h"
#include "durv_timed_wait.h"

namespace {

// Creates a condition on the monotonic clock; when the system refuses that clock, reports
// `failure` and goes on with the default clock.
void InitCondition(pthread_cond_t* condition, const char* failure) {
    // On refusal the failure is only reported; the condition still works, but on the default
    // clock.
    if (!DURVPrivate::InitMonotonicCondition(condition)) {
        DURV::ReportError(failure, 0);
    }
}

// Dereferences the bound kernel without a check; the multi-event Wait relies on an engine being
// bound.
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

DURVEvent::DURVEvent(bool initialState, const char*) : state(initialState), triggerPending(false) {
    pthread_mutex_init(&mutex, nullptr);
    InitCondition(&condition, "Could not initialize event with monotonic clock. Please "
                              "contact the Durvak technical support team.");
}

DURVEvent::~DURVEvent() {
    // triggerPending is read under the mutex because the event service writes it. A pending
    // trigger is cancelled so the service never sets a destroyed event.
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
    // An already set event is left alone: no broadcast and no waiter locks.
    if (!state) {
        // Waiter mutexes are taken in array order while the event's mutex is held, as the header's
        // lock order requires. Each waiting thread is held at its own mutex while state flips and
        // its condition is broadcast.
        for (int i = 0; i < waiters.count; ++i) {
            pthread_mutex_lock(&waiters[i]->mutex);
        }
        state = true;
        pthread_cond_broadcast(&condition);
        for (int i = 0; i < waiters.count; ++i) {
            pthread_cond_broadcast(&waiters[i]->condition);
            pthread_mutex_unlock(&waiters[i]->mutex);
        }
    }
    pthread_mutex_unlock(&mutex);
}

void DURVEvent::Reset() {
    pthread_mutex_lock(&mutex);
    // Reset wakes no one; it only clears the state.
    state = false;
    pthread_mutex_unlock(&mutex);
}

int DURVEvent::Wait(long timeout) {
    return DURVPrivate::WaitForState(&mutex, &condition, state, timeout);
}

int DURVEvent::Wait(int n, DURVEvent** events, long timeout) {
    return EventService()->Wait(n, events, timeout);
}

int DURVEvent::MsgWait(int n, DURVEvent** events, long timeout) {
    return Wait(n, events, timeout);
}

bool DURVEvent::SetTrigger(long delay) {
    // The event is cleared first, so an earlier Set cannot satisfy a wait meant for the trigger.
    // Without an engine the event stays cleared and the call still returns true.
    Reset();
    if (DURVPrivate::kernel != nullptr) {
        const long now = DURV::GetSystemAccurateTiming();
        // The deadline is an absolute accurate time: now plus delay, added through AddSaturated.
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

// The event is set only after the copy, so whoever waits on it sees all n bytes in place.
void* Memcpy(void* dst, const void* src, long n, DURVEvent* event) {
    void* result = Memcpy(dst, src, n);
    if (event != nullptr) {
        event->Set();
    }
    return result;
}

} // namespace DURV
