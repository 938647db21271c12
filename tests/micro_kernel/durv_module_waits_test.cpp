// Module waits in engine time, driven by the stand-in host's controllable clock.
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "async_run.h"
#include "durv_module.h"
#include "durv_thrown_by.h"
#include "manual_clock_host.h"

namespace {

// Times are in microseconds, with Second equal to one million of them.
constexpr long EngineStart = 1000000000;
constexpr long Second = 1000000;

// A module under a host whose accurate time moves only when the test says; engine time starts
// at EngineStart and runs at real speed.
struct WaitRig {
    WaitRig() { host.Clock().Jump(EngineStart); }

    // Makes the engine re-plan every timed wait (same speed: nothing else changes).
    void Nudge() { host.Clock().SetSpeed(host.Clock().Speed()); }
    // Runs body on its own thread and returns once it has blocked `waits` times in all.
    template <typename Body> auto Start(Body body, long waits = 1) {
        auto result = RunAsync(std::move(body));
        EXPECT_TRUE(host.AwaitBlockedWaits(waits));
        return result;
    }
    // The one pending trigger, relative to the accurate time now; -1 when there is none.
    long TriggerDelay() {
        auto times = host.Events().TriggerTimes();
        // TriggerTimes holds absolute accurate times, so the delay is taken relative to now.
        return times.size() == 1 ? times[0] - host.Clock().AccurateTime() : -1;
    }

    ManualClockHost host;
    DURVModule module{"m", false, false};
    DURVEvent event{false, nullptr};
};

// A 0 time-out never blocks: Wait4Event gives false and Wait4Events gives -3 for the clear event.
// Once the event is set, both return at once even with a one second limit.
TEST(ModuleWaits, ZeroTimeOutEndsAtOnce) {
    WaitRig rig;
    DURVEvent* events[1] = {&rig.event};
    EXPECT_FALSE(rig.module.Wait4Event(rig.event, 0));
    EXPECT_EQ(rig.module.Wait4Events(1, events, 0, true), -3);
    rig.event.Set();
    EXPECT_TRUE(rig.module.Wait4Event(rig.event, Second));
    EXPECT_EQ(rig.module.Wait4Events(1, events, Second, false), 0);
}

TEST(ModuleWaits, TimedWaitFollowsSpeedAndPauseWithoutEnding) {
    WaitRig rig;
    // Each clock change makes the wait re-plan and block once more. The count is 2 after
    // SetSpeed(500), 3 after Pause and 4 after Resume.
    auto result = rig.Start([&] { return rig.module.Wait4Event(rig.event, 10 * Second); });
    rig.host.Clock().SetSpeed(500);
    ASSERT_TRUE(rig.host.AwaitBlockedWaits(2));
    rig.host.Clock().Pause();
    ASSERT_TRUE(rig.host.AwaitBlockedWaits(3));
    rig.host.Clock().Resume();
    ASSERT_TRUE(rig.host.AwaitBlockedWaits(4));
    // At half speed 10 s of engine time take 20 s.
    rig.host.Clock().Advance(19 * Second);
    rig.Nudge();
    ASSERT_TRUE(rig.host.AwaitBlockedWaits(5));
    // At half speed, 19 s of accurate time are only 9.5 s of engine time, so the wait goes on.
    EXPECT_TRUE(StillRunning(result));
    rig.host.Clock().Advance(Second);
    rig.Nudge();
    ASSERT_TRUE(Finishes(result));
    // The time-out ends the wait with false.
    EXPECT_FALSE(result.get());
}

TEST(ModuleWaits, ClockJumpingBackRestartsTheTimeOut) {
    WaitRig rig;
    DURVEvent* events[1] = {&rig.event};
    auto result = rig.Start([&] { return rig.module.Wait4Events(1, events, 10 * Second, true); });
    // Back 5 s before the start: the 10 s count again from there, not the 15 s to the old end.
    rig.host.Clock().Advance(6 * Second);
    // After 6 s the clock jumps back to 5 s before the start. The full 10 s are then counted again
    // from the jump, so 9 s later the wait is still running and the tenth second ends it.
    rig.host.Clock().Jump(EngineStart - 5 * Second);
    ASSERT_TRUE(rig.host.AwaitBlockedWaits(2));
    rig.host.Clock().Advance(9 * Second);
    rig.Nudge();
    ASSERT_TRUE(rig.host.AwaitBlockedWaits(3));
    EXPECT_TRUE(StillRunning(result));
    rig.host.Clock().Advance(Second);
    rig.Nudge();
    ASSERT_TRUE(Finishes(result));
    EXPECT_EQ(result.get(), -3);
}

// Setting killEvent ends every wait here by throwing 0xDEAD, except the unlimited Wait4Event. That
// wait ends without a throw on killEvent alone and throws only when the module dies.
TEST(ModuleWaits, KillEndsWaitsThatHoldTheKillEvent) {
    struct Case {
        char const* what;
        std::function<void(WaitRig&)> wait;
        bool dying; // Die, or only the kill event
        int thrown;
    };
    DURVEvent* none[1] = {nullptr};
    // Wait4Events is given zero events, so only the kill event can end it before its one second
    // limit.
    Case const cases[] = {
        {"timed Wait4Event", [](WaitRig& r) { r.module.Wait4Event(r.event, 10 * Second); }, false,
         0xDEAD},
        {"unlimited Wait4Event, kill event only",
         [](WaitRig& r) { r.module.Wait4Event(r.event, -1); }, false, 0},
        {"unlimited Wait4Event", [](WaitRig& r) { r.module.Wait4Event(r.event, -1); }, true,
         0xDEAD},
        {"timed Wait4Events", [&](WaitRig& r) { r.module.Wait4Events(0, none, Second, true); },
         false, 0xDEAD},
        {"Rest", [](WaitRig& r) { r.module.Rest(10 * Second, nullptr); }, false, 0xDEAD},
        {"Wait", [](WaitRig& r) { r.module.Wait(EngineStart + Second, nullptr); }, false, 0xDEAD},
        {"WaitForTimestamp",
         [](WaitRig& r) { r.module.WaitForTimestamp(EngineStart + Second, &r.event, nullptr); },
         false, 0xDEAD},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        WaitRig rig;
        // Start returns once the wait has blocked, so the kill always reaches a waiting thread.
        auto result = rig.Start([&] { return ThrownBy([&] { c.wait(rig); }); });
        if (c.dying) {
            rig.module.Die();
        } else {
            rig.module.killEvent.Set();
        }
        ASSERT_TRUE(Finishes(result));
        EXPECT_EQ(result.get(), c.thrown);
    }
}

// Far time-outs, durations and timestamps wait for the event instead of overflowing into an
// immediate end.
TEST(ModuleWaits, FarLimitsDoNotOverflow) {
    struct Case {
        char const* what;
        std::function<bool(WaitRig&)> wait;
        bool expected; // the result once the event is set
    };
    // Wait4Event gives true when its event is set. Rest and Wait give false when the event cuts
    // them short.
    Case const cases[] = {
        {"Wait4Event", [](WaitRig& r) { return r.module.Wait4Event(r.event, LONG_MAX); }, true},
        {"Rest", [](WaitRig& r) { return r.module.Rest(LONG_MAX, &r.event); }, false},
        {"Wait", [](WaitRig& r) { return r.module.Wait(LONG_MAX, &r.event); }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        WaitRig rig;
        auto result = rig.Start([&] { return c.wait(rig); });
        // A LONG_MAX limit must leave the wait blocked rather than ending it at once.
        EXPECT_TRUE(StillRunning(result));
        rig.event.Set();
        ASSERT_TRUE(Finishes(result));
        EXPECT_EQ(result.get(), c.expected);
    }
}

TEST(ModuleWaits, EventListLimits) {
    WaitRig rig;
    // Every entry the same clear event: the limits count entries, not distinct events.
    std::vector<DURVEvent*> list(256, &rig.event);
    // Wait4Events accepts at most 254 entries, so 255 reports and throws -5. MsgWait4Events
    // accepts 255 and simply times out with -3, but 256 reports and throws. That makes exactly two
    // reports.
    EXPECT_EQ(ThrownBy([&] { rig.module.Wait4Events(255, list.data(), 0, true); }), -5);
    EXPECT_EQ(rig.module.MsgWait4Events(255, list.data(), 0, true), -3);
    EXPECT_EQ(ThrownBy([&] { rig.module.MsgWait4Events(256, list.data(), 0, true); }), -5);
    auto reports = rig.host.kernel.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "Wait4Events can't wait for more than 254 events simultaneously.");
    EXPECT_EQ(reports[1].text,
              "MsgWait4Events can't wait for more than 255 events simultaneously.");
}

// Rest counts engine time, so the pending trigger sits at the remaining engine time scaled by 1000
// / speed in accurate time.
TEST(ModuleWaits, RestCountsEngineTime) {
    struct Case {
        char const* what;
        int speed;
        std::function<void(WaitRig&)> midway; // after half the rest, in engine time
        long secondHalf;                      // accurate time the rest of it then takes
    };
    Case const cases[] = {
        {"double speed", 2000, [](WaitRig&) {}, Second / 4},
        {"time stopped for 2 s", 2000,
         [](WaitRig& r) {
             r.host.Clock().Pause();
             ASSERT_TRUE(r.host.AwaitBlockedWaits(2));
             // While the clock is paused no trigger pends. The 2 s that pass then add nothing, and
             // after Resume at speed 2000 the remaining half still takes 250000.
             EXPECT_EQ(r.TriggerDelay(), -1);
             r.host.Clock().Advance(2 * Second);
             r.host.Clock().Resume();
             ASSERT_TRUE(r.host.AwaitBlockedWaits(3));
         },
         Second / 4},
        {"half speed", 1000,
         [](WaitRig& r) {
             // Dropping to speed 500 halfway makes the remaining half second of engine time take a
             // full second.
             r.host.Clock().SetSpeed(500);
             ASSERT_TRUE(r.host.AwaitBlockedWaits(2));
         },
         Second},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        WaitRig rig;
        rig.host.Clock().SetSpeed(c.speed);
        auto result = rig.Start([&] { return rig.module.Rest(Second, nullptr); });
        // At speed 2000, half is 500000 * 1000 / 2000 = 250000, so the full one second rest is
        // armed 500000 ahead. At speed 1000, half is 500000.
        const long half = Second / 2 * 1000 / c.speed;
        EXPECT_EQ(rig.TriggerDelay(), 2 * half);
        rig.host.Clock().Advance(half);
        c.midway(rig);
        EXPECT_EQ(rig.TriggerDelay(), c.secondHalf);
        EXPECT_TRUE(StillRunning(result));
        rig.host.Clock().Advance(c.secondHalf);
        ASSERT_TRUE(Finishes(result));
        // A rest that runs its full length returns true.
        EXPECT_TRUE(result.get());
    }
}

TEST(ModuleWaits, WaitForAnEngineTimestamp) {
    WaitRig rig;
    // A timestamp already in the past returns true without blocking.
    EXPECT_TRUE(rig.module.Wait(EngineStart - 1, &rig.event));
    auto reached = rig.Start([&] { return rig.module.Wait(EngineStart + Second, &rig.event); });
    EXPECT_EQ(rig.TriggerDelay(), Second);
    rig.host.Clock().Advance(Second);
    ASSERT_TRUE(Finishes(reached));
    EXPECT_TRUE(reached.get());

    auto cancelled =
        rig.Start([&] { return rig.module.Wait(EngineStart + 9 * Second, &rig.event); }, 2);
    rig.event.Set();
    ASSERT_TRUE(Finishes(cancelled));
    // Setting the event cancels the wait before the timestamp, so it returns false.
    EXPECT_FALSE(cancelled.get());
}

TEST(ModuleWaits, WaitForTimestampNamesTheCancelEvent) {
    WaitRig rig;
    DURVEvent other(false, nullptr);
    DURVEvent* events[2] = {&other, &rig.event};
    int which = -9;
    auto result = rig.Start([&] {
        return rig.module.WaitForTimestamp(EngineStart + Second, 2, events, &which, nullptr);
    });
    rig.event.Set();
    ASSERT_TRUE(Finishes(result));
    EXPECT_FALSE(result.get());
    // which receives the index of the cancelling event in the list, here 1 for rig.event.
    EXPECT_EQ(which, 1);
    // The clock has not moved, so EngineStart is already reached and the call returns true.
    EXPECT_TRUE(rig.module.WaitForTimestamp(EngineStart, 2, events, &which, nullptr));
}

// While OneMoreLife keeps one life counted, Wait4Death gives false and warns at severity 1, level
// 2. The duration is 500 microsecond(s) for a 500 time-out and 1 second(s) for one second. After
// LoseOneLife it returns true.
TEST(ModuleWaits, Wait4DeathWarnsAfterTheShutdownTimeOut) {
    struct Case {
        long timeout;
        char const* duration;
    };
    Case const cases[] = {{500, "500 microsecond(s)"}, {Second, "1 second(s)"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.duration);
        WaitRig rig;
        rig.host.kernel.SetIntegerProperty("Engine.shutdownTimeout", c.timeout);
        rig.module.OneMoreLife();
        EXPECT_FALSE(rig.module.Wait4Death());
        auto reports = rig.host.kernel.Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text,
                  std::string("module m: Some threads are still running after ") + c.duration +
                      ". The model must be bugged. If this is considered as normal however, "
                      "consider increase the value of the Engine.shutdownTimeout property. I "
                      "destroy the component anyway. This might result in a system crash.");
        EXPECT_EQ(reports[0].severity, 1);
        EXPECT_EQ(reports[0].level, 2);
        rig.module.LoseOneLife();
        EXPECT_TRUE(rig.module.Wait4Death());
    }
}

} // namespace
