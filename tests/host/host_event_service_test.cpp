// The stand-in engine's event service: multi-event waits, waiter registration and triggers.
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "async_run.h"
#include "durv_event.h"
#include "manual_clock_host.h"

namespace {

class EventServiceTest : public testing::Test {
protected:
    ManualClockHost host;
};

TEST_F(EventServiceTest, ZeroTimeoutGivesLowestSetIndexOrTimeoutAndChangesNothing) {
    struct Case {
        bool set[3];
        int expected;
    };
    // With a zero timeout, Wait returns the lowest index among set events, so {true, false, true}
    // gives 0, or -3 when none is set.
    const Case cases[] = {
        {{false, false, false}, -3},
        {{false, true, false}, 1},
        {{true, false, true}, 0},
        {{false, false, true}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set[0] << c.set[1] << c.set[2]);
        DURVEvent a(c.set[0], nullptr), b(c.set[1], nullptr), d(c.set[2], nullptr);
        DURVEvent* list[] = {&a, &b, &d};
        EXPECT_EQ(DURVEvent::Wait(3, list, 0), c.expected);
        // The zero-timeout wait must leave each event as it was, still set or clear, with no
        // waiter left registered.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i]->Wait(0), c.set[i] ? 0 : -3);
            EXPECT_EQ(list[i]->waiters.count, 0);
        }
    }
}

TEST_F(EventServiceTest, RefusesListsItCannotWaitOn) {
    DURVEvent a(true, nullptr);
    DURVEvent* withNull[] = {&a, nullptr};
    DURVEvent* single[] = {&a};
    // -4 for a count of zero or below, a null list, or a null entry in the list.
    EXPECT_EQ(host.Events().Wait(0, single, -1), -4);
    EXPECT_EQ(host.Events().Wait(-1, single, -1), -4);
    EXPECT_EQ(host.Events().Wait(1, nullptr, -1), -4);
    EXPECT_EQ(host.Events().Wait(2, withNull, -1), -4);
}

TEST_F(EventServiceTest, TimedWaitOnClearEventsTimesOutAndUnregisters) {
    DURVEvent a(false, nullptr), b(false, nullptr);
    // An event listed twice must still be fully unregistered when the wait times out.
    DURVEvent* list[] = {&a, &b, &a};
    EXPECT_EQ(DURVEvent::Wait(3, list, 2000), -3);
    EXPECT_EQ(a.waiters.count, 0);
    EXPECT_EQ(b.waiters.count, 0);
}

TEST_F(EventServiceTest, OneSetWakesThreeMultiEventWaiters) {
    DURVEvent shared(false, nullptr);
    DURVEvent own[3] = {{false, nullptr}, {false, nullptr}, {false, nullptr}};
    std::vector<std::future<int>> waits;
    for (DURVEvent& mine : own) {
        // Each waiter lists its own event first, so a wake through shared reports index 1, its
        // lowest index in the list.
        waits.push_back(RunAsync([&shared, &mine] {
            // The shared event twice: one registration, the lowest index.
            DURVEvent* list[] = {&mine, &shared, &shared};
            return DURVEvent::Wait(3, list, -1);
        }));
    }
    ASSERT_TRUE(host.AwaitBlockedWaits(3));
    // Three registrations on shared, one per waiter, although each waiter lists it twice.
    EXPECT_EQ(shared.waiters.count, 3);
    shared.Set();
    for (auto& wait : waits) {
        ASSERT_TRUE(Finishes(wait));
        EXPECT_EQ(wait.get(), 1);
    }
    // The single Set wakes all three, and every registration on every event is removed.
    EXPECT_EQ(shared.waiters.count, 0);
    for (DURVEvent& mine : own) {
        EXPECT_EQ(mine.waiters.count, 0);
    }
}

TEST_F(EventServiceTest, TriggerFiresWhenAccurateTimeArrives) {
    DURVEvent event(true, nullptr);
    EXPECT_TRUE(event.SetTrigger(1000));
    EXPECT_EQ(event.Wait(0), -3) << "SetTrigger clears a set event first";
    EXPECT_TRUE(event.triggerPending);
    // At 999 the trigger is still pending; one more unit reaches 1000 and fires it, clearing the
    // pending flag and the service's list of trigger times.
    host.Clock().Advance(999);
    EXPECT_EQ(event.Wait(0), -3);
    host.Clock().Advance(1);
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_FALSE(event.triggerPending);
    EXPECT_TRUE(host.Events().TriggerTimes().empty());
}

TEST_F(EventServiceTest, CancelledTriggerNeverFires) {
    DURVEvent reset(false, nullptr);
    // ResetTrigger cancels the pending trigger; below, an event is destroyed with one pending, and
    // its entry must leave the service's list.
    reset.SetTrigger(1000);
    reset.ResetTrigger();
    EXPECT_FALSE(reset.triggerPending);
    {
        DURVEvent destroyed(false, nullptr);
        destroyed.SetTrigger(1000);
        EXPECT_EQ(host.Events().TriggerTimes().size(), 1u);
    }
    EXPECT_TRUE(host.Events().TriggerTimes().empty()) << "the destructor cancels the trigger";
    // Well past 1000, the reset event stays clear.
    host.Clock().Advance(5000);
    EXPECT_EQ(reset.Wait(0), -3);
}

TEST_F(EventServiceTest, SecondTriggerOfAnEventReplacesTheFirst) {
    DURVEvent event(false, nullptr);
    // One trigger per event: the second replaces the first, so only 3000 is listed and the event
    // is still clear at 2000.
    event.SetTrigger(1000);
    event.SetTrigger(3000);
    EXPECT_EQ(host.Events().TriggerTimes(), std::vector<long>{3000});
    host.Clock().Advance(2000);
    EXPECT_EQ(event.Wait(0), -3);
    host.Clock().Advance(1000);
    EXPECT_EQ(event.Wait(0), 0);
}

// Real time from here on: the trigger thread fires while other threads reset and destroy.
TEST(EventServiceStressTest, NoSetReachesAnEventAfterItsTriggerIsCancelled) {
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // Every event is destroyed within its iteration, half after ResetTrigger and half with the
        // trigger still pending, while the trigger thread runs; at the end no trigger may remain
        // listed.
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                auto event = std::make_unique<DURVEvent>(false, nullptr);
                event->SetTrigger((i + t) % 3);
                if (i % 2 == 0) {
                    event->ResetTrigger();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(kernel.Events().TriggerTimes().empty());
}

TEST(EventServiceStressTest, PingPongThroughMultiEventWaitsLosesNoWakeUp) {
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    constexpr int Rounds = 2000;
    DURVEvent ping(false, nullptr), pong(false, nullptr), never(false, nullptr);
    // never is never set, so each wake returns index 1 and counts as an answer; a lost wake-up
    // would hang and make Finishes fail.
    auto player = [&never](DURVEvent& mine, DURVEvent& other, bool serve) {
        int answered = 0;
        for (int i = 0; i < Rounds; ++i) {
            if (serve) {
                other.Set();
            }
            DURVEvent* list[] = {&never, &mine};
            if (DURVEvent::Wait(2, list, -1) == 1) {
                ++answered;
            }
            // Each player resets its own event before setting the other's, so the other's next Set
            // always comes after this Reset and cannot be wiped out by it.
            mine.Reset();
            if (!serve) {
                other.Set();
            }
        }
        return answered;
    };
    auto server = RunAsync([&] { return player(pong, ping, true); });
    auto receiver = RunAsync([&] { return player(ping, pong, false); });
    ASSERT_TRUE(Finishes(server));
    ASSERT_TRUE(Finishes(receiver));
    EXPECT_EQ(server.get(), Rounds);
    EXPECT_EQ(receiver.get(), Rounds);
}

// Two waiters list the same two events in opposite orders while both events are set and reset
// from other threads: each Set locks the waiters of its event in array order, so the orders must
// agree across events (the thread sanitizer reports any inversion).
TEST(EventServiceStressTest, SetsOfEventsSharingWaitersLockThemInOneOrder) {
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    constexpr int Rounds = 3000;
    DURVEvent a(false, nullptr), b(false, nullptr);
    std::atomic<bool> done{false};
    // A timeout of 100 keeps each waiter looping and registering again until done, so its
    // registrations overlap the setters' Sets.
    auto waiter = [&done](DURVEvent* first, DURVEvent* second) {
        DURVEvent* list[] = {first, second};
        while (!done.load()) {
            DURVEvent::Wait(2, list, 100);
        }
    };
    auto setter = [](DURVEvent& event) {
        for (int i = 0; i < Rounds; ++i) {
            event.Set();
            event.Reset();
        }
    };
    // The waiters list a and b in opposite orders, so a Set of either event meets both waiters.
    std::thread first(waiter, &a, &b), second(waiter, &b, &a);
    auto setA = RunAsync([&] { setter(a); });
    auto setB = RunAsync([&] { setter(b); });
    EXPECT_TRUE(Finishes(setA));
    EXPECT_TRUE(Finishes(setB));
    done = true;
    first.join();
    second.join();
}

} // namespace
