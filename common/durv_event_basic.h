// Local manual-reset event that needs no engine.
#pragma once

#include <pthread.h>

// A manual-reset event on the monotonic clock: once set, every wait returns 0 until Reset.
// Set, Reset and Wait may be called from any thread. Thread-safe.
class DURVEventBasic {
public:
    // The name is for the caller's reading only; it is not kept.
    DURVEventBasic(bool initialState, const char* name);
    ~DURVEventBasic();
    DURVEventBasic(const DURVEventBasic&) = delete;
    DURVEventBasic& operator=(const DURVEventBasic&) = delete;

    // Sets the event and wakes every waiter; setting a set event does nothing.
    void Set();
    // Clears the event.
    void Reset();
    // Waits until the event is set. timeout: -1 waits without limit, otherwise microseconds
    // (0 only tests the state; other negative values are deadlines in the past).
    // Returns 0 when the event is set, -3 when the time-out passed first.
    int Wait(long timeout);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition; // on CLOCK_MONOTONIC
    bool m_state;               // guarded by m_mutex
};
