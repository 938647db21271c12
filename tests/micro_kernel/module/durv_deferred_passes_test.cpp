// The Dynamic passes: a Set has its pass before it returns, or before the outer Set or the
// sequential Core it was made in returns, whatever the levels around it do afterwards; the Sets a
// component's own life makes take no componentLock, and a pass holds no lock of the engine's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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
#include "durv_thrown_by.h"
#include "durv_wait_results.h"
#include "generous_wait.h"
#include "host_components.h"
#include "symbol_lock_kinds.h"

namespace {

// Under either kind of the engine's symbol-table lock: the passes never take it, and the reads
// by name and registrations inside them take it once each.
class DeferredPassesTest : public ComponentFixture,
                           public testing::WithParamInterface<HostSymbolLock::Kind> {
protected:
    DeferredPassesTest() : ComponentFixture(HostClock::Mode::Real, GetParam()) {}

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
    // copy of the writing protocol does.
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

long GainOf(DURVComponent& component) {
    long gain = 0;
    component.Get(*component.Property("gain"), gain);
    return gain;
}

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
TEST_P(DeferredPassesTest, SetUnderASetThatRaisesHasItsPass) {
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

// The component whose mode the set-callback below sets, and the engine that deletes it on
// another thread once the Set has returned, before the outer Set ends.
DURVComponent* deletedTarget = nullptr;
HostKernel* deletingEngine = nullptr;

void SetTargetThenTheEngineDeletesIt(DURVProperty&) {
    SetMode(*deletedTarget, "x");
    std::thread engine(
        [] { EXPECT_TRUE(HostComponents::Destroy(*deletingEngine, deletedTarget)); });
    engine.join();
}

// A set-callback of a sets b's mode, and the engine deletes b before a's Set ends: the pass that
// b's Set left to a's is dropped with b, never run on what is left of it.
TEST_P(DeferredPassesTest, PassLeftToAnOuterSetGoesWithItsDeletedComponent) {
    ProbeComponent* a = Make("a");
    ProbeComponent* b = Make("b");
    made.erase(std::find(made.begin(), made.end(), b));
    AddsExtraInX(*b);
    deletedTarget = b;
    deletingEngine = &host;
    a->Property("gain")->SetSetCallback(SetTargetThenTheEngineDeletesIt);
    int const aPasses = a->dynamics.load();

    a->Set(*a->Property("gain"), 2L);

    EXPECT_EQ(a->dynamics.load(), aPasses + 1);
    EXPECT_FALSE(host.HasSymbol("b.mode"));
}

// A component whose pass raises: its removal of the dynamic input "d1" fails.
void BreakRemoval(ProbeComponent& component) {
    component.NewInput(0, "d1");
    {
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
TEST_P(DeferredPassesTest, EveryPassRunsThoughOneBeforeItRaises) {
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
// the time-out, and c's pass has run by then.
TEST_P(DeferredPassesTest, SetFromASequentialCoreBeforeALaterCoreRaisesHasItsPass) {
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

    EXPECT_EQ(ModeOf(*c), "x");
    EXPECT_TRUE(c->HasInput("extra"));
    EXPECT_EQ(c->dynamics.load(), 1);
    for (ProbeComponent* reader : {setter, late}) {
        reader->Shutdown();
        host.Detach(out, *reader->Input("in"));
    }
}

// A sequential Core run through its slot under the writer's outputMutex, as the engine's own copy
// of the writing protocol runs it, sets the mode of a stopped component: the pass has run when the
// slot returns, so an engine that starts the component right after the write finds the element
// its new mode declares; it ran once the Core had given lifeLock back.
TEST_P(DeferredPassesTest, SetFromACoreRunThroughItsSlotHasItsPassBeforeTheSlotReturns) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* setter = Make("setter");
    ProbeComponent* c = Make("c");
    AddsExtraInX(*c);
    std::atomic<int> passesUnderLifeLock{0};
    auto const declares = c->onDynamic;
    c->onDynamic = [&, declares](ProbeComponent& self) {
        if (setter->lifeLock.HeldByCurrentThread())
            ++passesUnderLifeLock;
        declares(self);
    };
    SetsModesWhenRun(*setter, out, {c});

    RunThroughItsSlot(*setter, out);

    EXPECT_EQ(setter->cores.load(), 1);
    EXPECT_EQ(c->dynamics.load(), 1);
    EXPECT_TRUE(c->HasInput("extra"));
    EXPECT_EQ(passesUnderLifeLock.load(), 0);
    c->Start();
    EXPECT_TRUE(c->HasInput("extra"));
    StopSetter(*setter, out);
}

// The Sets that a component's own life makes meet it started: they change nothing and take no
// componentLock, which the life's thread may hold, or which Start holds while it waits for a
// threaded Birth. None of them stalls its life.
TEST_P(DeferredPassesTest, SetsOfItsOwnLifeTakeNoComponentLock) {
    host.SetBoolProperty("Engine.sequentialStart", true);
    struct Case {
        char const* what;
        bool threaded;
        void (*hook)(ProbeComponent&, ProbeComponent::Hook);
    } const cases[] = {
        {"threaded Birth awaited by Start", true,
         [](ProbeComponent& c, ProbeComponent::Hook h) { c.onBirth = std::move(h); }},
        {"sequential Birth", false,
         [](ProbeComponent& c, ProbeComponent::Hook h) { c.onBirth = std::move(h); }},
        {"sequential Death", false,
         [](ProbeComponent& c, ProbeComponent::Hook h) { c.onDeath = std::move(h); }},
    };
    int count = 0;
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        ProbeComponent* c = Make(("c" + std::to_string(count++)).c_str(), NewModel());
        c->Set(*c->Property("threaded"), k.threaded);
        c->onDynamic = [](ProbeComponent& self) {
            if (GainOf(self) == 7)
                self.NewInput(0, "extra");
        };
        int const passes = c->dynamics.load();
        k.hook(*c, [](ProbeComponent& self) { self.Set(*self.Property("gain"), 7L); });
        host.ClearReports();

        auto life = RunAsync([c] {
            c->Start();
            c->Shutdown();
        });

        ASSERT_TRUE(Finishes(life));
        EXPECT_EQ(TakeReports(),
                  std::vector<std::string>{"Component " + std::string(c->name) + " is dead."});
        EXPECT_EQ(GainOf(*c), 7);
        EXPECT_EQ(c->dynamics.load(), passes) << "a started component gets no pass";
        EXPECT_FALSE(c->HasInput("extra"));
    }
}

// The two ways a start fails once it has set the started bit: "mode" (which no Set of these
// tests sets) required, or the output's buffer refused.
struct FailingStart {
    char const* what;
    int32_t mustBeSet;
    int32_t bufferSize;
};
constexpr FailingStart FailingStarts[] = {
    {"required property unset", 1, 1},
    {"output buffer refused", 0, -1},
};

// A Start that fails (a required property unset, an output buffer refused) while a Set from
// another thread meets it started: the Set waits for the start's outcome and, the component
// stopped again, has its pass. The start is held at componentLock by the pass of an earlier Set.
TEST_P(DeferredPassesTest, SetMadeWhileAStartFailsHasItsPass) {
    // A Set that does not wait returns at once; the time it is given to look at the started
    // component before the start goes on only matters to a build where it does not wait.
    constexpr std::chrono::milliseconds LookingTime{200};
    int count = 0;
    for (FailingStart const& k : FailingStarts) {
        SCOPED_TRACE(k.what);
        ProbeModel& probe = NewModel();
        probe.properties[1].mustBeSet = k.mustBeSet;
        ProbeComponent* c = Make(("c" + std::to_string(count++)).c_str(), probe);
        static_cast<DURVOutputImplementation*>(c->Output(0))->definition.bufferSize = k.bufferSize;
        std::promise<void> holding;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        c->onDynamic = [&holding, released](ProbeComponent& self) {
            if (GainOf(self) == 100) {
                holding.set_value();
                released.wait();
            } else if (GainOf(self) == 7) {
                self.NewInput(0, "extra");
            }
        };
        int const passes = c->dynamics.load();

        auto hold = RunAsync([c] { c->Set(*c->Property("gain"), 100L); });
        EXPECT_EQ(holding.get_future().wait_for(GenerousWait), std::future_status::ready);
        auto start = RunAsync([c] { return ThrownBy([c] { c->Start(); }); });
        EXPECT_TRUE(Eventually([c] { return c->componentLock.IsWaiting(); }));
        EXPECT_TRUE(c->IsStarted());
        auto set = RunAsync([c] { c->Set(*c->Property("gain"), 7L); });
        set.wait_for(LookingTime);
        release.set_value();

        ASSERT_TRUE(Finishes(hold));
        ASSERT_TRUE(Finishes(start));
        ASSERT_TRUE(Finishes(set));
        EXPECT_EQ(start.get(), DURVPrivate::ModuleError);
        EXPECT_FALSE(c->IsStarted());
        EXPECT_EQ(c->dynamics.load(), passes + 2);
        EXPECT_TRUE(c->HasInput("extra"));
    }
}

// Starts that fail against Sets from another thread, in whatever order the two meet: the Set
// before the start, during it or after it always has its pass, with its own value.
TEST_P(DeferredPassesTest, SetsAgainstFailingStartsAlwaysHaveTheirPasses) {
    constexpr int Rounds = 200;
    int count = 0;
    for (FailingStart const& k : FailingStarts) {
        SCOPED_TRACE(k.what);
        ProbeModel& probe = NewModel();
        probe.properties[1].mustBeSet = k.mustBeSet;
        ProbeComponent* c = Make(("c" + std::to_string(count++)).c_str(), probe);
        static_cast<DURVOutputImplementation*>(c->Output(0))->definition.bufferSize = k.bufferSize;
        c->onDynamic = [](ProbeComponent& self) {
            if (GainOf(self) == 7)
                self.NewInput(0, "extra");
        };
        int const passes = c->dynamics.load();

        for (int round = 0; round < Rounds; ++round) {
            long const gain = 7 + round % 2;
            auto start = RunAsync([c] { return ThrownBy([c] { c->Start(); }); });
            auto set = RunAsync([c, gain] { c->Set(*c->Property("gain"), gain); });
            ASSERT_TRUE(Finishes(start));
            ASSERT_TRUE(Finishes(set));
            ASSERT_EQ(start.get(), DURVPrivate::ModuleError);
            ASSERT_EQ(c->dynamics.load(), passes + round + 1) << "round " << round;
            ASSERT_EQ(c->HasInput("extra"), gain == 7) << "round " << round;
        }
    }
}

// Sequential lives whose Birth reads a property by name and creates an input, against Sets of the
// same component from another thread, whose passes wait for componentLock: neither the start
// nor a pass waits for a lock of the engine's that the other holds.
TEST_P(DeferredPassesTest, SequentialStartsThatCreateAndReadByNameAgainstSets) {
    constexpr int Lives = 200;
    ProbeComponent* c = Make("c");
    c->onBirth = [](ProbeComponent& self) {
        self.ReadByName("c.mode");
        if (!self.HasInput("born"))
            self.MakeInput("born");
    };
    std::atomic<bool> living{true};
    auto sets = RunAsync([&] {
        for (long gain = 0; living.load(); ++gain)
            c->Set(*c->Property("gain"), gain % 100);
    });
    auto lives = RunAsync([&] {
        for (int i = 0; i < Lives; ++i) {
            c->Start();
            c->Shutdown();
        }
        living = false;
    });

    EXPECT_TRUE(Finishes(lives));
    living = false;
    EXPECT_TRUE(Finishes(sets));
    EXPECT_TRUE(c->HasInput("born"));
}

// A pass that starts or shuts down a threaded component whose Birth or Death reads a property by
// name: the pass holds no lock of the engine's, so the life runs at once.
TEST_P(DeferredPassesTest, PassThatStartsOrShutsDownAComponentThatReadsByName) {
    host.SetBoolProperty("Engine.sequentialStart", true);
    ProbeComponent* c = Make("c");
    ProbeComponent* d = Make("d", NewModel());
    d->Set(*d->Property("threaded"), true);
    std::atomic<int> reads{0};
    d->onBirth = [&reads](ProbeComponent& self) { reads += self.ReadByName("c.mode"); };
    d->onDeath = [&reads](ProbeComponent& self) { reads += self.ReadByName("c.mode"); };
    c->onDynamic = [d](ProbeComponent& self) {
        if (ModeOf(self) == "start")
            d->Start();
        else if (ModeOf(self) == "stop")
            d->Shutdown();
    };
    host.ClearReports();

    SetMode(*c, "start");
    EXPECT_TRUE(d->IsStarted());
    EXPECT_EQ(reads.load(), 1);
    SetMode(*c, "stop");
    EXPECT_TRUE(d->IsDead());
    EXPECT_EQ(reads.load(), 2);

    EXPECT_FALSE(
        Reported("component d: Couldn't start. Birth didn't occur correctly (3s timeout)."));
    EXPECT_FALSE(Reported("Component d refuses to die after 10 seconds. The component model "
                          "probe must be bugged."));
}

INSTANTIATE_TEST_SUITE_P(SymbolLocks, DeferredPassesTest, SymbolLockKinds(), SymbolLockKindName);

} // namespace
