// Local manual-reset event that needs no engine.
#include "durv_event_basic.h"

#include <ctime>

namespace {

constexpr int kWaitTimeout = -3;
constexpr long kMicrosecondsPerSecond = 1000000;
constexpr long kNanosecondsPerSecond = 1000000000;
constexpr long kNanosecondsPerMicrosecond = 1000;

// Monotonic deadline timeout microseconds from now, with nanoseconds in 0..999,999,999.
timespec DeadlineAfter(long timeout) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout / kMicrosecondsPerSecond;
    deadline.tv_nsec += (timeout % kMicrosecondsPerSecond) * kNanosecondsPerMicrosecond;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    } else if (deadline.tv_nsec < 0) {
        deadline.tv_sec -= 1;
        deadline.tv_nsec += kNanosecondsPerSecond;
    }
    return deadline;
}

} // namespace

DURVEventBasic::DURVEventBasic(bool initialState, const char* /*name*/) : m_state(initialState) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

DURVEventBasic::~DURVEventBasic() {
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void DURVEventBasic::Set() {
    pthread_mutex_lock(&m_mutex);
    if (!m_state) {
        m_state = true;
        pthread_cond_broadcast(&m_condition);
    }
    pthread_mutex_unlock(&m_mutex);
}

void DURVEventBasic::Reset() {
    pthread_mutex_lock(&m_mutex);
    m_state = false;
    pthread_mutex_unlock(&m_mutex);
}

int DURVEventBasic::Wait(long timeout) {
    if (timeout == -1) {
        pthread_mutex_lock(&m_mutex);
        while (!m_state)
            pthread_cond_wait(&m_condition, &m_mutex);
        pthread_mutex_unlock(&m_mutex);
        return 0;
    }
    const timespec deadline = DeadlineAfter(timeout);
    pthread_mutex_lock(&m_mutex);
    int result = 0;
    while (!m_state) {
        // ETIMEDOUT, or a deadline the system refuses: either way the wait is over. An event
        // found set at the very moment the deadline passed still counts as timed out.
        if (pthread_cond_timedwait(&m_condition, &m_mutex, &deadline) != 0) {
            result = kWaitTimeout;
            break;
        }
    }
    pthread_mutex_unlock(&m_mutex);
    return result;
}
