// DURVModule: waits in engine time that also end when the module is told to die, and the wait
// for the end of the module's threads.
#include <climits>

#include "durv_engine_properties.h"
#include "durv_event_list.h"
#include "durv_kernel_forwarders.h"
#include "durv_module.h"
#include "durv_report.h"
#include "durv_streamed_string.h"
#include "durv_thread.h"
#include "durv_time_arithmetic.h"
#include "durv_time_guards.h"
#include "durv_timestamp_wait.h"
#include "durv_yield_point.h"

namespace {

// Together with the kill event and the time-state slot that TimedEngineWait puts at index m, a
// Wait4Events list holds at most 254 + 2 = 256 events.
constexpr int MaxWait4Events = 254;
// MsgWait4Events adds only the kill event, so 255 + 1 keeps its list at 256 entries as well.
constexpr int MaxMsgWait4Events = 255;

// Source positions named in the failure reports.
constexpr int LineWaitRunningFailed = 2063;
constexpr int LineWaitStoppedFailed = 2020;
constexpr char OneEventTimestampFailed[] = "DURVModule::WaitForTimestamp [line:2096] Failed";
constexpr char EventsTimestampFailed[] = "DURVModule::WaitForTimestamp [line:2153] Failed";

// Being [[noreturn]], it lets the callers' branches, such as the KillIndex case in Rest, end
// without a return or break.
[[noreturn]] void Death() {
    throw DURVPrivate::ModuleDeath;
}

// a - b, saturated to the long range.
long Difference(long a, long b) {
    // The difference is taken in 128 bits, so it cannot overflow before it is clamped; for
    // example, LONG_MAX - (-1) becomes LONG_MAX.
    const __int128 d = static_cast<__int128>(a) - b;
    return d > LONG_MAX ? LONG_MAX : d < LONG_MIN ? LONG_MIN : static_cast<long>(d);
}

// LONG_MIN has no positive long, so it maps to LONG_MAX rather than overflowing on negation.
long Magnitude(long a) {
    return a == LONG_MIN ? LONG_MAX : a < 0 ? -a : a;
}

// A timed wait on list[0..m-1] for `timeout` microseconds of engine time; list has room for
// the time-state event at m. Returns the index of the set event, or -3 once the time-out
// passed; the event at killIndex (-1: none) ends it with ModuleDeath. Re-planned whenever the
// engine signals a change of its clock; only events end it while engine time stands still.
int TimedEngineWait(DURVPrivate::DURVEventList& list, int m, long timeout, int killIndex) {
    const long start = DURV::CurrentTime(true, true);
    long deadline = DURVPrivate::AddSaturated(start, timeout);
    long last = start;
    for (;;) {
        int result;
        long now;
        {
            DURVPrivate::TimeMonitorGuard monitor;
            const int speed = DURVPrivate::GetAbsoluteTimeSpeed();
            now = DURV::CurrentTime(false, false);
            long remaining;
            // The engine clock went back since the last pass, so the whole timeout restarts from
            // now. With start 0 and timeout 1000, a jump back to 200 moves the deadline to 1200.
            if (last > now) {
                deadline = DURVPrivate::AddSaturated(now, timeout);
                remaining = timeout;
            } else {
                remaining = Difference(deadline, now);
            }
            // -1 waits without limit: while the speed is not positive or the engine is paused,
            // only the events can end the wait.
            long real = -1;
            if (speed > 0 && !DURV::IsPaused()) {
                real = DURVPrivate::EngineToRealTime(remaining > 0 ? remaining : 0, 0, speed);
                // Too short a real wait is not worth a system wait, so the time-out is reported at
                // once.
                if (real <= DURVPrivate::MinimumWaitTime) {
                    return DURVPrivate::WaitTimeout;
                }
            }
            // For this wait only, slot m holds the engine's time-state event, so a result equal to
            // m means the clock changed.
            DURVPrivate::TimeStateConditionGuard armed(&list[m]);
            result = DURVEvent::Wait(m + 1, list.Data(), real);
        }
        // With killIndex -1, no result matches, and the kill event is not treated as a death here.
        if (result == killIndex) {
            Death();
        }
        if (result == m) {
            last = now;
            continue;
        }
        // A real-time timer can end before engine time reaches the deadline (for example after a
        // speed change), so the remaining engine time is checked again before the time-out is
        // returned.
        if (result == DURVPrivate::WaitTimeout) {
            if (Difference(deadline, DURV::CurrentTime(true, true)) >
                DURVPrivate::MinimumWaitTime) {
                last = now;
                continue;
            }
            return DURVPrivate::WaitTimeout;
        }
        return result;
    }
}

// Cancels a trigger event's pending trigger when the scope ends.
class TriggerGuard {
public:
    explicit TriggerGuard(DURVEvent& trigger) : trigger_(trigger) {}
    ~TriggerGuard() { trigger_.ResetTrigger(); }
    TriggerGuard(TriggerGuard const&) = delete;
    TriggerGuard& operator=(TriggerGuard const&) = delete;

private:
    DURVEvent& trigger_;
};

// Waits without limit on the engine's time-state event (index 0) and list[1..n-1]; entered
// and left with the time monitor held.
int WaitWithTimeState(DURVEvent** list, int n) DURV_REQUIRES(DURVPrivate::timeMonitor) {
    // Slot 0 is filled by the guard, so callers leave it null.
    DURVPrivate::TimeStateConditionGuard armed(&list[0]);
    return DURVEvent::Wait(n, list, -1);
}

} // namespace

bool DURVModule::Wait4Event(DURVEvent* event, long timeout) {
    DURVPrivate::DURVEventList list(3);
    list[0] = &killEvent;
    list[1] = event;
    // When the caller passes the kill event itself, it is waited on once, and m = 1 leaves slot 1
    // for the time-state event.
    const int m = event == &killEvent ? 1 : 2;
    // An unlimited wait returns true for any wake-up that is not a death.
    if (timeout == -1) {
        DURVEvent::Wait(m, list.Data(), -1);
        if (IsDying()) {
            Death();
        }
        return true;
    }
    return TimedEngineWait(list, m, timeout, 0) != DURVPrivate::WaitTimeout;
}

bool DURVModule::Wait4Event(DURVEvent& event, long timeout) {
    return Wait4Event(&event, timeout);
}

int DURVModule::Wait4Events(int n, DURVEvent** events, long timeout, bool withKill) {
    if (n > MaxWait4Events) {
        DURVPrivate::KernelError("Wait4Events can't wait for more than 254 events simultaneously.",
                                 1);
    }
    // A negative n counts as no caller events.
    const int count = n > 0 ? n : 0;
    DURVPrivate::DURVEventList list(count + 2);
    for (int i = 0; i < count; ++i) {
        list[i] = events[i];
    }
    // Without withKill, m stops before the kill event, and in a timed wait its slot is taken by
    // the time-state event. The unlimited wait still throws if the module is dying.
    const int m = withKill ? count + 1 : count;
    list[count] = &killEvent;
    if (timeout == -1) {
        const int result = DURVEvent::Wait(m, list.Data(), -1);
        if (IsDying()) {
            Death();
        }
        return result;
    }
    return TimedEngineWait(list, m, timeout, withKill ? count : -1);
}

int DURVModule::MsgWait4Event(DURVEvent* event, long timeout) {
    // The caller's event comes first, so result 0 is the event. The timeout goes to MsgWait
    // unchanged, without conversion from engine time.
    DURVEvent* list[2] = {event, &killEvent};
    const int result = DURVEvent::MsgWait(2, list, timeout);
    if (IsDying()) {
        Death();
    }
    return result;
}

int DURVModule::MsgWait4Events(int n, DURVEvent** events, long timeout, bool withKill) {
    if (n > MaxMsgWait4Events) {
        DURVPrivate::KernelError(
            "MsgWait4Events can't wait for more than 255 events simultaneously.", 1);
    }
    const int count = n > 0 ? n : 0;
    DURVPrivate::DURVEventList list(count + 1);
    for (int i = 0; i < count; ++i) {
        list[i] = events[i];
    }
    list[count] = &killEvent;
    // Even when the kill event is not in the waited range, a dying module throws after the wait.
    const int result = DURVEvent::MsgWait(withKill ? count + 1 : count, list.Data(), timeout);
    if (IsDying()) {
        Death();
    }
    return result;
}

bool DURVModule::Rest(long duration, DURVEvent* event) {
    // Rest waits for a duration relative to engine time, while Wait targets an absolute timestamp.
    enum { TimeStateIndex, KillIndex, TriggerIndex };
    DURVEvent trigger(false, nullptr);
    TriggerGuard cancelTrigger(trigger);
    bool first = true;
    int previousSpeed = 1000;
    long now0 = 0;
    long target = 0;
    for (;;) {
        int result;
        int speed;
        {
            DURVPrivate::TimeMonitorGuard monitor;
            speed = DURVPrivate::GetAbsoluteTimeSpeed();
            // The target is planned again on the first pass and whenever the clock changes
            // direction; a negative speed runs it backwards, so the target lies duration below
            // now0.
            if (first || (previousSpeed > 0 && speed < 0) || (previousSpeed < 0 && speed > 0)) {
                now0 = DURV::CurrentTime(false, false);
                target = speed < 0 ? Difference(now0, duration)
                                   : DURVPrivate::AddSaturated(now0, duration);
            }
            // While the clock stands still, only the time-state event, the kill event and the
            // caller's event are waited on. Returning false means the caller's event ended the
            // rest.
            if (speed == 0 || DURV::TimeState() == DURVPrivate::TimeNotRunning) {
                DURVEvent* list[3] = {nullptr, &killEvent, event};
                result = WaitWithTimeState(list, event ? 3 : 2);
                if (result == TimeStateIndex) {
                    first = true;
                    continue;
                }
                if (result == KillIndex) {
                    Death();
                }
                return result != KillIndex + 1;
            }
            const long real =
                DURVPrivate::EngineToRealTime(target, DURV::CurrentTime(false, false), speed);
            if (real <= DURVPrivate::MinimumWaitTime) {
                // The time monitor is given back before the thread yields.
                monitor.Leave();
                DURV::ReleaseCurrentThread();
                return true;
            }
            // The trigger fires after real microseconds, and TriggerGuard cancels it on every
            // exit.
            trigger.SetTrigger(real);
            DURVEvent* list[4] = {nullptr, &killEvent, &trigger, event};
            result = WaitWithTimeState(list, event ? 4 : 3);
        }
        switch (result) {
        case TimeStateIndex: {
            trigger.ResetTrigger();
            const long t = DURV::CurrentTime(true, true);
            // The engine time already spent is subtracted before planning again. With duration
            // 1000, now0 100 and t 400, the duration becomes 700. Magnitude makes the subtraction
            // work for a clock running backwards.
            duration = Difference(duration, Magnitude(Difference(t, now0)));
            previousSpeed = speed;
            first = true;
            continue;
        }
        case KillIndex:
            Death();
        case TriggerIndex: {
            const long now = DURV::CurrentTime(true, true);
            // The real timer may end early in engine time; if more than the minimum is left, the
            // same target is kept (first = false).
            const long left = speed < 0 ? Difference(now, target) : Difference(target, now);
            if (left > DURVPrivate::MinimumWaitTime) {
                previousSpeed = speed;
                first = false;
                continue;
            }
            return true;
        }
        case TriggerIndex + 1:
            return false;
        // Any other result, such as a failed wait, ends the rest as if the time had passed.
        default:
            return true;
        }
    }
}

bool DURVModule::Wait(long timestamp, DURVEvent* event) {
    // List positions while the clock runs; while it stands still the caller's event follows
    // the kill event.
    enum { TimeStateIndex, KillIndex, TriggerIndex, StoppedEventIndex = TriggerIndex };
    DURVEvent trigger(false, nullptr);
    TriggerGuard cancelTrigger(trigger);
    for (;;) {
        DURVPrivate::TimeMonitorGuard monitor;
        const long now = DURV::CurrentTime(false, false);
        const int speed = DURVPrivate::GetAbsoluteTimeSpeed();
        int line;
        int result;
        // The timestamp is converted to a real delay only while the clock runs forward; otherwise
        // only events or a clock change end the wait.
        if (speed > 0 && DURV::TimeState() != DURVPrivate::TimeNotRunning) {
            const long real = DURVPrivate::EngineToRealTime(timestamp, now, speed);
            if (real <= DURVPrivate::MinimumWaitTime) {
                return true;
            }
            trigger.SetTrigger(real);
            DURVEvent* list[4] = {nullptr, &killEvent, &trigger, event};
            result = WaitWithTimeState(list, event ? 4 : 3);
            monitor.Leave();
            if (result == TimeStateIndex) {
                trigger.ResetTrigger();
                continue;
            }
            if (result == TriggerIndex) {
                if (Difference(timestamp, DURV::CurrentTime(false, false)) >
                    DURVPrivate::MinimumWaitTime) {
                    continue;
                }
                return true;
            }
            if (result == TriggerIndex + 1) {
                return false;
            }
            // The position for the failure report; a kill result falls through to the death check
            // below.
            line = LineWaitRunningFailed;
        } else {
            DURVEvent* list[3] = {nullptr, &killEvent, event};
            result = WaitWithTimeState(list, event ? 3 : 2);
            monitor.Leave();
            if (result == TimeStateIndex) {
                continue;
            }
            if (result == StoppedEventIndex) {
                return false;
            }
            line = LineWaitStoppedFailed;
        }
        if (result == KillIndex) {
            Death();
        }
        DURVStreamedString text;
        text << "DURVEvent::Wait [line:" << line << "] Failed [result: " << result << "]";
        // An unexpected result is reported, and the wait then counts as finished.
        Report(text.data, DURVSeverity::Error, 0);
        return true;
    }
}

bool DURVModule::WaitForTimestamp(long timestamp, DURVEvent* event, bool* timeChanged) {
    DURVEvent* list[2] = {&killEvent, event};
    int which = -1;
    // In DURV::WaitForTimestamp's list, the kill event is at index 0 and the caller's event at
    // index 1. A true result returns at once without inspecting which.
    if (DURV::WaitForTimestamp(timestamp, event ? 2 : 1, list, &which, timeChanged)) {
        return true;
    }
    if (which == 0) {
        Death();
    }
    // Index 1 is the caller's event and gives false without a report; any other index is reported
    // as a failure.
    if (which != 1) {
        Error(OneEventTimestampFailed, 1, 0);
    }
    return false;
}

bool DURVModule::WaitForTimestamp(long timestamp, int n, DURVEvent** events, int* which,
                                  bool* timeChanged) {
    // A null events array counts as no events, so only the kill event is waited on.
    const int count = events && n > 0 ? n : 0;
    DURVPrivate::DURVEventList list(count + 1);
    list[0] = &killEvent;
    for (int i = 0; i < count; ++i) {
        list[i + 1] = events[i];
    }
    if (which) {
        *which = -1;
    }
    int index = -1;
    if (DURV::WaitForTimestamp(timestamp, count + 1, list.Data(), &index, timeChanged)) {
        return true;
    }
    if (index == 0) {
        Death();
    }
    if (index < 1 || index > count) {
        Error(EventsTimestampFailed, 1, 0);
        return false;
    }
    // which is given as an index into the caller's array, shifted back by one past the kill event,
    // and stays -1 on a true result or a failure.
    if (which) {
        *which = index - 1;
    }
    return false;
}

bool DURVModule::Wait4Death() {
    long const timeout = DURVPrivate::ShutdownTimeout();
    DURV_YIELD_POINT();
    // The event is set by LoseOneLife when the last life is lost; a result of 0 means it was set
    // within the shutdown timeout.
    if (deathEvent.Wait(timeout) == 0) {
        return true;
    }
    DURVStreamedString text;
    text << "Some threads are still running after ";
    // Integer division is used here, so 2500000 microseconds prints as 2 second(s).
    if (timeout >= DURVPrivate::MicrosecondsPerSecond) {
        text << timeout / DURVPrivate::MicrosecondsPerSecond << " second(s)";
    } else {
        text << timeout << " microsecond(s)";
    }
    text << ". The model must be bugged. If this is considered as normal however, consider "
            "increase the value of the Engine.shutdownTimeout property. I destroy the component "
            "anyway. This might result in a system crash.";
    Report(text.data, DURVSeverity::Warning, 2);
    return false;
}
