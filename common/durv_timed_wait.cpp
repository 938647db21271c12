// Timed waits on a POSIX condition: the single-event wait shared by the SDK's events.
#include "durv_timed_wait.h"

#include <cerrno>

#include "durv_time_arithmetic.h"
#include "durv_wait_results.h"

namespace DURVPrivate {

bool InitMonotonicCondition(pthread_cond_t* condition) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    const bool monotonic = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) != EINVAL;
    pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
    return monotonic;
}

timespec MonotonicDeadline(long timeout) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec = AddSaturated(deadline.tv_sec, timeout / MicrosecondsPerSecond);
    deadline.tv_nsec += timeout % MicrosecondsPerSecond * NanosecondsPerMicrosecond;
    if (deadline.tv_nsec >= NanosecondsPerSecond) {
        deadline.tv_nsec -= NanosecondsPerSecond;
        deadline.tv_sec = AddSaturated(deadline.tv_sec, 1);
    } else if (deadline.tv_nsec < 0) {
        deadline.tv_nsec += NanosecondsPerSecond;
        deadline.tv_sec -= 1;
    }
    return deadline;
}

int WaitForState(pthread_mutex_t* mutex, pthread_cond_t* condition, const bool& state,
                 long timeout) {
    if (timeout == -1) {
        pthread_mutex_lock(mutex);
        while (!state) {
            pthread_cond_wait(condition, mutex);
        }
        pthread_mutex_unlock(mutex);
        return 0;
    }
    if (timeout <= 0) {
        // A deadline already reached only asks for the state: a timed wait on the condition
        // would still put the thread to sleep until its timer fires, and then wait for a
        // processor.
        pthread_mutex_lock(mutex);
        const int result = state ? 0 : WaitTimeout;
        pthread_mutex_unlock(mutex);
        return result;
    }
    const timespec deadline = MonotonicDeadline(timeout);
    pthread_mutex_lock(mutex);
    int result = 0;
    while (!state) {
        // ETIMEDOUT, or a deadline the system refuses: either way the wait is over.
        if (pthread_cond_timedwait(condition, mutex, &deadline) != 0) {
            result = WaitTimeout;
            break;
        }
    }
    pthread_mutex_unlock(mutex);
    return result;
}

} // namespace DURVPrivate
