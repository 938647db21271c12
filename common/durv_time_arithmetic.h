// Time units and overflow-free arithmetic on microsecond times: sums and conversions saturate at
// the long range. Thread-safe: pure functions.
#pragma once

#include <climits>

namespace DURVPrivate {

constexpr long MicrosecondsPerSecond = 1000000;
constexpr long NanosecondsPerMicrosecond = 1000;
constexpr long NanosecondsPerSecond = 1000000000;

// a + b, clamped to [LONG_MIN, LONG_MAX]: a deadline computed from a far time-out stays far.
inline long AddSaturated(long a, long b) {
    long sum;
    if (!__builtin_add_overflow(a, b, &sum)) {
        return sum;
    }
    return b > 0 ? LONG_MAX : LONG_MIN;
}

// Real microseconds needed for the engine clock to run from `now` to `timestamp` at `speed` per
// mille (speed not 0): (timestamp - now) * 1000 / speed, truncated toward zero, computed without
// intermediate overflow and clamped to the long range.
inline long EngineToRealTime(long timestamp, long now, int speed) {
    __int128 real = (static_cast<__int128>(timestamp) - now) * 1000 / speed;
    if (real > LONG_MAX) {
        return LONG_MAX;
    }
    if (real < LONG_MIN) {
        return LONG_MIN;
    }
    return static_cast<long>(real);
}

} // namespace DURVPrivate
