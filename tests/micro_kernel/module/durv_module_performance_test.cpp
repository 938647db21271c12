// Performance monitoring: counter, window of periods, average and extremes on engine time.
#include <gtest/gtest.h>
#include <vector>

#include "durv_module.h"
#include "durv_property.h"
#include "manual_clock_host.h"

namespace {

// Runs DURVModule::PerformanceMonitoring on a module built with its performance figures (second
// constructor argument true), moving a manual clock to each chosen engine time before every call.
// Each call increments the counter; apart from the first call and the first one after the window
// size changes, it also stores the period since the previous call in a window whose size comes
// from nbPeriodsProperty. The average, maximum and minimum properties are then read back from the
// periods left in that window.
class DURVModulePerformanceTest : public ::testing::Test {
protected:
    long Read(DURVProperty* property) {
        // -99 shows whether Get wrote anything at all.
        long value = -99;
        property->Get(value);
        return value;
    }

    // Calls PerformanceMonitoring at each of the engine times.
    void CallAt(std::vector<long> const& times) {
        for (long time : times) {
            host.Clock().Jump(time);
            module.PerformanceMonitoring();
        }
    }

    void ExpectFigures(long average, long maximum, long minimum) {
        EXPECT_EQ(Read(module.averagePeriodProperty), average);
        EXPECT_EQ(Read(module.maxPeriodProperty), maximum);
        EXPECT_EQ(Read(module.minPeriodProperty), minimum);
    }

    ManualClockHost host;
    DURVModule module{"cam", true, false};
};

TEST_F(DURVModulePerformanceTest, FirstCallOnlyCountsAndNotesTheTime) {
    CallAt({500});
    EXPECT_EQ(Read(module.counterProperty), 1);
    ExpectFigures(0, 0, 0);
    // By default the window holds 10 periods, in storage with a capacity of 16.
    EXPECT_EQ(module.periods.count, 10);
    EXPECT_EQ(module.periods.capacity, 16);
    EXPECT_FALSE(module.nbPeriodsProperty->PropertyChanged());
}

TEST_F(DURVModulePerformanceTest, WindowKeepsTheLastPeriods) {
    struct Case {
        long nbPeriods;
        std::vector<long> times;
        long average;
        long maximum;
        long minimum;
    };
    // Example {2, {0, 100, 300, 350}}: the call at 0 only notes the time. The periods are 100, 200
    // and 50, and a window of 2 keeps 200 and 50, giving an average of 125, a maximum of 200 and a
    // minimum of 50. For {3, ...} the last three periods are 10, 10 and 1, and integer division
    // gives 21 / 3 = 7.
    Case const cases[] = {
        {10, {0, 100, 300}, 150, 200, 100},         {2, {0, 100, 300, 350}, 125, 200, 50},
        {2, {0, 100, 300, 350, 650}, 175, 300, 50}, {2, {0, 100, 300, 600}, 250, 300, 200},
        {3, {0, 10, 20, 30, 40, 41}, 7, 10, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.times.size());
        module.nbPeriodsProperty->Set(c.nbPeriods);
        CallAt(c.times);
        ExpectFigures(c.average, c.maximum, c.minimum);
    }
    // One count per call across all cases: 3 + 4 + 5 + 4 + 6 = 22.
    EXPECT_EQ(Read(module.counterProperty), 3 + 4 + 5 + 4 + 6);
}

TEST_F(DURVModulePerformanceTest, NewWindowStartsAfterOneMoreCall) {
    CallAt({0, 100, 300});
    module.nbPeriodsProperty->Set(3L);
    CallAt({1000});
    ExpectFigures(150, 200, 100);
    // The first call after the size change empties the slots (-1) and only notes the time, so the
    // figures stay at their old values until the next call.
    EXPECT_EQ(module.periods[0], -1);
    CallAt({1040});
    ExpectFigures(40, 40, 40);
}

TEST_F(DURVModulePerformanceTest, WindowShorterThanOnePeriodCountsAsOne) {
    module.nbPeriodsProperty->Set(0L);
    CallAt({0, 70, 100});
    // A size of 0 is taken as 1, so of the periods 70 and 30 only 30 remains.
    ExpectFigures(30, 30, 30);
    EXPECT_EQ(module.periods.count, 1);
}

TEST_F(DURVModulePerformanceTest, ModuleWithoutFiguresIgnoresTheCall) {
    // Without figures the module has no properties, and the call must do nothing rather than fail.
    DURVModule plain("plain", false, false);
    plain.PerformanceMonitoring();
    EXPECT_EQ(plain.NbProperties(), 0);
}

} // namespace
