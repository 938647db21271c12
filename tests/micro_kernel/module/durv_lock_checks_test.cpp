// The lock checks of the test builds on the kernel's locks: the rank check over every lock of the
// order, a non-recursive lock taken again by its holder, and the lock graph across modules. Each
// fault stops the thread at once; a death test sees the report.
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

#include "component_fixture.h"
#include "durv_lock_order.h"
#include "durv_time_guards.h"

#ifdef DURV_LOCK_RANKS

namespace {

using LockChecksDeathTest = ComponentFixture;

DURVOutputImplementation& OutputOf(DURVModule& module) {
    return *static_cast<DURVOutputImplementation*>(module.Output("out"));
}

DURVInputImplementation& InputOf(DURVModule& module) {
    return *static_cast<DURVInputImplementation*>(module.Input("in"));
}

// Each lock below the first five carries its level: taken under a lock that the order puts
// after it, it stops the thread with both names.
TEST_F(LockChecksDeathTest, EveryLockOfTheOrderIsRanked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProbeComponent& cam = *Make("cam");
    DURVOutputImplementation& out = OutputOf(cam);
    DURVInputImplementation& in = InputOf(cam);
    struct Case {
        char const* name;
        std::function<void()> takes;
        char const* report;
    } const cases[] = {
        {"ioLock under outputMutex",
         [&] {
             DURVMutexGuard output(out.outputMutex);
             DURVMutexGuard io(cam.ioLock);
         },
         "taking ioLock of cam \\(level 3\\) while holding outputMutex of cam.out \\(level 4\\)"},
        {"outputMutex under the FIFO's mutex",
         [&] {
             DURVMutexGuard fifo(out.monitor->mutex);
             DURVMutexGuard output(out.outputMutex);
         },
         "taking outputMutex of cam.out \\(level 4\\) while holding the FIFO's mutex of cam.out "
         "\\(level 9\\)"},
        {"lifeLock under inputMutex",
         [&] {
             DURVMutexGuard input(in.inputMutex);
             DURVMutexGuard life(cam.lifeLock);
         },
         "taking lifeLock of cam \\(level 2\\) while holding inputMutex of cam.in \\(level 8\\)"},
        {"the time monitor under inputMutex",
         [&] {
             DURVMutexGuard input(in.inputMutex);
             DURVPrivate::TimeMonitorGuard monitor;
         },
         "taking the engine's time monitor \\(level 7\\) while holding inputMutex of cam.in"},
        {"a FIFO's mutex under the leaf",
         [&] {
             DURVMutexGuard record(DURVPrivate::moduleRecordLock);
             DURVMutexGuard fifo(out.monitor->mutex);
         },
         "taking the FIFO's mutex of cam.out \\(level 9\\) while holding moduleRecordLock "
         "\\(level 10\\)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.takes(), c.report);
    }
}

// The two takes of one lock, each in a function of its own, which the report names. Their bodies
// differ, so that the compiler keeps them apart, and the empty statement after the take keeps the
// call from being a jump that leaves no frame.
__attribute__((noinline)) void TakeFirst(DURVMutex& mutex) {
    mutex.Lock();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void TakeAgain(DURVMutex& mutex) {
    DURVPrivate::LockOfItsKind(mutex);
    asm volatile("" ::: "memory");
}

// A thread that takes again a plain lock it holds would wait for itself for good: it stops at
// once, naming where it takes the lock again and where it took it first.
TEST_F(LockChecksDeathTest, ANonRecursiveLockTakenAgainNamesBothPlaces) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DURVMutex& outputMutex = OutputOf(*Make("cam")).outputMutex;
    EXPECT_DEATH(
        {
            // Without the check the child would wait for itself: the alarm ends it.
            alarm(60);
            TakeFirst(outputMutex);
            TakeAgain(outputMutex);
        },
        "Lock taken again by the thread that holds it: outputMutex of cam.out, not recursive"
        ".*taken again at:.*TakeAgain.*held since:.*TakeFirst");
}

// Two modules' locks, which the rank check does not compare, taken one way and later the other
// way: threads that did both at once would deadlock, and the graph stops the second order, even
// on the thread that took the first.
TEST_F(LockChecksDeathTest, AnInversionAcrossModulesIsACycle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProbeComponent& a = *Make("a");
    ProbeComponent& b = *Make("b");
    ProbeComponent& c = *Make("c");
    DURVMutex& outputOfA = OutputOf(a).outputMutex;
    EXPECT_DEATH(
        {
            {
                DURVMutexGuard first(a.ioLock);
                DURVMutexGuard second(b.ioLock);
            }
            DURVMutexGuard first(b.ioLock);
            DURVMutexGuard second(a.ioLock);
        },
        "Lock cycle: taking ioLock of a while holding ioLock of b, where ioLock of b was taken "
        "while holding ioLock of a");
    // Through a third module, along a writer's outputMutex and the locks of its readers.
    EXPECT_DEATH(
        {
            {
                DURVMutexGuard output(outputOfA);
                DURVMutexGuard life(b.lifeLock);
            }
            {
                DURVMutexGuard life(b.lifeLock);
                DURVMutexGuard io(c.ioLock);
            }
            DURVMutexGuard io(c.ioLock);
            DURVMutexGuard output(outputOfA);
        },
        "Lock cycle: taking outputMutex of a.out while holding ioLock of c, where lifeLock of b "
        "was taken while holding outputMutex of a.out, and ioLock of c was taken while holding "
        "lifeLock of b");
}

// A lock's edges go with it: a lock made later in its storage starts with none.
TEST(LockGraphTest, ADestroyedLockTakesItsEdgesAlong) {
    alignas(DURVMutex) unsigned char firstStorage[sizeof(DURVMutex)];
    alignas(DURVMutex) unsigned char secondStorage[sizeof(DURVMutex)];
    for (int life = 0; life < 2; ++life) {
        auto* first = new (firstStorage) DURVMutex;
        auto* second = new (secondStorage) DURVMutex;
        DURV_RANK_LOCK(first, DURVPrivate::LockLevel::IoLock, first, "first", nullptr);
        DURV_RANK_LOCK(second, DURVPrivate::LockLevel::IoLock, second, "second", nullptr);
        {
            DURVMutexGuard outer(life == 0 ? *first : *second);
            DURVMutexGuard inner(life == 0 ? *second : *first);
        }
        second->~DURVMutex();
        first->~DURVMutex();
    }
    SUCCEED();
}

} // namespace

#endif
