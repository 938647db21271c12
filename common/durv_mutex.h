// Plain and recursive locks of the runtime library, and the scope guard that holds either.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

#include "durv_thread_annotations.h"

// A plain lock over one POSIX mutex with default attributes: not recursive, no error checking.
// Locking it twice from one thread deadlocks that thread. Thread-safe.
class DURV_CAPABILITY("mutex") DURVMutex {
public:
    DURVMutex();
    virtual ~DURVMutex();
    DURVMutex(const DURVMutex&) = delete;
    DURVMutex& operator=(const DURVMutex&) = delete;

    // Blocks until the calling thread holds the mutex.
    void Lock() DURV_ACQUIRE();
    // Unlocks; the calling thread must hold the mutex.
    void Release() DURV_RELEASE();
    // Takes the mutex without blocking; false only when it is busy (then not taken).
    bool TryLock() DURV_TRY_ACQUIRE(true);
    // Destroys the mutex and initialises it again, free; whoever held it is forgotten.
    void Reset();
    // Whether the calling thread holds the mutex, whichever copy of this code took it: the C
    // library records its owner in the mutex. A lock the library elides (hardware transactions,
    // off unless its tunable turns them on) records none and reads as not held.
    bool HeldByCurrentThread() const;
    // Whether the thread of that kernel id (gettid) holds it, as above: a scan of many locks asks
    // the calling thread's id, a system call, once.
    bool HeldByThread(pid_t thread) const;

private:
    pthread_mutex_t m_mutex;
};

// A recursive lock: the base mutex is held for as long as one thread owns the lock, which that
// thread may take again any number of times; each Lock needs one Release on the same thread.
// A small inner lock guards the bookkeeping and is never held while blocking. Thread-safe.
class DURV_CAPABILITY("mutex") DURVMutex2 : public DURVMutex {
public:
    DURVMutex2();
    ~DURVMutex2() override;

    // Takes one level of the lock; blocks while another thread owns it. The analysis skips the
    // body: whether the base mutex is taken depends on the recursion depth.
    void Lock() DURV_ACQUIRE() DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Drops one level; the last release frees the lock for other threads. Skipped by the
    // analysis for the same reason.
    void Release() DURV_RELEASE() DURV_NO_THREAD_SAFETY_ANALYSIS;
    // No try-lock: the base one would take the lock without its owner and depth.
    bool TryLock() = delete;

    // Current recursion depth, 0 when free (a snapshot, for diagnostics and tests).
    int Depth() const;
    // Whether a thread other than the owner is blocked waiting for the lock (a snapshot).
    bool IsWaiting() const;
    // Whether the calling thread holds the lock.
    bool HeldByCurrentThread() const;

private:
    mutable DURVMutex m_inner;                 // guards the three fields below
    uint64_t m_owner DURV_GUARDED_BY(m_inner); // thread id of the owner, while m_count > 0
    int32_t m_count DURV_GUARDED_BY(m_inner);  // recursion depth; 0 = free
    bool m_waiting DURV_GUARDED_BY(m_inner);   // true while a non-owner blocks on the base mutex
};

namespace DURVPrivate {

// Take and give back a lock handed through a pointer to the plain kind (a condition's outside
// mutex, a lock a caller hands over) with the operations of its own kind, so that a DURVMutex2
// keeps its owner and depth: Lock and Release are not virtual, the engine's layout giving
// DURVMutex a virtual destructor alone.
void LockOfItsKind(DURVMutex& mutex) DURV_ACQUIRE(mutex);
void ReleaseOfItsKind(DURVMutex& mutex) DURV_RELEASE(mutex);

} // namespace DURVPrivate

// Holds a DURVMutex or a DURVMutex2 for the scope it lives in. The lock can be dropped around a
// call that may block or call back (unlock_mtx / unlock_mtx2) and taken again (relock_mtx /
// relock_mtx2); the destructor releases it only when it is held. Reentrant.
// For the analysis the guard is a capability of its own as well, held while it holds its lock:
// a function handed the guard says what it does with it (DURV_REQUIRES(guard) or
// DURV_RELEASE(guard)), and the caller then knows the state of the lock under the guard.
class DURV_SCOPED_CAPABILITY DURV_CAPABILITY("mutex guard") DURVMutexGuard {
public:
    explicit DURVMutexGuard(DURVMutex& mutex) DURV_ACQUIRE(mutex);
    explicit DURVMutexGuard(DURVMutex2& mutex) DURV_ACQUIRE(mutex);
    ~DURVMutexGuard() DURV_RELEASE();
    DURVMutexGuard(const DURVMutexGuard&) = delete;
    DURVMutexGuard& operator=(const DURVMutexGuard&) = delete;

    // Release action and re-acquire action of the guard, whichever kind of lock it holds.
    bool Unlock() DURV_RELEASE() { return (this->*m_release)(); }
    bool Relock() DURV_ACQUIRE() { return (this->*m_reacquire)(); }

    // The four actions below do nothing and return false when called for the other kind of lock.
    // Whether they take or drop the lock depends on the guard's state, which the analysis does
    // not follow: it skips their bodies and sees the guard through Unlock and Relock.
    // Plain lock: release when held (true), or do nothing (false).
    bool unlock_mtx() DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Plain lock: take it again when not held (true), or do nothing (false).
    bool relock_mtx() DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Recursive lock: drop the guard's level when held (true), or do nothing (false).
    bool unlock_mtx2() DURV_NO_THREAD_SAFETY_ANALYSIS;
    // Recursive lock: take one level again when not held (true), or do nothing (false).
    bool relock_mtx2() DURV_NO_THREAD_SAFETY_ANALYSIS;

private:
    using Action = bool (DURVMutexGuard::*)();

    Action m_release;
    Action m_reacquire;
    DURVMutex* m_mutex;   // null when the guard holds a recursive lock
    DURVMutex2* m_mutex2; // null when the guard holds a plain lock
    bool m_locked;
};
