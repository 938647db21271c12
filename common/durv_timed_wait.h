// Timed waits on a POSIX condition: monotonic conditions, deadlines and the wait for a set state.
// Thread-safe: they touch only what they are given, under the given mutex.
#pragma once

#include <pthread.h>
#include <time.h>

namespace DURVPrivate {

// Creates `condition` on the monotonic clock. False when the system refused that clock: the
// condition then runs on its default clock.
bool InitMonotonicCondition(pthread_cond_t* condition);

// Absolute deadline on the monotonic clock `timeout` microseconds from now, normalised
// (nanoseconds in 0..999,999,999). A time-out too far to represent gives the farthest deadline;
// a negative one a deadline in the past.
timespec MonotonicDeadline(long timeout);

// Waits on `condition` (with `mutex`, which the caller does not hold) until `state` is true:
// timeout -1 without limit, else microseconds (0 or less: the state is only looked at, without
// sleeping). 0 when set, -3 when the time-out passed (also for a state found true at the very
// moment its deadline passed). Never changes the state.
int WaitForState(pthread_mutex_t* mutex, pthread_cond_t* condition, const bool& state,
                 long timeout);

} // namespace DURVPrivate
