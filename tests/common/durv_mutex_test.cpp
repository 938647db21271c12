// Plain and recursive locks and the scope guard, including a contention stress run.
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "durv_event_basic.h"
#include "durv_mutex.h"
#include "generous_wait.h"

namespace {

// Tries the base (main) lock from another thread: false while some thread owns it.
bool FreeForOtherThreads(DURVMutex& mutex) {
    bool taken = false;
    // The try runs on a thread of its own, so a lock held by the calling thread counts as held by
    // someone else; the join makes taken readable here after the thread is done.
    std::thread([&] {
        taken = mutex.TryLock();
        // Releasing at once leaves the lock as it was found, so the helper can be called any
        // number of times within a test.
        if (taken)
            mutex.Release();
    }).join();
    return taken;
}

} // namespace

TEST(Mutex, TryLockIsTrueOnlyWhenTaken) {
    DURVMutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    // The plain lock does not nest: a second TryLock by the thread that already owns it fails.
    EXPECT_FALSE(mutex.TryLock()) << "the owner's second try must not report success";
    // While the main thread owns the lock, no other thread can take it.
    EXPECT_FALSE(FreeForOtherThreads(mutex));
    mutex.Release();
    // After the one Release the lock is free again for other threads.
    EXPECT_TRUE(FreeForOtherThreads(mutex));
}

// The owner a plain lock reports, also for the base of a recursive one, which its owner holds.
TEST(Mutex, HeldByCurrentThreadOnlyOnTheThreadThatTookIt) {
    DURVMutex mutex;
    EXPECT_FALSE(mutex.HeldByCurrentThread());
    mutex.Lock();
    EXPECT_TRUE(mutex.HeldByCurrentThread());
    bool seenElsewhere = true;
    // Asked on another thread, the answer is false even though the lock is held at that moment.
    std::thread([&] { seenElsewhere = mutex.HeldByCurrentThread(); }).join();
    EXPECT_FALSE(seenElsewhere);
    mutex.Release();
    EXPECT_FALSE(mutex.HeldByCurrentThread());

    DURVMutex2 recursive;
    recursive.Lock();
    EXPECT_TRUE(static_cast<DURVMutex&>(recursive).HeldByCurrentThread());
    recursive.Release();
    // One Lock and one Release bring the recursive lock back to depth zero, and its base lock is
    // then free as well.
    EXPECT_FALSE(static_cast<DURVMutex&>(recursive).HeldByCurrentThread());
}

TEST(Mutex2, SecondThreadBlocksUntilLastRelease) {
    DURVMutex2 mutex;
    for (int i = 0; i < 3; ++i)
        mutex.Lock();
    mutex.Release();
    mutex.Release();
    // Depth counts the owner's nested Lock calls: three locks minus two releases leave 1, so the
    // lock is still held.
    EXPECT_EQ(mutex.Depth(), 1);
    // No other thread is queued for the lock yet.
    EXPECT_FALSE(mutex.IsWaiting());
    EXPECT_TRUE(mutex.HeldByCurrentThread());

    DURVEventBasic acquired(false, "acquired");
    DURVEventBasic letGo(false, "letGo");
    // The second thread's Lock blocks until the main thread's last level goes; it then signals
    // acquired and keeps the lock until letGo is set.
    std::thread second([&] {
        mutex.Lock();
        acquired.Set();
        letGo.Wait(GenerousWaitMicroseconds);
        mutex.Release();
    });
    // Polling until the second thread is seen waiting makes sure the checks below see a blocked
    // thread, not one that has not started.
    ASSERT_TRUE(Eventually([&] { return mutex.IsWaiting(); }));
    // In this test a zero-timeout Wait on an event that is not set returns -3.
    EXPECT_EQ(acquired.Wait(0), -3) << "second thread got a lock that is still held";
    EXPECT_EQ(mutex.Depth(), 1);

    // This release drops the last level, which hands the lock to the waiting thread.
    mutex.Release();
    EXPECT_EQ(acquired.Wait(GenerousWaitMicroseconds), 0);
    EXPECT_FALSE(mutex.IsWaiting());
    // Depth 1 now counts the second thread's single level, not the main thread's.
    EXPECT_EQ(mutex.Depth(), 1);
    EXPECT_FALSE(mutex.HeldByCurrentThread()) << "held by the second thread only";
    letGo.Set();
    second.join();
    // Once the second thread releases, no thread holds any level.
    EXPECT_EQ(mutex.Depth(), 0);
    EXPECT_TRUE(FreeForOtherThreads(mutex));
}

TEST(MutexGuard, RecursiveGuardAddsAndRemovesOneLevel) {
    DURVMutex2 mutex;
    mutex.Lock();
    {
        DURVMutexGuard guard(mutex);
        // A guard on a recursive lock that the thread already holds adds a level: 1 from Lock plus
        // 1 from the guard gives 2.
        EXPECT_EQ(mutex.Depth(), 2);
        EXPECT_FALSE(guard.relock_mtx2()) << "guard already holds its level";
        // The plain-lock action is refused on a guard that holds a recursive lock.
        EXPECT_FALSE(guard.unlock_mtx()) << "plain action on a recursive guard";
        // Unlock takes away only the guard's own level, so the outer Lock stays in force.
        EXPECT_TRUE(guard.Unlock());
        EXPECT_EQ(mutex.Depth(), 1);
        // Once the guard has let its level go, a second recursive unlock has nothing to release
        // and fails.
        EXPECT_FALSE(guard.unlock_mtx2());
        EXPECT_TRUE(guard.Relock());
        EXPECT_EQ(mutex.Depth(), 2);
    }
    // Leaving the scope removes exactly the guard's one level, so the Lock taken before the guard
    // remains.
    EXPECT_EQ(mutex.Depth(), 1);
    mutex.Release();
    EXPECT_TRUE(FreeForOtherThreads(mutex));
}

TEST(MutexGuard, DroppedGuardReleasesNothingAtDestruction) {
    struct Case {
        const char* name;
        bool retake;
    };
    const Case cases[] = {{"dropped", false}, {"dropped and retaken", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DURVMutex plain;
        DURVMutex2 recursive;
        // The recursive lock is taken once before the guard, so its guard holds the second level.
        recursive.Lock();
        {
            DURVMutexGuard plainGuard(plain);
            DURVMutexGuard recursiveGuard(recursive);
            EXPECT_TRUE(plainGuard.Unlock());
            EXPECT_TRUE(recursiveGuard.Unlock());
            // With the guard's lock dropped, another thread can take the plain lock.
            EXPECT_TRUE(FreeForOtherThreads(plain));
            if (c.retake) {
                EXPECT_TRUE(plainGuard.Relock());
                EXPECT_TRUE(recursiveGuard.Relock());
                // A relock of a plain guard that already holds its lock again fails.
                EXPECT_FALSE(plainGuard.relock_mtx());
                // Retaken, the plain lock is held again.
                EXPECT_FALSE(FreeForOtherThreads(plain));
            }
        }
        // In both cases the plain lock is free after the scope: a dropped guard releases nothing
        // at destruction, and a retaken one releases the lock it took back.
        EXPECT_TRUE(FreeForOtherThreads(plain));
        // Each guard took one level and gave back one, leaving only the Lock from before the
        // scope.
        EXPECT_EQ(recursive.Depth(), 1);
        recursive.Release();
    }
}

TEST(Mutex2, StressNestedLocking) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    DURVMutex2 mutex;
    long counter = 0; // guarded by mutex
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Both guards lock the same recursive lock on the same thread, so each round runs
                // at depth 2.
                DURVMutexGuard outer(mutex);
                DURVMutexGuard inner(mutex);
                ++counter;
                // On every 64th round the inner level is dropped; the outer guard still holds the
                // lock, so the extra increment stays protected.
                if (i % 64 == 0) {
                    inner.Unlock();
                    ++counter;
                    inner.Relock();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // i % 64 == 0 is true for i = 0, 64, …, 19968, which is 313 rounds, and (20000 + 63) / 64 =
    // 313. Each thread adds 20000 + 313 = 20313, so four threads give 81252.
    EXPECT_EQ(counter, long{kThreads} * (kRounds + (kRounds + 63) / 64));
    // Every guard has been destroyed, so no level is left.
    EXPECT_EQ(mutex.Depth(), 0);
}
