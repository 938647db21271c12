// HostClock: engine time from accurate time, and state changes that signal the time-state
// condition.
#include "host_clock.h"

#include <ctime>

#include "durv_lock_order.h"
#include "durv_time_arithmetic.h"

HostClock::HostClock(Mode mode) : mode_(mode) {
    DURV_RANK_LOCK(&monitor_, DURVPrivate::LockLevel::TimeMonitor, nullptr,
                   "the engine's time monitor", nullptr);
    // Engine time starts at zero, since engineBase_ is zero and accurateBase_ is the accurate time
    // at construction.
    accurateBase_ = AccurateTimeLocked();
}

// Returns microseconds. In Manual mode the value moves only through Advance. In Real mode the
// monotonic reading is converted, so 2 s and 1500 ns give 2000001.
long HostClock::AccurateTimeLocked() const {
    if (mode_ == Mode::Manual) {
        return manualAccurateTime_;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * DURVPrivate::MicrosecondsPerSecond +
           now.tv_nsec / DURVPrivate::NanosecondsPerMicrosecond;
}

// While paused, engine time stays at the engineBase_ that Change captured. The 128-bit product
// keeps a large elapsed time times the speed from overflowing. For example, 4000 µs elapsed at
// speed 500 adds 2000.
long HostClock::CurrentTimeLocked() const {
    if (paused_) {
        return engineBase_;
    }
    // The elapsed real time at the speed, computed as the remaining-time conversion backwards.
    const __int128 run =
        static_cast<__int128>(AccurateTimeLocked() - accurateBase_) * speed_ / 1000;
    return DURVPrivate::AddSaturated(engineBase_, static_cast<long>(run));
}

long HostClock::AccurateTime() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return AccurateTimeLocked();
}

long HostClock::CurrentTime() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return CurrentTimeLocked();
}

int HostClock::Speed() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return speed_;
}

int HostClock::TimeState() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return paused_ ? TimeNotRunning : TimeRunning;
}

bool HostClock::IsPaused() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return paused_;
}

// Rebasing before `change` makes a new speed, pause or jump apply only from this instant. The
// monitor is taken before the state lock, keeping the lock order, and it is still held when Signal
// runs after the state lock is released.
void HostClock::Change(const std::function<void()>& change) {
    // The monitor, named as the condition's outside mutex that Signal needs.
    DURVMutexGuard monitor(*condition_.mutex);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        engineBase_ = CurrentTimeLocked();
        accurateBase_ = AccurateTimeLocked();
        change();
    }
    condition_.Signal();
}

void HostClock::SetSpeed(int perMille) {
    Change([&] { speed_ = perMille; });
}

void HostClock::Pause() {
    Change([&] { paused_ = true; });
}

void HostClock::Resume() {
    Change([&] { paused_ = false; });
}

void HostClock::Jump(long engineTime) {
    Change([&] { engineBase_ = engineTime; });
}

void HostClock::Advance(long microseconds) {
    {
        DURVMutexGuard monitor(monitor_);
        std::lock_guard<std::mutex> lock(stateLock_);
        manualAccurateTime_ = DURVPrivate::AddSaturated(manualAccurateTime_, microseconds);
    }
    // The listener runs with no clock lock held, so it may read the clock; Advance itself signals
    // no condition.
    if (listener_) {
        listener_();
    }
}
