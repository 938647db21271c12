// The engine's time monitor and time-state condition as the timed waits take them.
#include "durv_time_guards.h"

// The engine's calls are opaque to the analysis: it takes these four at their word.

void DURVPrivate::EnterTimeMonitor() DURV_NO_THREAD_SAFETY_ANALYSIS {
    kernel->LockTimeMonitor();
}

void DURVPrivate::LeaveTimeMonitor() DURV_NO_THREAD_SAFETY_ANALYSIS {
    kernel->ReleaseTimeMonitor();
}

// The condition's mutex is the engine's monitor, which the analysis knows as timeMonitor.
void* DURVPrivate::ArmTimeStateWait(DURVCondition& condition,
                                    DURVEvent** event) DURV_NO_THREAD_SAFETY_ANALYSIS {
    return condition.WaitX(event);
}

void DURVPrivate::AchieveTimeStateWait(DURVCondition& condition,
                                       void* handle) DURV_NO_THREAD_SAFETY_ANALYSIS {
    condition.AchieveWaitX(handle);
}
