// DURVCondition2: the wake-up condition of the readers of one output FIFO.
#pragma once

#include <cstdint>

#include "durv_layout.h"
#include "durv_mutex.h"

class DURVEvent;

// Lets up to 32 readers of one FIFO sleep, each on an event of its own, until the writer
// publishes. It has no lock of its own: every operation runs under the FIFO's mutex, which the
// caller holds (Wait, WaitX, Signal, Subscribe) or which the operation takes (AchieveWaitX,
// AbortWaitX). A reader arms its wait under that mutex, so a publish between its search and its
// sleep still sets its event. Reader indexes outside 0..31 are ignored. Layout shared with the
// engine, which subscribes reader indexes directly. Thread-safe under the FIFO's mutex: reader
// r's waits come from reader r's thread, Signal from the writer's, CutConnection from any.
class DURVCondition2 {
public:
    static constexpr int MaxReaders = 32;

    // mutex and cutEvent are borrowed; timeout (microseconds, -1 without limit) bounds Wait.
    DURVCondition2(DURVMutex* mutex, DURVEvent* cutEvent, int timeout);
    // Frees the events of the subscribed entries.
    virtual ~DURVCondition2();
    DURVCondition2(DURVCondition2 const&) = delete;
    DURVCondition2& operator=(DURVCondition2 const&) = delete;

    // Adds an entry at index count with a clear event and returns its index; -1 when all 32
    // entries exist.
    int Subscribe() DURV_REQUIRES(mutex);
    // Gives entry r a clear event and no armed wait, creating the entries up to r when needed
    // (the ones skipped get no event).
    void Subscribe(int r) DURV_REQUIRES(mutex);

    // Blocking wait of reader r: entered and left with the mutex held. Throws 0xDEAD when the
    // cut event ended the wait, -3 on time-out, -4 otherwise, each after releasing the mutex.
    void Wait(int r) DURV_REQUIRES(mutex);
    // Arms the wait of reader r (entered with the mutex held): resets its event, hands out that
    // event and the cut event, marks it waiting and releases the mutex. The caller waits on the
    // two events with its own, then calls AchieveWaitX or AbortWaitX. An entry without an event
    // (not subscribed) is left unarmed, as such an entry never waits, and hands out a null event.
    void WaitX(int r, DURVEvent** ownEvent, DURVEvent** cut) DURV_RELEASE(mutex);
    // Completes an armed wait: retakes the mutex; result 0 (own event) returns with it held;
    // 1 (cut event) releases it and throws 0xDEAD; any other result releases it and throws -4.
    void AchieveWaitX(int r, int result) DURV_ACQUIRE(mutex);
    // Abandons an armed wait: retakes the mutex and returns with it held.
    void AbortWaitX(int r) DURV_ACQUIRE(mutex);
    // Sets the event of every reader with an armed wait (mutex held).
    void Signal() DURV_REQUIRES(mutex);
    // Sets the cut event.
    void CutConnection();

    // Fields shared with the engine, in this order.
    DURVMutex* mutex;
    DURVEvent* cutEvent;
    DURVEvent* events[MaxReaders] DURV_GUARDED_BY(mutex);
    uint8_t waiting[MaxReaders] DURV_GUARDED_BY(mutex);
    int32_t count DURV_GUARDED_BY(mutex);
    int32_t timeout;

private:
    static bool IsIndex(int r) { return r >= 0 && r < MaxReaders; }
};

DURV_ASSERT_SIZE(DURVCondition2, 320);
DURV_ASSERT_OFFSET(DURVCondition2, mutex, 8)
DURV_ASSERT_OFFSET(DURVCondition2, cutEvent, 16)
DURV_ASSERT_OFFSET(DURVCondition2, events, 24)
DURV_ASSERT_OFFSET(DURVCondition2, waiting, 280)
DURV_ASSERT_OFFSET(DURVCondition2, count, 312)
DURV_ASSERT_OFFSET(DURVCondition2, timeout, 316)
