// Basic events, thread creation, names, priorities and sleeps.
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <utility>

#include "durv_event_basic.h"
#include "durv_thread.h"
#include "generous_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change to the wall clock during a test cannot shorten it.
long MicrosecondsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// A thread made by CreateJoinableThread that runs a test body; Join waits for it to end.
class JoinableThread {
public:
    // The thread receives this pointer, so the object must stay in place until it is joined. The
    // thread records its id and sets m_started before running the body.
    explicit JoinableThread(std::function<void()> body) : m_body(std::move(body)) {
        m_created = DURV::CreateJoinableThread(
            [](void* arg) -> void* {
                auto* self = static_cast<JoinableThread*>(arg);
                self->m_id = DURV::GetCurrentThreadId();
                self->m_started.Set();
                self->m_body();
                return nullptr;
            },
            this);
    }
    // Joining in the destructor keeps the thread from outliving the locals its body captured by
    // reference.
    ~JoinableThread() { Join(); }

    // Waits until the body runs; false when the thread never started.
    bool Started() { return m_created && m_started.Wait(GenerousWaitMicroseconds) == 0; }
    // Callers check Started first, so m_id has already been written by the thread.
    pthread_t Handle() { return static_cast<pthread_t>(m_id); }
    bool Join() {
        // Join runs at most once, so the destructor does nothing after an explicit Join; a thread
        // that never started is not joined.
        if (!Started() || m_joined)
            return false;
        m_joined = true;
        return DURV::JoinThread(static_cast<unsigned long>(m_id));
    }

private:
    std::function<void()> m_body;
    DURVEventBasic m_started{false, "started"};
    uint64_t m_id = 0; // written by the thread before m_started is set
    bool m_created = false;
    bool m_joined = false;
};

void RunJoinable(std::function<void()> body) {
    JoinableThread thread(std::move(body));
    EXPECT_TRUE(thread.Join());
}

} // namespace

TEST(EventBasic, WaitResults) {
    struct Case {
        const char* name;
        bool initial;
        bool resetFirst;
        long timeout;
        int expected;
    };
    // 0 means set and -3 means timed out. A timeout of 0 polls, -1 waits without limit, and any
    // other negative timeout is a deadline already past, so the wait returns at once.
    const Case cases[] = {
        {"clear, poll", false, false, 0, -3},
        {"set, poll", true, false, 0, 0},
        {"set, no limit", true, false, -1, 0},
        {"clear, 20 ms", false, false, 20000, -3},
        {"set then reset, 20 ms", true, true, 20000, -3},
        {"clear, past deadline", false, false, -5, -3},
        {"set, past deadline", true, false, -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DURVEventBasic event(c.initial, c.name);
        if (c.resetFirst)
            event.Reset();
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(event.Wait(c.timeout), c.expected);
        // A wait that timed out with a positive timeout must have lasted at least that long.
        if (c.expected == -3 && c.timeout > 0) {
            EXPECT_GE(MicrosecondsSince(start), c.timeout);
        }
        // A second poll must see the same state, so waiting neither clears a set event nor sets a
        // clear one.
        EXPECT_EQ(event.Wait(0), c.expected == 0 ? 0 : -3) << "a wait must not clear the event";
    }
}

TEST(EventBasic, OneSetWakesEveryWaiter) {
    for (long timeout : {-1L, GenerousWaitMicroseconds}) {
        SCOPED_TRACE(timeout);
        DURVEventBasic event(false, "shared");
        // Results start at 1, which Wait is not expected to return, so a body that never ran shows
        // up.
        int results[2] = {1, 1};
        JoinableThread first([&] { results[0] = event.Wait(timeout); });
        JoinableThread second([&] { results[1] = event.Wait(timeout); });
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(second.Started());
        // Started proves only that the bodies began, so Set may come before either Wait; because
        // the event stays set, both waits still succeed.
        event.Set();
        EXPECT_TRUE(first.Join());
        EXPECT_TRUE(second.Join());
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[1], 0);
    }
}

TEST(Thread, DetachedThreadRunsItsBodyWithItsArgument) {
    struct Record {
        int value = 0;
        DURVEventBasic done{false, "done"};
    } record;
    ASSERT_TRUE(DURV::CreateThread(
        [](void* arg) -> void* {
            auto* r = static_cast<Record*>(arg);
            r->value = 42;
            r->done.Set();
            return nullptr;
        },
        &record));
    // Waiting on done orders the read of value after the thread's write.
    ASSERT_EQ(record.done.Wait(GenerousWaitMicroseconds), 0);
    EXPECT_EQ(record.value, 42);
}

TEST(Thread, NewThreadsUseTheCNumericLocale) {
    // The process's numeric locale is moved off C first, so a "C" result can only come from the
    // new thread's own setting.
    ASSERT_NE(setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    std::string seen;
    RunJoinable([&] { seen = setlocale(LC_NUMERIC, nullptr); });
    EXPECT_EQ(seen, "C");
}

TEST(Thread, NameIsCutToFifteenBytes) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"short", "short"},
        {"exactly15bytes_", "exactly15bytes_"},
        {"a_forty_character_thread_name_0123456789", "a_forty_charact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Linux keeps thread names to 15 bytes plus a terminator, so the 40-character name keeps
        // its first 15.
        char seen[64] = {};
        RunJoinable([&] {
            DURV::SetCurrentThreadName(c.name);
            pthread_getname_np(pthread_self(), seen, sizeof seen);
        });
        EXPECT_STREQ(seen, c.expected);
    }
}

TEST(Thread, PriorityMapsOntoThePolicyRange) {
    RunJoinable([] {
        // Under time-sharing the policy's range is 0 to 0, so 200 maps to 0 and is accepted.
        EXPECT_TRUE(DURV::SetCurrentThreadPriority(200)) << "time-sharing accepts priority 0";
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0) {
            // GTEST_SKIP returns only from this lambda, and the skip is still recorded for the
            // test.
            GTEST_SKIP() << "no permission for a real-time policy";
        }
        // Priorities 0 to 255 map linearly onto the policy's range. With Linux's 1 to 99 for
        // SCHED_FIFO, 128 becomes 1 + 128 × 98 / 255 = 50 in integer arithmetic, and values
        // outside 0 to 255 are refused.
        const int low = sched_get_priority_min(SCHED_FIFO);
        const int high = sched_get_priority_max(SCHED_FIFO);
        struct Case {
            int priority;
            bool accepted;
            int expected;
        };
        // A refused priority leaves the one set before.
        const Case cases[] = {
            {0, true, low},
            {255, true, high},
            {300, false, high},
            {128, true, low + 128 * (high - low) / 255},
            {-3, false, low + 128 * (high - low) / 255},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.priority);
            EXPECT_EQ(DURV::SetCurrentThreadPriority(c.priority), c.accepted);
            int policy = 0;
            sched_param now{};
            pthread_getschedparam(pthread_self(), &policy, &now);
            // Only the priority may change, so the policy must still be SCHED_FIFO.
            EXPECT_EQ(policy, SCHED_FIFO);
            EXPECT_EQ(now.sched_priority, c.expected);
        }
    });
}

namespace {
// Atomic because the handler runs on the sleeping thread while the main thread reads the count.
std::atomic<int> interruptions{0};
void CountInterruption(int) {
    interruptions.fetch_add(1);
}
} // namespace

TEST(Thread, SleepLastsItsFullTimeDespiteSignals) {
    struct sigaction action {};
    action.sa_handler = CountInterruption; // no SA_RESTART: the signal interrupts nanosleep
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // The sleep is 300 ms in microseconds; the loop below signals every tenth of it, that is every
    // 30 ms.
    constexpr long kSleep = 300000;
    long elapsed = 0;
    DURVEventBasic done(false, "done");
    JoinableThread sleeper([&] {
        const Clock::time_point start = Clock::now();
        DURV::Sleep(kSleep);
        elapsed = MicrosecondsSince(start);
        done.Set();
    });
    ASSERT_TRUE(sleeper.Started());
    // Keep interrupting until the sleep is over; each signal cuts one nanosleep short. The
    // thread is joinable, so its handle stays valid until the join.
    while (done.Wait(kSleep / 10) != 0)
        pthread_kill(sleeper.Handle(), SIGUSR1);
    EXPECT_TRUE(sleeper.Join());
    // The total must still reach the full 300000 µs, and at least one signal must have arrived, so
    // an interrupted sleep was really exercised.
    EXPECT_GE(elapsed, kSleep);
    EXPECT_GT(interruptions.load(), 0);
    // Restores the earlier SIGUSR1 handler so that later tests do not run with this one.
    sigaction(SIGUSR1, &previous, nullptr);
}
