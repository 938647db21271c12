// A standard mutex that the lock checks of the test builds see (durv_lock_rank.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "durv_lock_rank.h"

// A std::mutex (BasicLockable, for std::lock_guard and std::unique_lock) with static storage
// that carries a level of the lock order in the test builds, with no owner: it is compared with
// every other ranked lock. The name, a literal, names it in a report. Thread-safe.
class DURVRankedMutex {
public:
    DURVRankedMutex([[maybe_unused]] int level, [[maybe_unused]] char const* name) {
        DURV_RANK_LASTING_LOCK(this, level, name);
    }
    ~DURVRankedMutex() { DURV_FORGET_LOCK_RANK(this); }
    DURVRankedMutex(DURVRankedMutex const&) = delete;
    DURVRankedMutex& operator=(DURVRankedMutex const&) = delete;

    void lock() {
        DURV_TAKING_LOCK(this);
        mutex_.lock();
    }
    void unlock() {
        mutex_.unlock();
        DURV_RELEASED_LOCK(this);
    }
    // Called with the mutex held: waits on condition until done() is true, as
    // std::condition_variable::wait does, and returns with the mutex held. The checks count the
    // mutex as held meanwhile: the thread takes nothing while it waits.
    template <typename Done> void Wait(std::condition_variable& condition, Done done) {
        std::unique_lock<std::mutex> inner(mutex_, std::adopt_lock);
        condition.wait(inner, done);
        inner.release();
    }
    // Wait for at most timeout: whether done() was true at the end.
    template <typename Rep, typename Period, typename Done>
    bool WaitFor(std::condition_variable& condition, std::chrono::duration<Rep, Period> timeout,
                 Done done) {
        std::unique_lock<std::mutex> inner(mutex_, std::adopt_lock);
        bool const met = condition.wait_for(inner, timeout, done);
        inner.release();
        return met;
    }

private:
    std::mutex mutex_;
};
