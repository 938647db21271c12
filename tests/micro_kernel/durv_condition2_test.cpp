// DURVCondition2: subscriptions, armed waits, signals and the ends of a wait.
#include <gtest/gtest.h>

#include "async_run.h"
#include "condition_fixture.h"
#include "durv_condition2.h"
#include "durv_event.h"
#include "durv_thrown_by.h"

namespace {

// The last constructor argument is the wait time-out. Here it is -1, so waits end only on a signal
// or a cut; the timed condition in the last test uses 0. cut is the event that WaitX hands back as
// the second wait target.
class Condition2Test : public ConditionFixture {
protected:
    DURVEvent cut{false, nullptr};
    DURVCondition2 condition{&mutex, &cut, -1};
};

// Subscribe() takes the next index from count. Subscribe(5) raises count to 6 and leaves entries 2
// to 4 without events. A later Subscribe(3) fills one of those gaps without changing count.
TEST_F(Condition2Test, SubscribeNumbersEntriesAndSkipsNone) {
    EXPECT_EQ(condition.Subscribe(), 0);
    EXPECT_EQ(condition.Subscribe(), 1);
    condition.Subscribe(5);
    EXPECT_EQ(condition.count, 6);
    for (int r = 2; r <= 4; ++r) {
        EXPECT_EQ(condition.events[r], nullptr) << r;
    }
    EXPECT_NE(condition.events[5], nullptr);
    condition.Subscribe(3);
    EXPECT_NE(condition.events[3], nullptr) << "a skipped entry gets its event when subscribed";
    EXPECT_EQ(condition.count, 6);
}

TEST_F(Condition2Test, ResubscribingClearsAStaleWaitAndEvent) {
    condition.Subscribe(0);
    DURVEvent* own;
    DURVEvent* cutOut;
    mutex.Lock();
    // WaitX arms entry 0 and returns with the mutex released, which is why it is locked again
    // before Signal.
    condition.WaitX(0, &own, &cutOut);
    mutex.Lock();
    condition.Signal();
    mutex.Release();
    ASSERT_EQ(own->Wait(0), 0);

    // The entry is still armed and its event still set from that signal; re-subscribing must clear
    // both.
    condition.Subscribe(0);
    EXPECT_EQ(condition.waiting[0], 0);
    EXPECT_EQ(own->Wait(0), -3) << "the event of a re-subscribed entry is clear";
}

TEST_F(Condition2Test, SignalSetsOnlyTheArmedReaders) {
    condition.Subscribe(0);
    condition.Subscribe(1);
    DURVEvent* own;
    DURVEvent* cutOut;
    mutex.Lock();
    // Nothing is armed yet, so this signal sets no event.
    condition.Signal();
    condition.WaitX(1, &own, &cutOut);
    EXPECT_EQ(cutOut, &cut);
    EXPECT_EQ(condition.events[0]->Wait(0), -3) << "no wait armed, no event set";
    EXPECT_EQ(own->Wait(0), -3);

    // A publish between arming and sleeping ends the sleep at once.
    mutex.Lock();
    condition.Signal();
    mutex.Release();
    DURVEvent* waitList[2] = {own, cutOut};
    // Index 0 of waitList is own, so 0 means the reader's own event woke the wait.
    EXPECT_EQ(DURVEvent::Wait(2, waitList, GenerousWaitMicroseconds), 0);
    // Result 0 is the normal end. AchieveWaitX disarms entry 1 and returns with the mutex held
    // again, hence the Release below.
    condition.AchieveWaitX(1, 0);
    EXPECT_EQ(condition.waiting[1], 0);
    mutex.Release();
}

TEST_F(Condition2Test, AchieveWaitXThrowsForEveryResultButItsOwnEvent) {
    struct Case {
        int result;
        int thrown;
    };
    // Result 1 (the cut event's index in the wait pair) throws 0xDEAD. A time-out (-3) or any
    // other index throws -4. In each case the mutex is free after the throw.
    Case const cases[] = {{1, 0xDEAD}, {-3, -4}, {2, -4}};
    condition.Subscribe(0);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.result);
        DURVEvent* own;
        DURVEvent* cutOut;
        mutex.Lock();
        condition.WaitX(0, &own, &cutOut);
        EXPECT_EQ(ThrownBy([&] { condition.AchieveWaitX(0, c.result); }), c.thrown);
        EXPECT_TRUE(MutexIsFree());
    }
}

TEST_F(Condition2Test, BlockingWaitEndsOnSignalCutOrTimeout) {
    condition.Subscribe(0);
    auto waiter = RunAsync([this] {
        mutex.Lock();
        condition.Wait(0);
        mutex.Release();
    });
    // AwaitBlockedWaits counts blocked waits since the host started, so the second waiter below is
    // awaited with 2.
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    mutex.Lock();
    condition.Signal();
    mutex.Release();
    ASSERT_TRUE(Finishes(waiter));
    waiter.get();

    auto cutWaiter = RunAsync([this] {
        mutex.Lock();
        try {
            condition.Wait(0);
        } catch (int value) {
            return value;
        }
        mutex.Release();
        return 0;
    });
    ASSERT_TRUE(host.AwaitBlockedWaits(2));
    condition.CutConnection();
    ASSERT_TRUE(Finishes(cutWaiter));
    // The cut throws out of Wait with the mutex already released, so the lambda returns without
    // calling Release.
    EXPECT_EQ(cutWaiter.get(), 0xDEAD);
    EXPECT_TRUE(MutexIsFree());

    // CutConnection leaves cut set, so it is reset before the timed condition reuses it.
    cut.Reset();
    DURVCondition2 timed(&mutex, &cut, 0);
    timed.Subscribe(0);
    mutex.Lock();
    // With a 0 time-out, Wait throws -3 at once and leaves the mutex free.
    EXPECT_EQ(ThrownBy([&] { timed.Wait(0); }), -3);
    EXPECT_TRUE(MutexIsFree());
}

} // namespace
