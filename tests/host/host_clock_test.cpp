// The stand-in engine's clock: engine time from accurate time, its changes, and the time slots.
#include <gtest/gtest.h>

#include "durv_kernel_forwarders.h"
#include "manual_clock_host.h"

namespace {

TEST(HostClockTest, EngineTimeFollowsSpeedPauseAndJumps) {
    HostClock clock(HostClock::Mode::Manual);
    // Each step applies its change and then moves accurate time on by advance; engineTime is the
    // engine time expected afterwards, with speeds in thousandths of real speed, as 2000 doubling
    // it shows.
    struct Step {
        const char* name;
        void (*change)(HostClock&);
        long advance;
        long engineTime;
    };
    const Step steps[] = {
        {"real time", [](HostClock&) {}, 1000, 1000},
        {"double speed", [](HostClock& c) { c.SetSpeed(2000); }, 1000, 3000},
        {"backwards at half speed", [](HostClock& c) { c.SetSpeed(-500); }, 2000, 2000},
        {"frozen", [](HostClock& c) { c.SetSpeed(0); }, 5000, 2000},
        {"paused at real speed",
         [](HostClock& c) {
             c.SetSpeed(1000);
             c.Pause();
         },
         5000, 2000},
        {"resumed", [](HostClock& c) { c.Resume(); }, 500, 2500},
        {"jump", [](HostClock& c) { c.Jump(-7000); }, 1000, -6000},
    };
    // Engine time carries over from step to step: 1000, then 1000 + 2 × 1000 = 3000, then 3000 −
    // 0.5 × 2000 = 2000; frozen and paused hold 2000, resuming adds 500, and the jump sets 2500 to
    // −7000 before 1000 more gives −6000.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(clock);
        clock.Advance(step.advance);
        EXPECT_EQ(clock.CurrentTime(), step.engineTime);
    }
    // Accurate time ignores speed, pause and jumps: 1000 + 1000 + 2000 + 5000 + 5000 + 500 + 1000
    // = 15500.
    EXPECT_EQ(clock.AccurateTime(), 15500);
}

TEST(HostClockTest, EveryChangeSignalsTheTimeStateConditionUnderTheMonitor) {
    HostClock clock(HostClock::Mode::Manual);
    void (*const changes[])(HostClock&) = {
        [](HostClock& c) { c.SetSpeed(3000); },
        [](HostClock& c) { c.Pause(); },
        [](HostClock& c) { c.Resume(); },
        [](HostClock& c) { c.Jump(42); },
    };
    for (auto change : changes) {
        clock.Monitor().Lock();
        DURVEvent* event = nullptr;
        // The waiter registers under the monitor lock, so each change must set the event it was
        // handed; a zero-timeout Wait then returns 0 rather than the timeout code.
        void* handle = clock.TimeStateCondition().WaitX(&event);
        change(clock);
        EXPECT_EQ(event->Wait(0), 0);
        clock.TimeStateCondition().AchieveWaitX(handle);
        clock.Monitor().Release();
    }
}

TEST(HostClockTest, TimeSlotsServeTheClock) {
    ManualClockHost host;
    DURVPrivate::SetAbsoluteTimeSpeed(500, 3);
    EXPECT_EQ(DURVPrivate::GetAbsoluteTimeSpeed(), 500);
    DURV::SetTimeSpeed(1500);
    EXPECT_EQ(DURV::TimeSpeed(), 1500);
    DURV::SetCurrentTime(1000);
    host.Clock().Advance(2000);
    // Engine time follows the engine speed of 1500, not the absolute speed of 500: 1000 + 1.5 ×
    // 2000 = 4000, whatever the two flags are.
    EXPECT_EQ(DURV::CurrentTime(false, false), 4000);
    EXPECT_EQ(DURV::CurrentTime(true, true), 4000);
    EXPECT_EQ(DURV::GetSystemAccurateTiming(), 2000);
    EXPECT_FALSE(DURV::IsPaused());
    EXPECT_EQ(DURV::TimeState(), HostClock::TimeRunning);
    host.Clock().Pause();
    EXPECT_TRUE(DURV::IsPaused());
    EXPECT_EQ(DURV::TimeState(), HostClock::TimeNotRunning);
    EXPECT_TRUE(host.kernel.Reports().empty());
}

} // namespace
