// HostClock: the stand-in engine's clocks (accurate and engine time) and its time-state condition.
#pragma once

#include <functional>
#include <mutex>

#include "durv_condition.h"
#include "durv_event.h"
#include "durv_mutex.h"

// Accurate system time and engine time, speed (per mille), pause and jumps, all controllable by
// tests. Accurate time follows the monotonic clock (Mode::Real) or moves only through Advance
// (Mode::Manual). Engine time runs from the accurate time at `speed` per mille while not paused.
// Every change of speed, pause state or engine time is made while holding the time monitor,
// which then signals the time-state condition. Thread-safe.
// Lock order: the time monitor, then the clock's state lock (a leaf lock).
class HostClock {
public:
    enum class Mode { Real, Manual };
    // Time state values: 1 while engine time runs, 2 while it does not.
    static constexpr int TimeRunning = 1;
    static constexpr int TimeNotRunning = 2;

    explicit HostClock(Mode mode);
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;

    bool IsManual() const { return mode_ == Mode::Manual; }
    // Accurate system time in microseconds.
    long AccurateTime() const;
    // Engine time in microseconds.
    long CurrentTime() const;
    // Speed of engine time per mille: 1000 real time, 0 frozen, negative backwards.
    int Speed() const;
    // TimeNotRunning while paused, else TimeRunning.
    int TimeState() const;
    bool IsPaused() const;

    // The time monitor: the outside mutex of the time-state condition.
    DURVMutex& Monitor() { return monitor_; }
    DURVCondition& TimeStateCondition() { return condition_; }

    void SetSpeed(int perMille);
    void Pause();
    void Resume();
    // Moves engine time to `engineTime` at once.
    void Jump(long engineTime);

    // Manual mode: moves accurate time forward by `microseconds`, then calls the advance
    // listener (the event service fires the triggers that became due before it returns).
    void Advance(long microseconds);
    // Called after each Advance, without any clock lock held. Set before the clock is shared.
    void SetAdvanceListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    long AccurateTimeLocked() const;
    long CurrentTimeLocked() const;
    // Applies `change` to the clock state under the monitor and the state lock, restarting
    // engine time from its current value, then signals the time-state condition.
    void Change(const std::function<void()>& change);

    const Mode mode_;
    DURVMutex monitor_;
    DURVEvent abortEvent_{false, nullptr};
    DURVCondition condition_{&monitor_, &abortEvent_, -1};
    std::function<void()> listener_;

    // Guards every field below.
    mutable std::mutex stateLock_;
    long manualAccurateTime_ = 0;
    // Engine time is engineBase_ + (accurate time - accurateBase_) * speed_ / 1000 while running.
    long engineBase_ = 0;
    long accurateBase_ = 0;
    int speed_ = 1000;
    bool paused_ = false;
};
