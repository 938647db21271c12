// Local manual-reset event that needs no engine.
#include "durv_event_basic.h"

#include "durv_timed_wait.h"

DURVEventBasic::DURVEventBasic(bool initialState, const char* /*name*/) : m_state(initialState) {
    pthread_mutex_init(&m_mutex, nullptr);
    // The condition measures time-outs on the monotonic clock, so changes to the wall clock do not
    // stretch or cut a timed Wait.
    DURVPrivate::InitMonotonicCondition(&m_condition);
}

DURVEventBasic::~DURVEventBasic() {
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void DURVEventBasic::Set() {
    pthread_mutex_lock(&m_mutex);
    // Broadcast, not signal: a manual-reset event releases every waiter. The test skips the
    // wake-up when the event is already set.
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
    return DURVPrivate::WaitForState(&m_mutex, &m_condition, m_state, timeout);
}
