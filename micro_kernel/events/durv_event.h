// DURVEvent, the SDK's manual-reset event shared with the engine, and the engine's waiting threads.
#pragma once

#include <pthread.h>

#include "durv_array.h"
#include "durv_layout.h"

// The wake-up point of one engine thread inside a multi-event wait. The engine's event service
// creates one per waiting thread and puts it into the waiter array of every event it waits on;
// DURVEvent::Set broadcasts its condition. Layout shared with the engine. Thread-safe under its
// mutex: its own thread waits, any thread that sets an event signals.
class DURVPosixWaitingThread {
public:
    DURVPosixWaitingThread();
    ~DURVPosixWaitingThread();
    DURVPosixWaitingThread(const DURVPosixWaitingThread&) = delete;
    DURVPosixWaitingThread& operator=(const DURVPosixWaitingThread&) = delete;

    pthread_mutex_t mutex;
    // On the monotonic clock.
    pthread_cond_t condition;
};

// Manual-reset event on the monotonic clock. A single wait is served locally; waits on several
// events and time triggers go through the engine's event service, which registers its waiting
// threads in `waiters` and raises `triggerPending`. Thread-safe.
// Lock order: the event's mutex, then the mutex of each registered waiter in array order; an
// engine thread never blocks on an event's mutex while it holds a waiter's mutex.
class DURVEvent {
public:
    // The name is not kept.
    DURVEvent(bool initialState, const char* name);
    // Cancels a pending trigger with the event service first.
    ~DURVEvent();
    DURVEvent(const DURVEvent&) = delete;
    DURVEvent& operator=(const DURVEvent&) = delete;

    // Sets the event and wakes every single waiter and every registered waiting thread; setting a
    // set event does nothing.
    void Set();
    void Reset();
    // Waits for this event alone: timeout in microseconds, -1 without limit. 0 when set, -3 when
    // the time-out passed (also for an event found set at the moment its deadline passed).
    int Wait(long timeout);
    // Waits for any of n events through the engine's event service: the index of a set event, or
    // -3 on time-out. Needs a bound engine.
    static int Wait(int n, DURVEvent** events, long timeout);
    // The same as Wait: there is no window-message queue here.
    static int MsgWait(int n, DURVEvent** events, long timeout);
    bool MsgInQueue() const { return false; }
    // Clears the event and asks the event service to set it after `delay` microseconds of
    // accurate time (nothing is asked when no engine is bound). Always true.
    bool SetTrigger(long delay);
    // Cancels the event's trigger with the event service, when an engine is bound.
    void ResetTrigger();

    // Fields shared with the engine, in this order.
    pthread_mutex_t mutex;
    // On the monotonic clock.
    pthread_cond_t condition;
    // True while set; guarded by mutex.
    bool state;
    // Waiting threads of the engine's multi-event waits; written by the event service under
    // mutex.
    DURVArray<DURVPosixWaitingThread*> waiters;
    // Raised by the event service while a trigger of this event is pending; guarded by mutex.
    bool triggerPending;
};

DURV_ASSERT_SIZE(DURVPosixWaitingThread, 88);
DURV_ASSERT_OFFSET(DURVPosixWaitingThread, condition, 40)
DURV_ASSERT_SIZE(DURVEvent, 144);
DURV_ASSERT_OFFSET(DURVEvent, condition, 40)
DURV_ASSERT_OFFSET(DURVEvent, state, 88)
DURV_ASSERT_OFFSET(DURVEvent, waiters, 96)
DURV_ASSERT_OFFSET(DURVEvent, triggerPending, 136)

// Thread-safe.
namespace DURV {

long CurrentPID();
// The kernel's id of the calling thread.
long CurrentTID();
// Copies n bytes, then sets the event when one is given; returns dst.
void* Memcpy(void* dst, const void* src, long n, DURVEvent* event);

} // namespace DURV
