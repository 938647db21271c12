// DURV::WaitForTimestamp: blocking until the engine clock reaches a timestamp or a cancel event.
#pragma once

class DURVEvent;

namespace DURVPrivate {

// A remaining real time (microseconds) at or below this counts as elapsed.
constexpr int MinimumWaitTime = 1;
// The engine's time state while its time does not run.
constexpr int TimeNotRunning = 2;

} // namespace DURVPrivate

namespace DURV {

// Waits until the engine clock reaches `timestamp` (engine microseconds) or one of the n cancel
// events is set. Engine time is converted to real time with the current speed and the wait is
// planned anew whenever the engine signals its time-state condition; while engine time does not
// run only the condition and the cancel events end the wait. A far timestamp waits (no overflow).
// Returns true when the timestamp is reached; false when a cancel event was set, with *which its
// index. *timeChanged ends true exactly when the last wait was ended by a change of the engine
// clock. which and timeChanged may be null; cancels null or n 0 means no cancel events.
// Reports and throws int 0xDEAD for n below 0 or an impossible result of the engine's wait.
// Needs a bound engine; the time monitor is left on every path. Thread-safe: it blocks only the
// calling thread.
bool WaitForTimestamp(long timestamp, int n, DURVEvent** cancels, int* which, bool* timeChanged);
// The same with one cancel event (none when null).
bool WaitForTimestamp(long timestamp, DURVEvent* cancel, bool* timeChanged);

} // namespace DURV
