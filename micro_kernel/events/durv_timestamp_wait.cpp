// DURV::WaitForTimestamp: planning a wait in engine time on time triggers of the event service.
#include "durv_timestamp_wait.h"

#include <cstdio>

#include "durv_event.h"
#include "durv_event_list.h"
#include "durv_kernel_forwarders.h"
#include "durv_report.h"
#include "durv_time_arithmetic.h"
#include "durv_time_guards.h"
#include "durv_wait_results.h"

namespace {

// Source positions named in the failure reports.
constexpr int LineNegativeCount = 751;
constexpr int LineStoppedFailed = 806;
constexpr int LineStoppedBeyondList = 824;
constexpr int LineRunningFailed = 874;
constexpr int LineRunningBeyondList = 910;

// Reports the text, then throws the int the header names; it never returns.
[[noreturn]] void Fail(const char* text) {
    DURV::ReportError(text, 0);
    throw DURVPrivate::ModuleDeath;
}

[[noreturn]] void FailWithResult(int line, int result) {
    // snprintf cuts a longer text at 127 characters and always ends it with a terminator.
    char text[128];
    std::snprintf(text, sizeof text,
                  "DURV::WaitForTimestamp [line:%d] Failed due to an unknown problem [result:%d]",
                  line, result);
    Fail(text);
}

// Writes only through out-pointers the caller supplied.
template <typename T> void Store(T* target, T value) {
    if (target != nullptr) {
        *target = value;
    }
}

// Remaining real time to the timestamp at the current engine time and speed (speed not 0).
long RealTimeUntil(long timestamp, int speed) {
    // The caller must pass a speed other than 0; both callers check it first.
    return DURVPrivate::EngineToRealTime(timestamp, DURV::CurrentTime(false, false), speed);
}

} // namespace

namespace DURV {

bool WaitForTimestamp(long timestamp, int n, DURVEvent** cancels, int* which, bool* timeChanged) {
    if (n < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "DURV::WaitForTimestamp [line:%d] [nbCancelEvents:%d] < 0",
                      LineNegativeCount, n);
        Fail(text);
    }
    Store(timeChanged, false);
    Store(which, -1);
    // A null cancels array counts as no cancel events whatever n is. The list then holds m+2
    // slots: condition event, trigger and cancels.
    const int m = cancels != nullptr && n > 0 ? n : 0;
    // Index 0: the time-state condition's event; then the trigger while the clock runs; then the
    // cancel events.
    DURVPrivate::DURVEventList list(m + 2);
    // Copies the cancel events to slots first through first+m-1: from slot 2 while the clock runs
    // and from slot 1 while it is stopped.
    auto placeCancels = [&](int first) {
        for (int i = 0; i < m; ++i) {
            list[first + i] = cancels[i];
        }
    };

    for (;;) {
        // A guard per pass means every continue leaves the monitor and enters it again. Speed and
        // time state are then read fresh under it.
        DURVPrivate::TimeMonitorGuard monitor;
        const int speed = DURVPrivate::GetAbsoluteTimeSpeed();
        if (speed != 0 && DURV::TimeState() != DURVPrivate::TimeNotRunning) {
            const long real = RealTimeUntil(timestamp, speed);
            // A remaining real time of 1 microsecond or less counts as reached, and the function
            // returns without waiting.
            if (real <= DURVPrivate::MinimumWaitTime) {
                return true;
            }
            // The trigger lives for this pass only. ResetTrigger below cancels it before it goes
            // out of scope, whichever way the wait ended.
            DURVEvent trigger(false, nullptr);
            trigger.SetTrigger(real);
            list[1] = &trigger;
            placeCancels(2);
            Store(timeChanged, false);
            int result;
            {
                // The guard stores the condition's event in slot 0, leaves the monitor for the
                // wait and, at the closing brace, frees the entry and holds the monitor again.
                DURVPrivate::TimeStateConditionGuard armed(&list[0]);
                // No time-out is needed: the trigger bounds the wait.
                result = DURVEvent::Wait(m + 2, list.Data(), -1);
            }
            trigger.ResetTrigger();
            // Leaving first means the report runs without the monitor; the throw then finds the
            // guard already released.
            if (result < 0) {
                monitor.Leave();
                FailWithResult(LineRunningFailed, result);
            }
            // Result 0 means the engine signalled a change of its time state, so the wait is
            // planned anew.
            if (result == 0) {
                Store(timeChanged, true);
                continue;
            }
            // The trigger fired, but the speed may have changed since it was planned. If time has
            // stopped or more than 1 microsecond remains, the loop plans again.
            if (result == 1) {
                const int nowSpeed = DURVPrivate::GetAbsoluteTimeSpeed();
                if (nowSpeed == 0 ||
                    RealTimeUntil(timestamp, nowSpeed) > DURVPrivate::MinimumWaitTime) {
                    continue;
                }
                return true;
            }
            // Results 2 to m+1 are cancel events; for example, result 3 stores which = 1.
            if (result < m + 2) {
                Store(which, result - 2);
                return false;
            }
            monitor.Leave();
            FailWithResult(LineRunningBeyondList, result);
        }

        // While engine time does not run, no trigger is set, and only the condition and the cancel
        // events can end the wait.
        placeCancels(1);
        Store(timeChanged, false);
        int result;
        {
            DURVPrivate::TimeStateConditionGuard armed(&list[0]);
            result = DURVEvent::Wait(m + 1, list.Data(), -1);
        }
        if (result < 0) {
            monitor.Leave();
            FailWithResult(LineStoppedFailed, result);
        }
        if (result == 0) {
            Store(timeChanged, true);
            continue;
        }
        // Here the cancels start at slot 1, so result 1 stores which = 0.
        if (result < m + 1) {
            Store(which, result - 1);
            return false;
        }
        monitor.Leave();
        FailWithResult(LineStoppedBeyondList, result);
    }
}

bool WaitForTimestamp(long timestamp, DURVEvent* cancel, bool* timeChanged) {
    DURVEvent* cancels[1] = {cancel};
    // A null cancel gives n = 0. The index of the set event is not reported to this caller.
    return WaitForTimestamp(timestamp, cancel != nullptr ? 1 : 0, cancels, nullptr, timeChanged);
}

} // namespace DURV
