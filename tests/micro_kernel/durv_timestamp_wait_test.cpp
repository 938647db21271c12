// DURV::WaitForTimestamp on the stand-in host's manual clock, and the DURVTimer stopwatch.
#include <atomic>
#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "async_run.h"
#include "durv_event.h"
#include "durv_thrown_by.h"
#include "durv_timer.h"
#include "durv_timestamp_wait.h"
#include "manual_clock_host.h"
#include "scripted_event_service.h"

namespace {

// Fields hold WaitForTimestamp's result. `reached` is its return value. `which` is the index of
// the cancel event that ended the wait, or -1 when none did. `timeChanged` is set when a clock
// jump, rather than time passing, brought the timestamp.
struct Outcome {
    bool reached;
    int which;
    bool timeChanged;
};

// Each test gets its own ManualClockHost, whose clock moves only when the test calls Advance,
// Jump, Pause, Resume or SetSpeed, so each wait's end can be driven step by step.
class TimestampWaitTest : public testing::Test {
protected:
    // Fails the test if a wait returned or threw while still holding the clock's monitor. The
    // release gives back the lock that the check itself just took.
    void TearDown() override {
        ASSERT_TRUE(host.Clock().Monitor().TryLock()) << "the time monitor was left held";
        host.Clock().Monitor().Release();
    }

    Outcome WaitFor(long timestamp, std::vector<DURVEvent*> cancels) {
        // The seeds are -2 and true, neither of which a successful wait leaves behind, so the
        // expectations also prove that the call wrote both out-parameters.
        Outcome outcome{false, -2, true};
        outcome.reached =
            DURV::WaitForTimestamp(timestamp, static_cast<int>(cancels.size()), cancels.data(),
                                   &outcome.which, &outcome.timeChanged);
        return outcome;
    }
    std::future<Outcome> StartWait(long timestamp, std::vector<DURVEvent*> cancels = {}) {
        // Captures `cancels` by value so the vector outlives the caller's temporary while the wait
        // runs on another thread. The events it points to must still outlive the future.
        return RunAsync([this, timestamp, cancels] { return WaitFor(timestamp, cancels); });
    }
    // Engine time runs at the clock's speed and stands while paused; accurate time is what Advance
    // moves. Trigger times are in accurate time, so expectations are built from AccurateNow.
    long EngineNow() { return host.Clock().CurrentTime(); }
    long AccurateNow() { return host.Clock().AccurateTime(); }

    ManualClockHost host;
};

// Every case must end before blocking, with `which` -1 and no time change; a timestamp 1 ahead
// still counts as reached.
TEST_F(TimestampWaitTest, TimestampAlreadyReachedReturnsAtOnce) {
    struct Case {
        const char* name;
        int speed;
        long ahead;
    };
    const Case cases[] = {
        {"now", 1000, 0},
        {"past", 1000, -5000},
        {"within the minimum wait", 1000, 1},
        {"ahead while time runs backwards", -1000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared across cases, so each case sets its own speed rather than relying on
        // the previous one.
        host.Clock().SetSpeed(c.speed);
        const Outcome outcome = WaitFor(EngineNow() + c.ahead, {});
        EXPECT_TRUE(outcome.reached);
        EXPECT_EQ(outcome.which, -1);
        EXPECT_FALSE(outcome.timeChanged);
    }
}

// Speed 2000 runs engine time twice as fast as accurate time, so a timestamp 1000000 ahead maps to
// a trigger 500000 ahead. Advancing 499999 leaves it one short, and the last unit ends the wait.
TEST_F(TimestampWaitTest, DoubleSpeedReachesTheTimestampInHalfTheRealTime) {
    host.Clock().SetSpeed(2000);
    std::future<Outcome> wait = StartWait(EngineNow() + 1000000);
    // Waits until the waiting thread has blocked, so the trigger it planned can be read. The count
    // is cumulative over the host's life.
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    EXPECT_EQ(host.Events().TriggerTimes(), std::vector<long>{AccurateNow() + 500000});
    host.Clock().Advance(499999);
    EXPECT_TRUE(StillRunning(wait));
    host.Clock().Advance(1);
    ASSERT_TRUE(Finishes(wait));
    const Outcome outcome = wait.get();
    EXPECT_TRUE(outcome.reached);
    EXPECT_FALSE(outcome.timeChanged);
}

// After 400000 of 1000000, Pause makes the wait block again (second block) with no trigger. A
// large Advance then moves nothing. Resume re-plans the remaining 600000 at one engine unit per
// accurate unit (third block). The wait ends as reached, without timeChanged.
TEST_F(TimestampWaitTest, PauseThenResumeReachesTheTimestampWithoutTimeChanged) {
    std::future<Outcome> wait = StartWait(EngineNow() + 1000000);
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    host.Clock().Advance(400000);
    host.Clock().Pause();
    ASSERT_TRUE(host.AwaitBlockedWaits(2));
    EXPECT_TRUE(host.Events().TriggerTimes().empty()) << "no trigger while time stands";
    host.Clock().Advance(10000000);
    EXPECT_TRUE(StillRunning(wait));
    host.Clock().Resume();
    ASSERT_TRUE(host.AwaitBlockedWaits(3));
    EXPECT_EQ(host.Events().TriggerTimes(), std::vector<long>{AccurateNow() + 600000});
    host.Clock().Advance(600000);
    ASSERT_TRUE(Finishes(wait));
    const Outcome outcome = wait.get();
    EXPECT_TRUE(outcome.reached);
    EXPECT_FALSE(outcome.timeChanged);
}

// Jump moves engine time past the timestamp without accurate time passing. The wait still reports
// reached, but with timeChanged true, unlike the cases driven by Advance.
TEST_F(TimestampWaitTest, ClockJumpPastTheTimestampReportsTimeChanged) {
    const long timestamp = EngineNow() + 1000000;
    std::future<Outcome> wait = StartWait(timestamp);
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    host.Clock().Jump(timestamp + 10);
    ASSERT_TRUE(Finishes(wait));
    const Outcome outcome = wait.get();
    EXPECT_TRUE(outcome.reached);
    EXPECT_TRUE(outcome.timeChanged);
}

TEST_F(TimestampWaitTest, CancelEventReturnsItsIndex) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "time stands" : "time runs");
        if (paused) {
            host.Clock().Pause();
        }
        // Blocked-wait counts accumulate on the shared host, and the paused round runs second. It
        // therefore waits for the second block, even though it blocks only once itself.
        const long blocked = paused ? 2 : 1;
        DURVEvent first(false, nullptr), second(false, nullptr);
        std::future<Outcome> wait = StartWait(EngineNow() + 1000000, {&first, &second});
        ASSERT_TRUE(host.AwaitBlockedWaits(blocked));
        // Setting the second event ends the wait with `which` 1, its place in the list, and
        // `reached` false, whether or not time stands.
        second.Set();
        ASSERT_TRUE(Finishes(wait));
        const Outcome outcome = wait.get();
        EXPECT_FALSE(outcome.reached);
        EXPECT_EQ(outcome.which, 1);
        EXPECT_FALSE(outcome.timeChanged);
    }
}

// Each timestamp is too far to plan without overflow. LONG_MAX is the last value. At speed 1,
// engine time moves a thousandth as fast, which multiplies LONG_MAX/2 by 1000. LONG_MIN is far
// behind a backward clock. The trigger is capped at LONG_MAX, and only the cancel event (index 0)
// ends the wait.
TEST_F(TimestampWaitTest, FarTimestampWaitsInsteadOfOverflowing) {
    struct Case {
        const char* name;
        int speed;
        long timestamp;
    };
    const Case cases[] = {
        {"latest timestamp", 1000, LONG_MAX},
        {"slow clock multiplies the distance", 1, LONG_MAX / 2},
        {"timestamp far behind a clock running backwards", -1000, LONG_MIN},
    };
    // Blocked counts accumulate across cases on the shared host, hence the running total.
    long blocked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Clock().SetSpeed(c.speed);
        DURVEvent cancel(false, nullptr);
        std::future<Outcome> wait = StartWait(c.timestamp, {&cancel});
        ASSERT_TRUE(host.AwaitBlockedWaits(++blocked));
        EXPECT_EQ(host.Events().TriggerTimes(), std::vector<long>{LONG_MAX});
        host.Clock().Advance(3600000000L);
        EXPECT_TRUE(StillRunning(wait));
        cancel.Set();
        ASSERT_TRUE(Finishes(wait));
        const Outcome outcome = wait.get();
        EXPECT_FALSE(outcome.reached);
        EXPECT_EQ(outcome.which, 0);
    }
}

// `owned` keeps the 100 events alive for the whole wait. Setting entry 77 checks that the index is
// reported correctly deep in a long list.
TEST_F(TimestampWaitTest, ManyCancelEventsLeaveTheInlineList) {
    std::vector<std::unique_ptr<DURVEvent>> owned;
    std::vector<DURVEvent*> cancels;
    for (int i = 0; i < 100; ++i) {
        owned.push_back(std::make_unique<DURVEvent>(false, nullptr));
        cancels.push_back(owned.back().get());
    }
    std::future<Outcome> wait = StartWait(EngineNow() + 1000000, cancels);
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    cancels[77]->Set();
    ASSERT_TRUE(Finishes(wait));
    EXPECT_EQ(wait.get().which, 77);
}

TEST_F(TimestampWaitTest, NoCancelEventsAndTheOneEventForm) {
    DURVEvent set(true, nullptr);
    bool timeChanged = true;
    // The event is already set, so this one-event form returns false at once and clears
    // timeChanged.
    EXPECT_FALSE(DURV::WaitForTimestamp(EngineNow() + 1000, &set, &timeChanged));
    EXPECT_FALSE(timeChanged);
    // A null list with a count: no cancel events, so only the clock ends the wait.
    std::future<bool> wait = RunAsync([this] {
        return DURV::WaitForTimestamp(EngineNow() + 1000, 3, nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    host.Clock().Advance(1000);
    ASSERT_TRUE(Finishes(wait));
    EXPECT_TRUE(wait.get());
}

// A negative count is rejected before any wait. It throws 0xDEAD and leaves exactly one report at
// severity 2, level 0.
TEST_F(TimestampWaitTest, NegativeCancelCountReportsAndThrowsModuleDeath) {
    EXPECT_EQ(ThrownBy([&] { DURV::WaitForTimestamp(EngineNow(), -1, nullptr, nullptr, nullptr); }),
              0xDEAD);
    const auto reports = host.kernel.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "DURV::WaitForTimestamp [line:751] [nbCancelEvents:-1] < 0");
    EXPECT_EQ(reports[0].severity, 2);
    EXPECT_EQ(reports[0].level, 0);
}

// ScriptedEventHost's service returns a scripted result that a real multi-event wait could not.
// Each of these results must throw 0xDEAD and file one report. The monitor and the time-state
// condition's pool entry must also be left available.
TEST(TimestampWaitFailureTest, ImpossibleWaitResultsReportAndThrowWithEverythingGivenBack) {
    struct Case {
        bool paused;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {true, -4,
         "DURV::WaitForTimestamp [line:806] Failed due to an unknown problem [result:-4]"},
        {true, 3, "DURV::WaitForTimestamp [line:824] Failed due to an unknown problem [result:3]"},
        {false, -4,
         "DURV::WaitForTimestamp [line:874] Failed due to an unknown problem [result:-4]"},
        {false, 4, "DURV::WaitForTimestamp [line:910] Failed due to an unknown problem [result:4]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedEventHost host;
        if (c.paused) {
            host.Clock().Pause();
        }
        host.service.result = c.result;
        DURVEvent cancels[2] = {{false, nullptr}, {false, nullptr}};
        DURVEvent* list[] = {&cancels[0], &cancels[1]};
        EXPECT_EQ(ThrownBy([&] {
                      DURV::WaitForTimestamp(host.Clock().CurrentTime() + 1000, 2, list, nullptr,
                                             nullptr);
                  }),
                  0xDEAD);
        // The service saw the two cancel events plus the wait's own events: one while paused (3 in
        // all) and two while time runs (4 in all).
        EXPECT_EQ(host.service.lastCount, c.paused ? 3 : 4);
        const auto reports = host.Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, c.text);
        EXPECT_EQ(reports[0].level, 0);
        ASSERT_TRUE(host.Clock().Monitor().TryLock()) << "the time monitor was left";
        host.Clock().Monitor().Release();
        const DURVCondition& condition = host.Clock().TimeStateCondition();
        ASSERT_EQ(condition.pool.count, 1);
        EXPECT_TRUE(condition.pool.First()->value.available)
            << "the condition entry was given back";
    }
}

// Real time: waiters plan and re-plan while another thread keeps changing the clock; jumps
// forward guarantee progress whatever the speed.
TEST(TimestampWaitStressTest, WaitsSurviveClockChangesAndReachTheirTimestamps) {
    // Runs on the real clock with reports silenced. The kernel is installed so DURV calls use this
    // clock.
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    HostClock& clock = kernel.Clock();
    constexpr int Waiters = 4;
    constexpr int WaitsEach = 100;
    std::atomic<int> running{Waiters};
    std::vector<std::future<int>> waiters;
    for (int w = 0; w < Waiters; ++w) {
        waiters.push_back(RunAsync([&clock, &running] {
            int reached = 0;
            for (int i = 0; i < WaitsEach; ++i) {
                // Each wait is 300 ahead; the sum counts the waits that returned reached, and
                // every one must.
                reached += DURV::WaitForTimestamp(clock.CurrentTime() + 300, nullptr, nullptr);
            }
            // The changer loops until this reaches zero, so a waiter that never finishes would
            // also keep the changer running.
            --running;
            return reached;
        }));
    }
    auto changer = RunAsync([&clock, &running] {
        while (running.load() > 0) {
            clock.SetSpeed(2000);
            clock.Pause();
            clock.Resume();
            clock.SetSpeed(0);
            clock.SetSpeed(-1000);
            clock.SetSpeed(1000);
            // Speed 0 and backward speeds can keep a wait from ever coming due. The forward jump
            // of 1000, more than each wait's 300, makes every wait reachable on each loop.
            clock.Jump(clock.CurrentTime() + 1000);
        }
    });
    for (auto& waiter : waiters) {
        ASSERT_TRUE(Finishes(waiter));
        EXPECT_EQ(waiter.get(), WaitsEach);
    }
    ASSERT_TRUE(Finishes(changer));
}

// Trace: Start, 3000 passes, Stop gives 3000; 7000 stopped adds nothing. Restarting shows 4000
// while running. Starting again while running drops that 1000 span, so the next 2000 gives 3000 +
// 2000 = 5000. The second Stop adds nothing.
TEST(TimerTest, AccumulatesRunningSpansOfAccurateTime) {
    ManualClockHost host;
    DURVTimer timer;
    timer.Start();
    host.Clock().Advance(3000);
    timer.Stop();
    host.Clock().Advance(7000);
    EXPECT_EQ(timer.Time(), 3000) << "stopped time does not count";
    timer.Start();
    host.Clock().Advance(1000);
    EXPECT_EQ(timer.Time(), 4000) << "the running span counts";
    timer.Start();
    host.Clock().Advance(2000);
    timer.Stop();
    timer.Stop();
    EXPECT_EQ(timer.Time(), 5000) << "a restart keeps the total and starts a new span";
    timer.Reset();
    EXPECT_EQ(timer.Time(), 0);
    // Reset also stops the timer, not just its total.
    EXPECT_FALSE(timer.running);
}

} // namespace
