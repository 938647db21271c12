// Scope guards of the timed waits: the engine's time monitor and an armed time-state condition.
#pragma once

#include "durv_condition.h"
#include "durv_kernel_interface.h"

namespace DURVPrivate {

// Enters the engine's time monitor at construction and leaves it at destruction, unless Leave
// already did. A TimeStateConditionGuard inside its scope may drop and retake the monitor
// meanwhile; it always hands it back held.
class TimeMonitorGuard {
public:
    TimeMonitorGuard() { kernel->LockTimeMonitor(); }
    ~TimeMonitorGuard() { Leave(); }
    TimeMonitorGuard(const TimeMonitorGuard&) = delete;
    TimeMonitorGuard& operator=(const TimeMonitorGuard&) = delete;

    void Leave() {
        if (held_) {
            held_ = false;
            kernel->ReleaseTimeMonitor();
        }
    }

private:
    bool held_ = true;
};

// Arms the engine's time-state condition (WaitX, which leaves the time monitor) and gives the
// entry back (AchieveWaitX, which retakes the monitor) at the latest at destruction. Construct it
// with the time monitor held.
class TimeStateConditionGuard {
public:
    // Stores the condition's event through `event`.
    explicit TimeStateConditionGuard(DURVEvent** event)
        : condition_(kernel->TimeStateCondition()), handle_(condition_->WaitX(event)) {}
    ~TimeStateConditionGuard() { condition_->AchieveWaitX(handle_); }
    TimeStateConditionGuard(const TimeStateConditionGuard&) = delete;
    TimeStateConditionGuard& operator=(const TimeStateConditionGuard&) = delete;

private:
    DURVCondition* condition_;
    void* handle_;
};

} // namespace DURVPrivate
