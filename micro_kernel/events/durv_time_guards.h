// Scope guards of the timed waits: the engine's time monitor and an armed time-state condition.
// The analysis follows both as scoped capabilities of DURVPrivate::timeMonitor. The functions are
// thread-safe (the monitor is the engine's lock); a guard belongs to the thread and scope that
// made it.
#pragma once

#include "durv_condition.h"
#include "durv_kernel_interface.h"
#include "durv_lock_order.h"

namespace DURVPrivate {

// Enter and leave the engine's time monitor.
void EnterTimeMonitor() DURV_ACQUIRE(timeMonitor);
void LeaveTimeMonitor() DURV_RELEASE(timeMonitor);
// Arms a wait on the engine's time-state condition, whose outside mutex is the time monitor:
// WaitX leaves the monitor and hands out the condition's event through `event`. The handle goes
// back to AchieveTimeStateWait, which frees the entry and enters the monitor again.
void* ArmTimeStateWait(DURVCondition& condition, DURVEvent** event) DURV_RELEASE(timeMonitor);
void AchieveTimeStateWait(DURVCondition& condition, void* handle) DURV_ACQUIRE(timeMonitor);

// Holds the engine's time monitor from construction to destruction, unless Leave gave it back
// before. A TimeStateConditionGuard inside its scope gives it back and takes it again.
class DURV_SCOPED_CAPABILITY TimeMonitorGuard {
public:
    TimeMonitorGuard() DURV_ACQUIRE(timeMonitor) { EnterTimeMonitor(); }
    // Whether the monitor is still held depends on Leave: the analysis follows the guard through
    // Leave and skips these two bodies.
    ~TimeMonitorGuard() DURV_RELEASE() DURV_NO_THREAD_SAFETY_ANALYSIS { Leave(); }
    TimeMonitorGuard(const TimeMonitorGuard&) = delete;
    TimeMonitorGuard& operator=(const TimeMonitorGuard&) = delete;

    void Leave() DURV_RELEASE() DURV_NO_THREAD_SAFETY_ANALYSIS {
        if (held_) {
            held_ = false;
            LeaveTimeMonitor();
        }
    }

private:
    bool held_ = true;
};

// Arms the engine's time-state condition, which leaves the time monitor, for its scope, and at
// its end gives the entry back and holds the monitor again. Constructed with the monitor held.
class DURV_SCOPED_CAPABILITY TimeStateConditionGuard {
public:
    // Stores the condition's event through `event`.
    explicit TimeStateConditionGuard(DURVEvent** event) DURV_RELEASE(timeMonitor)
        : condition_(*kernel->TimeStateCondition()), handle_(ArmTimeStateWait(condition_, event)) {}
    ~TimeStateConditionGuard() DURV_RELEASE() { AchieveTimeStateWait(condition_, handle_); }
    TimeStateConditionGuard(const TimeStateConditionGuard&) = delete;
    TimeStateConditionGuard& operator=(const TimeStateConditionGuard&) = delete;

private:
    DURVCondition& condition_;
    void* handle_;
};

} // namespace DURVPrivate
