// Plain and recursive locks of the runtime library, and the scope guard that holds either.
#include "durv_mutex.h"

#include <cerrno>
#include <unistd.h>

#include "durv_lock_rank.h"
#include "durv_thread.h"
#include "durv_yield_point.h"

DURVMutex::DURVMutex() {
    pthread_mutex_init(&m_mutex, nullptr);
}

DURVMutex::~DURVMutex() {
    DURV_FORGET_LOCK_RANK(this);
    pthread_mutex_destroy(&m_mutex);
}

void DURVMutex::Lock() {
    DURV_YIELD_POINT();
    DURV_TAKING_LOCK(this);
    pthread_mutex_lock(&m_mutex);
}

void DURVMutex::Release() {
    pthread_mutex_unlock(&m_mutex);
    DURV_RELEASED_LOCK(this);
    DURV_YIELD_POINT();
}

bool DURVMutex::TryLock() {
    // Only a busy mutex answers false: a valid plain mutex fails no other way, and the engine's
    // copy answers so on the package's records.
    if (pthread_mutex_trylock(&m_mutex) == EBUSY)
        return false;
    DURV_TOOK_LOCK(this);
    return true;
}

bool DURVMutex::HeldByCurrentThread() const {
    return HeldByThread(gettid());
}

bool DURVMutex::HeldByThread(pid_t thread) const {
    // Only the owner writes its own id there: a match cannot be torn by another thread.
    return __atomic_load_n(&m_mutex.__data.__owner, __ATOMIC_RELAXED) == thread;
}

void DURVMutex::Reset() {
    pthread_mutex_destroy(&m_mutex);
    pthread_mutex_init(&m_mutex, nullptr);
}

DURVMutex2::DURVMutex2() : m_owner(0), m_count(0), m_waiting(false) {}

DURVMutex2::~DURVMutex2() = default;

void DURVMutex2::Lock() {
    const uint64_t self = DURV::GetCurrentThreadId();
    {
        DURVMutexGuard inner(m_inner);
        if (m_count > 0 && m_owner == self) {
            ++m_count;
            return;
        }
        m_waiting = true;
    }
    // The base mutex is the one held while a thread owns the lock: other threads block here.
    DURVMutex::Lock();
    DURVMutexGuard inner(m_inner);
    m_waiting = false;
    m_owner = self;
    m_count = 1;
}

void DURVMutex2::Release() {
    DURVMutexGuard inner(m_inner);
    if (--m_count == 0)
        DURVMutex::Release();
}

int DURVMutex2::Depth() const {
    DURVMutexGuard inner(m_inner);
    return m_count;
}

bool DURVMutex2::IsWaiting() const {
    DURVMutexGuard inner(m_inner);
    return m_waiting;
}

bool DURVMutex2::HeldByCurrentThread() const {
    const uint64_t self = DURV::GetCurrentThreadId();
    DURVMutexGuard inner(m_inner);
    return m_count > 0 && m_owner == self;
}

void DURVPrivate::LockOfItsKind(DURVMutex& mutex) DURV_NO_THREAD_SAFETY_ANALYSIS {
    if (auto* recursive = dynamic_cast<DURVMutex2*>(&mutex))
        recursive->Lock();
    else
        mutex.Lock();
}

void DURVPrivate::ReleaseOfItsKind(DURVMutex& mutex) DURV_NO_THREAD_SAFETY_ANALYSIS {
    if (auto* recursive = dynamic_cast<DURVMutex2*>(&mutex))
        recursive->Release();
    else
        mutex.Release();
}

DURVMutexGuard::DURVMutexGuard(DURVMutex& mutex)
    : m_release(&DURVMutexGuard::unlock_mtx), m_reacquire(&DURVMutexGuard::relock_mtx),
      m_mutex(&mutex), m_mutex2(nullptr), m_locked(false) {
    relock_mtx();
}

DURVMutexGuard::DURVMutexGuard(DURVMutex2& mutex)
    : m_release(&DURVMutexGuard::unlock_mtx2), m_reacquire(&DURVMutexGuard::relock_mtx2),
      m_mutex(nullptr), m_mutex2(&mutex), m_locked(false) {
    relock_mtx2();
}

DURVMutexGuard::~DURVMutexGuard() {
    Unlock();
}

bool DURVMutexGuard::unlock_mtx() {
    if (!m_locked || !m_mutex)
        return false;
    m_mutex->Release();
    m_locked = false;
    return true;
}

bool DURVMutexGuard::relock_mtx() {
    if (m_locked || !m_mutex)
        return false;
    m_mutex->Lock();
    m_locked = true;
    return true;
}

bool DURVMutexGuard::unlock_mtx2() {
    if (!m_locked || !m_mutex2)
        return false;
    m_mutex2->Release();
    m_locked = false;
    return true;
}

bool DURVMutexGuard::relock_mtx2() {
    if (m_locked || !m_mutex2)
        return false;
    m_mutex2->Lock();
    m_locked = true;
    return true;
}
