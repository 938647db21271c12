// DURVTimer: a stopwatch on the engine's accurate clock.
#pragma once

#include "durv_layout.h"

// Accumulates running spans of accurate time (microseconds). Reentrant; needs a bound engine.
class DURVTimer {
public:
    DURVTimer() = default;

    // Starts a span; on a running stopwatch restarts the current span and keeps the total.
    void Start();
    // Adds the running span to the total and stops; nothing when stopped.
    void Stop();
    // Total 0, stopped.
    void Reset();
    // The total, plus the running span while running.
    long Time() const;

    // Fields in order, as the SDK's public record has them.
    long total = 0;
    long start = 0;
    bool running = false;
};

DURV_ASSERT_SIZE(DURVTimer, 24);
DURV_ASSERT_OFFSET(DURVTimer, start, 8)
DURV_ASSERT_OFFSET(DURVTimer, running, 16)
