// DURVCondition: signals, abort, time-out and the pool of waiter events.
#include <gtest/gtest.h>
#include <vector>

#include "async_run.h"
#include "condition_fixture.h"
#include "durv_condition.h"

namespace {

// The fixture's `mutex` serves as the outside mutex for every condition. `abort` is shared by all
// conditions a test makes, so its state carries from one case to the next.
class ConditionTest : public ConditionFixture {
protected:
    // Waits on `condition` like a caller: mutex held around the wait.
    std::future<void> StartWaiter(DURVCondition& condition) {
        // The waiter holds the mutex around Wait, as callers must. Wait gives it up while blocked,
        // which is what lets the test lock it to signal.
        return RunAsync([this, &condition] {
            mutex.Lock();
            condition.Wait();
            mutex.Release();
        });
    }
    // The wait's thrown value, or 0 when it returned.
    int WaitResult(DURVCondition& condition) {
        mutex.Lock();
        // On a throw the mutex is not released here: Wait must already have freed it, which the
        // callers check. On a normal return Wait took it back, so it is released below.
        try {
            condition.Wait();
        } catch (int thrown) {
            return thrown;
        }
        mutex.Release();
        return 0;
    }

    DURVEvent abort{false, nullptr};
};

// One Signal releases both waiters blocked at that moment. A waiter arriving afterwards needs a
// new Signal. The pool then holds 2 entries, its largest number of simultaneous waiters.
TEST_F(ConditionTest, SignalReleasesTheCurrentWaitersOnly) {
    DURVCondition condition(&mutex, &abort, -1);
    std::future<void> first = StartWaiter(condition);
    std::future<void> second = StartWaiter(condition);
    ASSERT_TRUE(host.AwaitBlockedWaits(2));
    mutex.Lock();
    condition.Signal();
    mutex.Release();
    ASSERT_TRUE(Finishes(first));
    ASSERT_TRUE(Finishes(second));

    std::future<void> late = StartWaiter(condition);
    ASSERT_TRUE(host.AwaitBlockedWaits(3));
    EXPECT_TRUE(StillRunning(late)) << "a waiter that came after the signal waits for the next";
    mutex.Lock();
    condition.Signal();
    mutex.Release();
    ASSERT_TRUE(Finishes(late));
    EXPECT_EQ(condition.pool.count, 2) << "the pool keeps the largest number of waiters";
}

TEST_F(ConditionTest, EndsOfAWaitThatThrow) {
    struct Case {
        const char* name;
        bool aborted;
        long timeout;
        int thrown;
    };
    // A time-out of -1 means no time-out. A set abort event wins even over a zero time-out and
    // throws 0xDEAD, while a time-out throws -3.
    const Case cases[] = {
        {"abort event set", true, -1, 0xDEAD},
        {"abort wins over an elapsed time-out", true, 0, 0xDEAD},
        {"time-out", false, 1000, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.aborted) {
            // The previous case may have left `abort` set, so each case sets or resets it
            // explicitly.
            abort.Set();
        } else {
            abort.Reset();
        }
        DURVCondition condition(&mutex, &abort, c.timeout);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(WaitResult(condition), c.thrown);
            EXPECT_TRUE(MutexIsFree()) << "released before the throw";
        }
        // Three waits in turn reuse one pool entry, and each gives it back even when it ends by
        // throwing.
        ASSERT_EQ(condition.pool.count, 1) << "waits in turn share one entry";
        EXPECT_TRUE(condition.pool.First()->value.available);
    }
}

TEST_F(ConditionTest, AbortOperationSetsTheAbortEvent) {
    DURVCondition condition(&mutex, &abort, -1);
    std::future<void> waiter = RunAsync([&] { EXPECT_EQ(WaitResult(condition), 0xDEAD); });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    // Abort ends the blocked wait with 0xDEAD and leaves the abort event set, so Wait(0) on it
    // returns 0.
    condition.Abort();
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(abort.Wait(0), 0);
}

TEST_F(ConditionTest, ArmedWaitSeesSignalsAndGivesItsEntryBack) {
    DURVCondition condition(&mutex, &abort, -1);
    mutex.Lock();
    DURVEvent* event = nullptr;
    // WaitX arms a wait without blocking. It hands back the entry's event plus a handle for
    // AchieveWaitX, and frees the mutex. The event reports -3 with a zero wait until a Signal sets
    // it.
    void* handle = condition.WaitX(&event);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(MutexIsFree()) << "WaitX releases the mutex";
    EXPECT_EQ(event->Wait(0), -3);
    mutex.Lock();
    condition.Signal();
    mutex.Release();
    EXPECT_EQ(event->Wait(0), 0);
    condition.AchieveWaitX(handle);
    EXPECT_FALSE(mutex.TryLock()) << "AchieveWaitX returns with the mutex held";
    mutex.Release();
    ASSERT_EQ(condition.pool.count, 1);
    EXPECT_TRUE(condition.pool.First()->value.available);
}

// The entry's event is set by hand, then given back. A later Wait reusing that entry must start
// clear, so it times out with -3 after 1000 instead of returning.
TEST_F(ConditionTest, ReusedEntryStartsClear) {
    DURVCondition condition(&mutex, &abort, 1000);
    mutex.Lock();
    DURVEvent* event = nullptr;
    void* handle = condition.WaitX(&event);
    event->Set();
    condition.AchieveWaitX(handle);
    mutex.Release();
    EXPECT_EQ(WaitResult(condition), -3) << "a stale set event must not pass for a signal";
}

// A recursive lock handed as the outside mutex keeps its kind: the wait frees it for other
// threads and takes it back with its owner and depth.
TEST_F(ConditionTest, RecursiveOutsideMutexKeepsItsKind) {
    // DURVMutex2 is a recursive lock that tracks owner and depth. After WaitX the depth is 0, and
    // AchieveWaitX restores depth 1 for the same thread.
    DURVMutex2 recursive;
    DURVCondition condition(&recursive, &abort, -1);
    recursive.Lock();
    DURVEvent* event = nullptr;
    void* handle = condition.WaitX(&event);
    EXPECT_EQ(recursive.Depth(), 0) << "WaitX gives the recursive lock back";
    EXPECT_FALSE(recursive.HeldByCurrentThread());
    auto other = RunAsync([&] {
        recursive.Lock();
        bool const owned = recursive.HeldByCurrentThread();
        recursive.Release();
        return owned;
    });
    ASSERT_TRUE(Finishes(other));
    EXPECT_TRUE(other.get()) << "another thread owns the lock meanwhile";
    condition.AchieveWaitX(handle);
    EXPECT_TRUE(recursive.HeldByCurrentThread());
    EXPECT_EQ(recursive.Depth(), 1);
    recursive.Release();
}

} // namespace
