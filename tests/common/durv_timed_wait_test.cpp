// Time arithmetic and deadlines: saturation at the long range, normalised deadlines.
#include <climits>
#include <ctime>
#include <gtest/gtest.h>

#include "durv_time_arithmetic.h"
#include "durv_timed_wait.h"

namespace {

TEST(TimeArithmetic, SumsSaturate) {
    struct Case {
        long a, b, expected;
    };
    // Results clamp to LONG_MAX or LONG_MIN on overflow; operands of opposite signs cannot
    // overflow, so LONG_MAX + LONG_MIN gives the exact -1.
    const Case cases[] = {
        {1, 2, 3},
        {LONG_MAX - 5, 10, LONG_MAX},
        {LONG_MAX, LONG_MAX, LONG_MAX},
        {LONG_MIN + 5, -10, LONG_MIN},
        {LONG_MAX, LONG_MIN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
        EXPECT_EQ(DURVPrivate::AddSaturated(c.a, c.b), c.expected);
    }
}

TEST(TimeArithmetic, EngineToRealTimeNeverOverflows) {
    struct Case {
        long timestamp, now;
        int speed;
        long expected;
    };
    // The cases follow (timestamp - now) × 1000 / speed, truncated toward zero: speed 2000 halves
    // a span, 500 doubles it, and a negative speed flips its sign. Overflow at any step saturates,
    // so LONG_MAX / 2 at speed 1 and LONG_MIN at speed -1000 both give LONG_MAX.
    const Case cases[] = {
        {1000000, 0, 2000, 500000},     {1000000, 0, 500, 2000000},
        {0, 1000000, 2000, -500000},    {1000, 0, 3, 333333}, // truncated toward zero
        {-1000, 0, 3, -333333},         {5000, 0, -1000, -5000},
        {LONG_MAX, 0, 1000, LONG_MAX},  {LONG_MAX, LONG_MIN, 1000, LONG_MAX},
        {LONG_MAX / 2, 0, 1, LONG_MAX}, {LONG_MIN, 10, 1, LONG_MIN},
        {LONG_MIN, 0, -1000, LONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timestamp << " from " << c.now << " at " << c.speed);
        EXPECT_EQ(DURVPrivate::EngineToRealTime(c.timestamp, c.now, c.speed), c.expected);
    }
}

TEST(TimedWait, DeadlinesAreNormalisedAndFarOnesStayFar) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Timeouts are in microseconds, so from 1000000, one second, onwards the deadline's second
    // must be later than now's.
    const long timeouts[] = {0, 1, 999999, 1000000, 1500000, -1, -1500000, LONG_MAX};
    for (long timeout : timeouts) {
        SCOPED_TRACE(timeout);
        const timespec deadline = DURVPrivate::MonotonicDeadline(timeout);
        EXPECT_GE(deadline.tv_nsec, 0);
        EXPECT_LT(deadline.tv_nsec, 1000000000);
        if (timeout >= 1000000) {
            EXPECT_GT(deadline.tv_sec, now.tv_sec);
        }
    }
    // LONG_MAX microseconds is about 9.22 × 10^12 seconds, so the deadline must land beyond now
    // plus 9 × 10^12 rather than wrapping into the past.
    EXPECT_GT(DURVPrivate::MonotonicDeadline(LONG_MAX).tv_sec, now.tv_sec + 9000000000000L);
}

TEST(TimedWait, FarTimeoutWaitsUntilTheStateIsSet) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition;
    ASSERT_TRUE(DURVPrivate::InitMonotonicCondition(&condition));
    bool state = false;
    // With the state false, both a poll and a 1000 µs wait must time out with -3.
    EXPECT_EQ(DURVPrivate::WaitForState(&mutex, &condition, state, 0), -3);
    EXPECT_EQ(DURVPrivate::WaitForState(&mutex, &condition, state, 1000), -3);
    state = true;
    // With the state already true, even the farthest timeout must return 0.
    EXPECT_EQ(DURVPrivate::WaitForState(&mutex, &condition, state, LONG_MAX), 0);
    pthread_cond_destroy(&condition);
}

} // namespace
