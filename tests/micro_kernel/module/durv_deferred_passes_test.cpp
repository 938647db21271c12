// The Dynamic passes left to the outermost level of a thread: a Set that returned has its pass
// run whatever the levels around it do afterwards, and a pass still owed to a component that is
// shut down and deleted never runs on it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async_run.h"
#include "component_fixture.h"
#include "durv_symbol_table_lock.h"
#include "durv_thrown_by.h"
#include "durv_wait_results.h"
#include "generous_wait.h"
#include "host_components.h"

namespace {

class DeferredPassesTest : public ComponentFixture {
protected:
    // Makes setter's Core read its element and set the mode of each target to "x", attaches it
    // to out and starts it, with one element of out waiting for its Core.
    void SetsModesWhenRun(ProbeComponent& setter, DURVOutput& out,
                          std::vector<ProbeComponent*> targets) {
        setter.onCore = [targets](ProbeComponent& self) {
            DURVInput& input = *self.Input("in");
            if (self.StartReading(input) != nullptr)
                self.StopReading(input);
            for (ProbeComponent* target : targets)
                SetMode(*target, "x");
        };
        ASSERT_TRUE(host.Attach(out, *setter.Input("in")));
        setter.Start();
        // The package's writing protocol passes over a threaded reader: the element waits for
        // the Core run below.
        setter.threaded = true;
        Write(out, 1);
        setter.threaded = false;
    }
    // Runs setter's Core through its slot under the writer's outputMutex, as the engine's own
    // copy of the writing protocol does: the passes of its Sets go to the pass thread.
    static void RunThroughItsSlot(ProbeComponent& setter, DURVOutput& out) {
        DURVMutexGuard writing(static_cast<DURVOutputImplementation&>(out).outputMutex);
        setter.SequentialCore(setter.Input("in"));
    }
    // Undoes SetsModesWhenRun: shuts setter down and detaches it from out.
    void StopSetter(ProbeComponent& setter, DURVOutput& out) {
        setter.Shutdown();
        host.Detach(out, *setter.Input("in"));
    }
};

// A stopped component whose pass adds the input "extra" while its mode is "x".
void AddsExtraInX(ProbeComponent& component) {
    component.onDynamic = [](ProbeComponent& self) {
        if (ModeOf(self) == "x")
            self.NewInput(0, "extra");
    };
}

// The component whose mode the set-callback below sets before it raises.
DURVComponent* modeTarget = nullptr;

void SetTargetModeThenRaise(DURVProperty&) {
    SetMode(*modeTarget, "x");
    throw DURVPrivate::ModuleError;
}

// A set-callback of a sets c's mode, then raises: a's Set raises, c's returned.
TEST_F(DeferredPassesTest, SetUnderASetThatRaisesHasItsPass) {
    ProbeComponent* a = Make("a");
    ProbeComponent* c = Make("c");
    AddsExtraInX(*c);
    modeTarget = c;
    a->Property("gain")->SetSetCallback(SetTargetModeThenRaise);
    int const aPasses = a->dynamics.load();

    EXPECT_THROW(a->Set(*a->Property("gain"), 2L), int);

    EXPECT_EQ(ModeOf(*c), "x");
    EXPECT_EQ(c->dynamics.load(), 1);
    EXPECT_TRUE(c->HasInput("extra"));
    EXPECT_EQ(a->dynamics.load(), aPasses) << "the Set that raised runs no pass";
}

// The set-callback below: c's mode "y", a life of c on another thread, which drops the pass
// owed to c as it shuts c down, then c's mode "x".
void SetTargetAcrossALife(DURVProperty&) {
    SetMode(*modeTarget, "y");
    auto life = RunAsync([] {
        modeTarget->Start();
        modeTarget->Shutdown();
    });
    if (!Finishes(life)) {
        ADD_FAILURE() << "the life of c never ended";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    SetMode(*modeTarget, "x");
}

// A set-callback of a sets c's mode twice, and c lives and is shut down in between: the shutdown
// drops the pass asked for before it, and the Set made after it still has its pass.
TEST_F(DeferredPassesTest, SetAfterAShutdownDroppedAnEarlierPassHasItsPass) {
    ProbeComponent* a = Make("a");
    ProbeComponent* c = Make("c");
    AddsExtraInX(*c);
    modeTarget = c;
    a->Property("gain")->SetSetCallback(SetTargetAcrossALife);

    a->Set(*a->Property("gain"), 2L);

    EXPECT_EQ(ModeOf(*c), "x");
    EXPECT_TRUE(c->HasInput("extra"));
}

// A component whose pass raises: its removal of the dynamic input "d1" fails.
void BreakRemoval(ProbeComponent& component) {
    component.NewInput(0, "d1");
    {
        DURVPrivate::SymbolTableLock symbols;
        DURVMutexGuard io(component.ioLock);
        component.RemoveProperty(component.Property("d1.subsampling"));
    }
    component.onDynamic = [](ProbeComponent&) {};
}

// The components that the set-callback below sets, in this order.
DURVComponent* brokenTarget = nullptr;
bool callbackRaises = false;

void SetBrokenThenTarget(DURVProperty&) {
    brokenTarget->Set(*brokenTarget->Property("gain"), 5L);
    SetMode(*modeTarget, "x");
    if (callbackRaises)
        throw 42;
}

// A set-callback of a sets the gain of a component whose pass raises, then c's mode: c's pass
// runs after the failed one. What passes on is the failed pass's error, or the callback's, and
// then the failed pass is reported.
TEST_F(DeferredPassesTest, EveryPassRunsThoughOneBeforeItRaises) {
    struct Case {
        char const* what;
        bool raises;
        int thrown;
        bool reported;
    } const cases[] = {
        {"callback returns", false, DURVPrivate::ModuleError, false},
        {"callback raises", true, 42, true},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        ProbeModel& probe = NewModel();
        ProbeComponent* a = Make("a", probe);
        ProbeComponent* broken = Make("broken", probe);
        ProbeComponent* c = Make("c", probe);
        BreakRemoval(*broken);
        AddsExtraInX(*c);
        brokenTarget = broken;
        modeTarget = c;
        callbackRaises = k.raises;
        a->Property("gain")->SetSetCallback(SetBrokenThenTarget);
        host.ClearReports();

        EXPECT_EQ(ThrownBy([&] { a->Set(*a->Property("gain"), 2L); }), k.thrown);

        EXPECT_EQ(broken->dynamics.load(), 1);
        EXPECT_EQ(c->dynamics.load(), 1);
        EXPECT_TRUE(c->HasInput("extra"));
        EXPECT_EQ(Reported("Component broken: a Dynamic pass asked for by a Set failed while "
                           "another error passed on."),
                  k.reported);
        for (ProbeComponent* component : {a, broken, c}) {
            made.erase(std::find(made.begin(), made.end(), component));
            HostComponents::Destroy(host, component);
        }
    }
}

// On one output, a sequential Core sets c's mode, then a later Core times out: the writer gets
// the time-out, and c's pass still runs.
TEST_F(DeferredPassesTest, SetFromASequentialCoreBeforeALaterCoreRaisesHasItsPass) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* setter = Make("setter");
    ProbeComponent* late = Make("late");
    ProbeComponent* c = Make("c");
    AddsExtraInX(*c);
    setter->onCore = [c](ProbeComponent& self) {
        DURVInput& input = *self.Input("in");
        if (self.StartReading(input) != nullptr)
            self.StopReading(input);
        SetMode(*c, "x");
    };
    late->onCore = [](ProbeComponent&) { throw DURVPrivate::WaitTimeout; };
    ASSERT_TRUE(host.Attach(out, *setter->Input("in")));
    ASSERT_TRUE(host.Attach(out, *late->Input("in")));
    setter->Start();
    late->Start();

    EXPECT_THROW(Write(out, 1), int);

    // In the two-copy form this program's copy of the writing protocol runs the Cores, as an
    // engine's does: the pass thread runs the pass once the writer has given its locks back.
    EXPECT_EQ(ModeOf(*c), "x");
    EXPECT_TRUE(Eventually([&] { return c->HasInput("extra"); }));
    EXPECT_EQ(c->dynamics.load(), 1);
    for (ProbeComponent* reader : {setter, late}) {
        reader->Shutdown();
        host.Detach(out, *reader->Input("in"));
    }
}

// A sequential Core run through its slot under the writer's outputMutex, as the engine's own copy
// of the writing protocol runs it, sets the mode of a stopped component: the pass runs on a thread
// that holds neither the writer's outputMutex nor the Core's lifeLock.
TEST_F(DeferredPassesTest, SetFromACoreRunThroughItsSlotPassesOutsideTheWritersLocks) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    DURVMutex& outputMutex = static_cast<DURVOutputImplementation&>(out).outputMutex;
    ProbeComponent* setter = Make("setter");
    ProbeComponent* c = Make("c");
    std::atomic<int> passesUnderLocks{0};
    c->onDynamic = [&](ProbeComponent&) {
        if (setter->lifeLock.HeldByCurrentThread() || outputMutex.HeldByCurrentThread())
            ++passesUnderLocks;
    };
    SetsModesWhenRun(*setter, out, {c});

    RunThroughItsSlot(*setter, out);

    EXPECT_EQ(setter->cores.load(), 1);
    EXPECT_TRUE(Eventually([&] { return c->dynamics.load() == 1; }));
    EXPECT_EQ(passesUnderLocks.load(), 0);
    StopSetter(*setter, out);
}

// A sequential Death sets its own component's gain (which may change while it runs): the pass
// runs as the shutdown ends, on the stopped component, also when the engine holds its
// symbol-table lock around the shutdown. Where the engine's own copy of the code runs the death,
// a pass thread would begin it at any time, before the death ends too, where it changes nothing.
TEST_F(DeferredPassesTest, SetFromItsOwnSequentialDeathHasItsPass) {
    for (bool const engineHoldsSymbols : {false, true}) {
        SCOPED_TRACE(engineHoldsSymbols ? "the engine holds its symbol-table lock" : "plain");
        ProbeModel& probe = NewModel();
        ProbeComponent* c = Make(engineHoldsSymbols ? "c1" : "c0", probe);
        c->onDynamic = [](ProbeComponent& self) {
            long gain = 0;
            self.Get(*self.Property("gain"), gain);
            if (gain == 7)
                self.NewInput(0, "extra");
        };
        c->onDeath = [](ProbeComponent& self) { self.Set(*self.Property("gain"), 7L); };
        c->Start();

        {
            std::optional<DURVPrivate::SymbolTableLock> engine;
            if (engineHoldsSymbols)
                engine.emplace(host);
            c->Shutdown();
        }

        EXPECT_TRUE(c->HasInput("extra"));
        EXPECT_EQ(c->dynamics.load(), 1);
    }
}

// A pass handed while c is stopped, and held back by the engine's symbol-table lock while the
// engine starts c (and shuts it down again): the Set still has its pass, at the latest as c's
// life ends, and c's elements follow its mode once it is stopped.
TEST_F(DeferredPassesTest, HandedPassOfAComponentStartedBeforeItBeginsIsMadeAsItsLifeEnds) {
    for (bool const shutDownUnderTheLock : {false, true}) {
        SCOPED_TRACE(shutDownUnderTheLock ? "started and shut down" : "started");
        std::string const suffix = shutDownUnderTheLock ? "1" : "0";
        ProbeModel& probe = NewModel();
        DURVModule writer(("writer" + suffix).c_str(), false, false);
        DURVOutput& out = Upstream(writer, "out");
        ProbeComponent* setter = Make(("setter" + suffix).c_str(), probe);
        ProbeComponent* c = Make(("c" + suffix).c_str(), probe);
        AddsExtraInX(*c);
        SetsModesWhenRun(*setter, out, {c});
        {
            DURVPrivate::SymbolTableLock engine(host);
            RunThroughItsSlot(*setter, out);
            c->Start();
            if (shutDownUnderTheLock)
                c->Shutdown();
        }
        if (!shutDownUnderTheLock) {
            // The pass thread meets c started, or stopped again below.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c->Shutdown();
        }
        EXPECT_TRUE(Eventually([&] { return c->HasInput("extra"); }));
        EXPECT_EQ(ModeOf(*c), "x");
        StopSetter(*setter, out);
    }
}

// The process ends while the pass thread runs a handed pass: the package's end stops the thread,
// and neither a pass that ends the process on that thread nor one that waits for good (as one
// may wait for a lock the exiting thread holds) keeps the process from ending with its status.
TEST_F(DeferredPassesTest, TheProcessEndsWhileThePassThreadRunsAPass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        char const* name;
        bool passEndsTheProcess;
    } const cases[] = {{"exit in the pass", true}, {"pass waits for good", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                DURVModule writer("writer", false, false);
                DURVOutput& out = Upstream(writer, "out");
                ProbeComponent* setter = Make("setter");
                ProbeComponent* target = Make("target");
                std::promise<void> inPass;
                target->onDynamic = [&](ProbeComponent&) {
                    if (c.passEndsTheProcess)
                        std::exit(3);
                    inPass.set_value();
                    std::promise<void>().get_future().wait();
                };
                SetsModesWhenRun(*setter, out, {target});
                RunThroughItsSlot(*setter, out);
                if (c.passEndsTheProcess)
                    std::this_thread::sleep_for(std::chrono::minutes(1));
                inPass.get_future().wait();
                std::exit(3);
            },
            ::testing::ExitedWithCode(3), "");
    }
}

// A pass handed to the pass thread meets the engine's deletion of its component: the engine
// deletes under its symbol-table lock, which the pass takes before it begins, so a pass under way
// ends before the component's destructors begin, and one not begun never runs. The pass of d,
// handed after c's, shows that the thread is past c.
TEST_F(DeferredPassesTest, HandedPassAndTheDeletionOfItsComponent) {
    for (bool const begun : {true, false}) {
        SCOPED_TRACE(begun ? "deleted during the pass" : "deleted before the pass");
        ProbeModel& probe = NewModel();
        DURVModule writer(begun ? "writer1" : "writer0", false, false);
        DURVOutput& out = Upstream(writer, "out");
        std::string const suffix = begun ? "1" : "0";
        ProbeComponent* setter = Make(("setter" + suffix).c_str(), probe);
        ProbeComponent* c = Make(("c" + suffix).c_str(), probe);
        ProbeComponent* d = Make(("d" + suffix).c_str(), probe);
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
        std::promise<void> deleting;
        std::shared_future<void> deletionUnderWay = deleting.get_future().share();
        c->onDynamic = [&](ProbeComponent& self) {
            entered = true;
            // Long enough for the deletion to begin: it must wait.
            deletionUnderWay.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (ModeOf(self) == "x")
                self.NewInput(0, "extra");
            left = true;
        };
        SetsModesWhenRun(*setter, out, {c, d});
        // Deleted before the pass: the engine holds its lock from before the hand-off.
        std::unique_ptr<DURVPrivate::SymbolTableLock> engine;
        if (!begun)
            engine = std::make_unique<DURVPrivate::SymbolTableLock>(host);
        RunThroughItsSlot(*setter, out);
        made.erase(std::find(made.begin(), made.end(), c));
        if (begun) {
            ASSERT_TRUE(Eventually([&] { return entered.load(); }));
            auto deletion = RunAsync([&] { return HostComponents::Destroy(host, c); });
            deleting.set_value();
            ASSERT_TRUE(Finishes(deletion));
            EXPECT_TRUE(deletion.get());
        } else {
            EXPECT_TRUE(HostComponents::Destroy(host, c));
            deleting.set_value();
            engine.reset();
        }
        EXPECT_TRUE(Eventually([&] { return d->dynamics.load() == 1; }));
        EXPECT_EQ(entered.load(), begun);
        EXPECT_EQ(left.load(), begun);
        StopSetter(*setter, out);
    }
}

// A pass handed to the pass thread for a Set of a stopped component, which the engine then starts
// and shuts down: the shutdown drops the pass, also when the pass thread has begun it and stalls
// before it holds c's componentLock. The engine's symbol-table lock keeps the pass thread from
// beginning until c has started; c's componentLock holds it then for the whole shutdown. The pass
// of d, handed after c's, shows that the thread is past c.
TEST_F(DeferredPassesTest, HandedPassOfAComponentStartedAndShutDownMeanwhileNeverRuns) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* setter = Make("setter");
    ProbeComponent* c = Make("c");
    ProbeComponent* d = Make("d");
    SetsModesWhenRun(*setter, out, {c, d});
    int const cPasses = c->dynamics.load();

    // One thread holds the engine's lock and c's componentLock, and starts and shuts c down
    // under them (both are recursive).
    auto lives = RunAsync([&] {
        auto engine = std::make_unique<DURVPrivate::SymbolTableLock>(host);
        RunThroughItsSlot(*setter, out);
        c->Start();
        DURVMutexGuard stall(c->componentLock);
        engine.reset();
        bool const begun = Eventually([&] { return c->componentLock.IsWaiting(); });
        c->Shutdown();
        return begun;
    });
    if (!Finishes(lives)) {
        ADD_FAILURE() << "the start or the shutdown waits for the pass thread";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    ASSERT_TRUE(lives.get()) << "the pass thread never began c's pass";

    EXPECT_TRUE(Eventually([&] { return d->dynamics.load() == 1; }));
    EXPECT_EQ(c->dynamics.load(), cPasses);
    StopSetter(*setter, out);
}

// The writer of u runs f, which forwards the element to s, whose Core sets its own gain: s's pass
// is left to the writer's outermost level, u's run. A slow reader of u keeps that run going while
// the engine shuts s down (and detaches and deletes it): the run then ends without a pass of s.
TEST_F(DeferredPassesTest, PassOwedToAComponentShutDownNeverRuns) {
    for (bool const deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "shut down");
        ProbeModel& probe = NewModel();
        DURVModule writer("writer", false, false);
        DURVOutput& u = Upstream(writer, "u");
        ProbeComponent* f = Make("f", probe);
        ProbeComponent* s = Make("s", probe);
        ProbeComponent* slow = Make("slow", probe);
        f->onCore = [](ProbeComponent& self) {
            DURVInput& input = *self.Input("in");
            DURVIOElt* element = self.StartReading(input);
            if (element == nullptr)
                return;
            int const value = element->Integer32(0);
            self.StopReading(input);
            Write(*self.Output("out"), value);
        };
        std::promise<void> setDone;
        s->onCore = [&setDone](ProbeComponent& self) {
            DURVInput& input = *self.Input("in");
            DURVIOElt* element = self.StartReading(input);
            if (element == nullptr)
                return;
            long const value = element->Integer32(0);
            self.StopReading(input);
            self.Set(*self.Property("gain"), value);
            setDone.set_value();
        };
        std::promise<void> slowEntered;
        std::promise<void> shutDown;
        std::shared_future<void> released = shutDown.get_future().share();
        slow->onCore = [&slowEntered, released](ProbeComponent& self) {
            DURVInput& input = *self.Input("in");
            if (self.StartReading(input) != nullptr)
                self.StopReading(input);
            slowEntered.set_value();
            released.wait_for(GenerousWait);
        };
        ASSERT_TRUE(host.Attach(u, *f->Input("in")));
        ASSERT_TRUE(host.Attach(*f->Output("out"), *s->Input("in")));
        ASSERT_TRUE(host.Attach(u, *slow->Input("in")));
        for (ProbeComponent* component : {f, s, slow})
            component->Start();
        int const sPasses = s->dynamics.load();

        auto run = RunAsync([&] { Write(u, 7); });
        std::future<void> entered = slowEntered.get_future();
        std::future<void> set = setDone.get_future();
        if (entered.wait_for(GenerousWait) != std::future_status::ready ||
            set.wait_for(GenerousWait) != std::future_status::ready) {
            ADD_FAILURE() << "the writer's run never reached its slow reader";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
        s->Shutdown();
        host.Detach(*f->Output("out"), *s->Input("in"));
        made.erase(std::find(made.begin(), made.end(), s));
        if (deleted) {
            ASSERT_TRUE(HostComponents::Destroy(host, s));
        }
        shutDown.set_value();

        if (!Finishes(run)) {
            ADD_FAILURE() << "the writer's run did not end";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
        run.get();
        if (!deleted) {
            EXPECT_EQ(s->dynamics.load(), sPasses);
            ASSERT_TRUE(HostComponents::Destroy(host, s));
        }
        host.Detach(u, *f->Input("in"));
        host.Detach(u, *slow->Input("in"));
        for (ProbeComponent* component : {f, slow}) {
            made.erase(std::find(made.begin(), made.end(), component));
            ASSERT_TRUE(HostComponents::Destroy(host, component));
        }
    }
}

} // namespace
