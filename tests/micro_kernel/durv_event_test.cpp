// DURVEvent alone: single waits, triggers without an engine, and the process helpers.
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "async_run.h"
#include "durv_event.h"
#include "durv_kernel_interface.h"
#include "manual_clock_host.h"
#include "scripted_event_service.h"

namespace {

// A single Wait returns 0 for a set event, even with a 0 or -1 time-out. A clear event gives -3
// once the time-out has run. Wait never resets the event, so the second Wait(0) sees the same
// state.
TEST(EventTest, SingleWaitTellsTheStateAndNeverClearsIt) {
    struct Case {
        bool set;
        long timeout;
        int expected;
    };
    const Case cases[] = {
        {true, 0, 0}, {false, 0, -3}, {false, 1500, -3}, {true, 1500, 0}, {true, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " timeout " << c.timeout);
        DURVEvent event(c.set, "trace");
        EXPECT_EQ(event.Wait(c.timeout), c.expected);
        EXPECT_EQ(event.Wait(0), c.set ? 0 : -3);
    }
}

// Set releases both waiters: the unlimited one and the timed one.
TEST(EventTest, SetReleasesEverySingleWaiter) {
    DURVEvent event(false, nullptr);
    auto first = RunAsync([&] { return event.Wait(-1); });
    auto second = RunAsync([&] { return event.Wait(GenerousWaitMicroseconds); });
    event.Set();
    ASSERT_TRUE(Finishes(first));
    ASSERT_TRUE(Finishes(second));
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
}

// Engine waiting threads registered in the waiter array wake on Set; a set event leaves them
// alone, so Set on it goes through even while one of their mutexes is held.
TEST(EventTest, SetWakesRegisteredWaitingThreadsOnlyWhenItSetsTheEvent) {
    DURVEvent event(false, nullptr);
    // Set signals each appended waiting thread through its own mutex and condition variable.
    DURVPosixWaitingThread waiting[3];
    for (DURVPosixWaitingThread& thread : waiting)
        event.waiters.Append(&thread);
    std::vector<std::future<bool>> woken;
    for (DURVPosixWaitingThread& thread : waiting) {
        // The state is written under every registered waiter's mutex, so reading it under one
        // is safe: this is how the engine's waiting threads look at it.
        woken.push_back(RunAsync([&event, &thread] {
            pthread_mutex_lock(&thread.mutex);
            // The loop rechecks the state after each wake, so a spurious wake-up is not taken as a
            // Set.
            while (!event.state)
                pthread_cond_wait(&thread.condition, &thread.mutex);
            pthread_mutex_unlock(&thread.mutex);
            return true;
        }));
    }
    event.Set();
    for (std::future<bool>& thread : woken)
        ASSERT_TRUE(Finishes(thread));

    // Holding one waiter's mutex proves that Set on an already set event does not take that mutex.
    // If it did, again would block until the unlock below and Finishes would fail.
    pthread_mutex_lock(&waiting[1].mutex);
    auto again = RunAsync([&event] {
        event.Set();
        return true;
    });
    EXPECT_TRUE(Finishes(again));
    pthread_mutex_unlock(&waiting[1].mutex);
    again.wait();
    EXPECT_EQ(event.Wait(0), 0);
}

TEST(EventTest, WithoutAnEngineSetTriggerOnlyClears) {
    // No kernel is installed, so SetTrigger has no service to arm. It clears the event, returns
    // true and leaves nothing pending.
    ASSERT_EQ(DURVPrivate::kernel, nullptr);
    DURVEvent event(true, nullptr);
    EXPECT_TRUE(event.SetTrigger(10));
    EXPECT_EQ(event.Wait(0), -3);
    EXPECT_FALSE(event.triggerPending);
    event.ResetTrigger();
    EXPECT_FALSE(event.MsgInQueue());
}

TEST(EventTest, DestructionCancelsOnlyAPendingTrigger) {
    // The scripted host counts the trigger calls that reach its event service.
    ScriptedEventHost host;
    { DURVEvent idle(false, nullptr); }
    EXPECT_EQ(host.service.resetTriggers, 0) << "no trigger pending, no call";
    {
        DURVEvent armed(false, nullptr);
        armed.SetTrigger(1000);
        EXPECT_EQ(host.service.setTriggers, 1);
        // SetTrigger alone does not raise triggerPending here. Setting it by hand makes the
        // destructor see a pending trigger and call ResetTrigger once.
        armed.triggerPending = true; // raised by the engine's service while the trigger pends
    }
    EXPECT_EQ(host.service.resetTriggers, 1);
}

TEST(EventTest, MsgWaitIsTheMultiEventWait) {
    ManualClockHost host;
    DURVEvent clear(false, nullptr), set(true, nullptr);
    DURVEvent* list[] = {&clear, &set};
    // MsgWait gives the index of the set event among the first count entries. With a count of 1
    // only the clear event is looked at, so the second call times out with -3.
    EXPECT_EQ(DURVEvent::MsgWait(2, list, 0), 1);
    EXPECT_EQ(DURVEvent::MsgWait(1, list, 0), -3);
}

TEST(EventTest, MemcpyCopiesThenSetsTheEvent) {
    const char source[] = "frame";
    char target[sizeof source] = {};
    DURVEvent done(false, nullptr);
    // Memcpy returns the target and sets the event when one is given. The null-event call below
    // copies just the same.
    EXPECT_EQ(DURV::Memcpy(target, source, sizeof source, &done), target);
    EXPECT_STREQ(target, "frame");
    EXPECT_EQ(done.Wait(0), 0);
    // The target is cleared so the second copy is shown to write again.
    std::memset(target, 0, sizeof target);
    DURV::Memcpy(target, source, sizeof source, nullptr);
    EXPECT_STREQ(target, "frame");
}

TEST(EventTest, ThreadIdsAreTheKernelsOwn) {
    // CurrentPID matches getpid and is the same on every thread. CurrentTID differs between
    // threads and is positive.
    EXPECT_EQ(DURV::CurrentPID(), static_cast<long>(getpid()));
    long otherTid = 0;
    long otherPid = 0;
    std::thread([&] {
        otherTid = DURV::CurrentTID();
        otherPid = DURV::CurrentPID();
    }).join();
    EXPECT_EQ(otherPid, DURV::CurrentPID());
    EXPECT_NE(otherTid, DURV::CurrentTID());
    EXPECT_GT(otherTid, 0);
}

} // namespace
