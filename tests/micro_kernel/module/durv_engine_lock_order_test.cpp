// The locks of components against the engine's calls: each case pits a thread of the package
// against the engine's thread, which reads or sets properties through their slots, attaches and
// detaches, and takes its symbol-table lock only inside its own calls (registrations, lookups).
// A lock taken in the wrong order shows as a deadlock, which the watchdog turns into a failure,
// or, in builds with the rank check, as a stop naming both locks.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>

#include "component_fixture.h"
#include "durv_engine_properties.h"
#include "durv_lock_order.h"
#include "durv_symbol_table_lock.h"
#include "durv_thrown_by.h"
#include "durv_wait_results.h"
#include "generous_wait.h"

namespace {

// Bound of each side's loop: enough for the two to meet in the wrong order many times.
constexpr int Rounds = 300;

class EngineLockOrderTest : public ComponentFixture {
protected:
    // A writer's side: Rounds elements on out, each running the sequential Cores downstream.
    static void WriteRounds(DURVOutput& out) {
        for (int n = 0; n < Rounds; ++n)
            Write(out, n);
    }
};

// Runs the package's side and the engine's side together; a deadlock fails the test and ends the
// program, since the blocked threads can be neither joined nor left behind.
void RunBothSides(std::function<void()> package, std::function<void()> engine) {
    std::atomic<bool> packageDone{false};
    auto packageSide = RunAsync([&] {
        // Also when it raises: the engine's side stops once the package's is over.
        struct Done {
            std::atomic<bool>& done;
            ~Done() { done = true; }
        } const done{packageDone};
        package();
    });
    auto engineSide = RunAsync([&] {
        // The engine pauses between its operations: the locks are not fair, and a tight loop
        // would starve the package's side.
        for (int round = 0; round < Rounds || !packageDone.load(); ++round) {
            engine();
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    if (Finishes(packageSide) && Finishes(engineSide)) {
        packageSide.get();
        engineSide.get();
        return;
    }
    ADD_FAILURE() << "the package and the engine deadlocked";
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

long CpuLoadOf(DURVModule& module) {
    long load = 0;
    module.Get(*module.Property("CPULoad"), load);
    return load;
}

// A Dynamic that declares the input "extra" while the mode is "x".
void AddExtraInModeX(ProbeComponent& self) {
    if (ModeOf(self) == "x")
        self.NewInput(0, "extra");
}

DURVInputDefinition const PlainInput{"in", nullptr, nullptr, FifoReader, 1};

// The short name of the n-th input a creator makes.
std::string InputName(int n) {
    return "dyn" + std::to_string(n);
}

// A running component's Core creates inputs, outside any pass, while the engine reads its
// CPULoad or sets the subsampling of its input (both callbacks run under ioLock).
TEST_F(EngineLockOrderTest, RunningCoreCreatesInputsUnderTheEnginesReadsAndSets) {
    struct Case {
        char const* name;
        std::function<void(ProbeComponent&, int)> engine;
    } const cases[] = {
        {"CPULoad read", [](ProbeComponent& c, int) { CpuLoadOf(c); }},
        {"in.subsampling set",
         [](ProbeComponent& c, int round) {
             c.Set(*c.Property("in.subsampling"), long{1 + round % 2});
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeModel& threadedModel = NewModel();
        threadedModel.definition.threaded = true;
        ProbeComponent* component =
            Make(("run" + std::string(c.name).substr(0, 2)).c_str(), threadedModel);
        std::atomic<int> created{0};
        component->onCore = [&created](ProbeComponent& self) {
            if (created.load() < Rounds) {
                self.NewInput(0, InputName(created.load()).c_str());
                ++created;
                return;
            }
            BlockUntilKilled(self);
        };
        component->Start();
        int round = 0;
        RunBothSides([&] { Eventually([&] { return created.load() == Rounds; }); },
                     [&] { c.engine(*component, round++); });
        component->Shutdown();
        EXPECT_EQ(created.load(), Rounds);
    }
}

// A plain module's own thread creates inputs while the engine reads the module's CPULoad.
TEST_F(EngineLockOrderTest, PlainModuleCreatesInputsUnderTheEnginesReads) {
    DURVModule module("plain", true, false);
    RunBothSides(
        [&] {
            for (int n = 0; n < Rounds; ++n)
                module.NewInput(PlainInput, InputName(n).c_str());
        },
        [&] { CpuLoadOf(module); });
    EXPECT_EQ(module.NbInputs(), Rounds);
}

// Another component's code sets the mode of a stopped component, whose pass adds an input and
// an output or removes them (registrations, unregistrations), while the engine sets its gain
// (a pass of its own) or reads its CPULoad.
TEST_F(EngineLockOrderTest, PassOfAStoppedComponentUnderTheEnginesSetsAndReads) {
    struct Case {
        char const* name;
        std::function<void(ProbeComponent&, int)> engine;
    } const cases[] = {
        {"gain set", [](ProbeComponent& c, int round) { c.Set(*c.Property("gain"), long{round}); }},
        {"CPULoad read", [](ProbeComponent& c, int) { CpuLoadOf(c); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeComponent* component = Make(("stop" + std::string(c.name).substr(0, 2)).c_str());
        component->onDynamic = [](ProbeComponent& self) {
            if (ModeOf(self) != "x")
                return;
            self.NewInput(0, "extra");
            self.NewOutput(0, "extra");
        };
        int round = 0;
        RunBothSides(
            [&] {
                for (int n = 0; n < Rounds; ++n)
                    SetMode(*component, n % 2 == 0 ? "x" : "");
            },
            [&] { c.engine(*component, round++); });
        EXPECT_FALSE(component->HasInput("extra")) << "the last pass removed it";
    }
}

// A sequential component's Birth sets its gain during Start, which holds componentLock, while
// the engine sets the gain too: the Birth's pass meets a started component and takes no
// symbol-table lock after componentLock.
TEST_F(EngineLockOrderTest, SetFromASequentialBirthUnderTheEnginesSets) {
    ProbeComponent* component = Make("seq");
    component->onBirth = [](ProbeComponent& self) {
        self.Set(*self.Property("gain"), long{self.cores.load()});
    };
    DURVProperty& gain = *component->Property("gain");
    int round = 0;
    RunBothSides(
        [&] {
            for (int n = 0; n < Rounds; ++n) {
                component->Start();
                component->Shutdown();
            }
        },
        [&] { component->Set(gain, long{round++}); });
    EXPECT_TRUE(component->IsDead());
}

// A sequential component's Birth creates an input during Start, which holds componentLock, while
// the engine sets its gain (a pass, componentLock) or reads its CPULoad (ioLock): the creation
// calls the engine for a symbol, so the start takes the engine's lock first.
TEST_F(EngineLockOrderTest, SequentialBirthCreatesInputsUnderTheEnginesSetsAndReads) {
    struct Case {
        char const* name;
        std::function<void(ProbeComponent&, int)> engine;
    } const cases[] = {
        {"gain set", [](ProbeComponent& c, int round) { c.Set(*c.Property("gain"), long{round}); }},
        {"CPULoad read", [](ProbeComponent& c, int) { CpuLoadOf(c); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeComponent* component = Make(("born" + std::string(c.name).substr(0, 2)).c_str());
        int births = 0;
        component->onBirth = [&births](ProbeComponent& self) {
            self.NewInput(0, InputName(births++).c_str());
        };
        int round = 0;
        // Fewer starts than rounds: each start and shutdown takes the engine's lock several
        // times against an engine that takes it without pause.
        int const starts = Rounds / 10;
        RunBothSides(
            [&] {
                for (int n = 0; n < starts; ++n) {
                    component->Start();
                    component->Shutdown();
                }
            },
            [&] { c.engine(*component, round++); });
        EXPECT_EQ(births, starts);
        EXPECT_TRUE(component->HasInput(InputName(starts - 1).c_str()));
    }
}

// A sequential component's Core runs on its writer's thread, which holds the writer's
// outputMutex and the reader's lifeLock, and sets the reader's gain and the mode of a stopped
// component, whose pass adds an input, while the engine sets that mode too: the passes the Core
// asks for run once the writer has given outputMutex back.
TEST_F(EngineLockOrderTest, SetsFromASequentialCoreOnTheWritersThread) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* reader = Make("reader");
    ProbeComponent* other = Make("other");
    other->onDynamic = AddExtraInModeX;
    std::atomic<int> read{0};
    reader->onCore = [other, &read](ProbeComponent& self) {
        DURVInput& input = *self.Input("in");
        if (self.StartReading(input) == nullptr)
            return;
        self.StopReading(input);
        int const n = ++read;
        self.Set(*self.Property("gain"), long{n});
        SetMode(*other, n % 2 == 0 ? "x" : "");
    };
    ASSERT_TRUE(host.Attach(out, *reader->Input("in")));
    reader->Start();
    int round = 0;
    RunBothSides([&] { WriteRounds(out); }, [&] { SetMode(*other, round++ % 2 == 0 ? "x" : ""); });
    reader->Shutdown();
    host.Detach(out, *reader->Input("in"));
    EXPECT_GT(read.load(), 0);
    EXPECT_EQ(reader->Property("gain")->IntegerValue(), read.load());
}

// A sequential Core on its writer's thread reads a mode by name or creates an input, both of
// which take the engine's symbol-table lock, while the engine, under that lock, attaches an input
// of a stopped component to the writer's output and sets the component's mode, whose pass
// detaches and removes that input again: the attach and the detach take the writer's
// outputMutex. The Core's calls are refused with a report, and the writes go on.
TEST_F(EngineLockOrderTest, SymbolCallsFromASequentialCoreAreRefusedAgainstPassesOnItsOutput) {
    struct Case {
        char const* name;
        // The call, made from the Core; whether it was answered as refused.
        std::function<bool(ProbeComponent&)> refused;
        char const* report;
    } const cases[] = {
        {"read by name",
         [](ProbeComponent&) {
             bool found = true;
             DURV::GetStringProperty("reader0.mode", &found);
             return !found;
         },
         "Reading property reader0.mode by name is refused in a sequential Core: it takes the "
         "engine's symbol-table lock, out of order with the locks held there."},
        {"input creation",
         [](ProbeComponent& self) {
             return ThrownBy([&] { self.NewInput(0, "made"); }) == DURVPrivate::ModuleError;
         },
         "NewInput is refused in a sequential Core: it takes the engine's symbol-table lock, "
         "out of order with the locks held there."},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const suffix = std::to_string(index++);
        DURVModule writer(("writer" + suffix).c_str(), false, false);
        DURVOutput& out = Upstream(writer, "out");
        ProbeComponent* reader = Make(("reader" + suffix).c_str());
        ProbeComponent* stopped = Make(("stopped" + suffix).c_str());
        stopped->onDynamic = AddExtraInModeX;
        std::atomic<int> cores{0};
        std::atomic<int> refused{0};
        reader->onCore = [&](ProbeComponent& self) {
            DURVInput& input = *self.Input("in");
            if (self.StartReading(input) == nullptr)
                return;
            self.StopReading(input);
            ++cores;
            if (c.refused(self))
                ++refused;
        };
        ASSERT_TRUE(host.Attach(out, *reader->Input("in")));
        reader->Start();
        int round = 0;
        RunBothSides([&] { WriteRounds(out); },
                     [&] {
                         if (round++ % 2 == 0) {
                             SetMode(*stopped, "x");
                             host.Attach(out, *stopped->Input("extra"));
                         } else {
                             SetMode(*stopped, "");
                         }
                     });
        reader->Shutdown();
        host.Detach(out, *reader->Input("in"));
        EXPECT_GT(cores.load(), 0);
        EXPECT_EQ(refused.load(), cores.load());
        EXPECT_TRUE(Reported(c.report));
        EXPECT_FALSE(reader->HasInput("made"));
    }
}

// A sequential Birth sets the mode of a stopped component, whose pass would detach that
// component's input from the output that the starting component reads, while a writer writes on
// that output: the writer holds its outputMutex while it waits for the starting component's
// lifeLock, so the pass keeps the input, reports why and marks the component in error.
TEST_F(EngineLockOrderTest, PassAskedForByASequentialBirthAgainstItsWriter) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* reader = Make("reader");
    ProbeComponent* stopped = Make("stopped");
    stopped->onDynamic = AddExtraInModeX;
    SetMode(*stopped, "x");
    ASSERT_TRUE(host.Attach(out, *stopped->Input("extra")));
    ASSERT_TRUE(host.Attach(out, *reader->Input("in")));
    std::future<void> writing;
    reader->onBirth = [&](ProbeComponent&) {
        // The writer's run of the Cores reaches this component's lifeLock meanwhile.
        writing = RunAsync([&] { Write(out, 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SetMode(*stopped, "");
    };
    auto starting = RunAsync([&] { reader->Start(); });
    if (!Finishes(starting) || !Finishes(writing)) {
        ADD_FAILURE() << "the start and the writer deadlocked";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    starting.get();
    writing.get();
    reader->Shutdown();
    host.Detach(out, *reader->Input("in"));
    EXPECT_TRUE(stopped->HasInput("extra"));
    EXPECT_TRUE(stopped->GetState() & DURVModule::ErrorFlag);
    EXPECT_TRUE(Reported("Component stopped: the Dynamic pass keeps the elements it did not "
                         "declare: removing them would detach an input while this thread holds a "
                         "lock that the detach may wait for."));
    EXPECT_EQ(reader->Calls(), (std::vector<std::string>{"Birth", "Core 1", "Death"}));
    host.Detach(out, *stopped->Input("extra"));
}

// A sequential Death at a shutdown sets the mode of a stopped component, whose pass creates an
// input: the pass runs before the Set returns, in the death.
TEST_F(EngineLockOrderTest, PassAskedForByASequentialDeathRunsInIt) {
    ProbeComponent* dying = Make("dying");
    ProbeComponent* stopped = Make("stopped");
    stopped->onDynamic = AddExtraInModeX;
    dying->onDeath = [stopped](ProbeComponent&) { SetMode(*stopped, "x"); };
    dying->Start();
    dying->Shutdown();
    EXPECT_TRUE(stopped->HasInput("extra"));
    EXPECT_EQ(ModeOf(*stopped), "x");
}

// A set-callback of "gain" finds the mode of its own component by name and sets it: the lookup
// takes ioLock, which comes before the valueLock the callback holds, so it gives valueLock back
// meanwhile; the pass waits for the Set of the gain to drop valueLock, while the engine's Set of
// the mode runs a pass that reads the mode.
void SetModeFromGain(DURVProperty& gain) {
    DURVModule& owner = *gain.Owner();
    owner.Set(*owner.Property("mode"),
              DURVStackedString<40>(gain.IntegerValue() % 2 == 0 ? "x" : ""));
}

TEST_F(EngineLockOrderTest, SetFromASetCallbackPassesAfterTheOutermostSet) {
    ProbeComponent* component = Make("self");
    component->onDynamic = AddExtraInModeX;
    component->Property("gain")->SetSetCallback(SetModeFromGain);
    int round = 0;
    RunBothSides(
        [&] {
            for (int n = 0; n < Rounds; ++n)
                component->Set(*component->Property("gain"), long{n});
        },
        [&] { SetMode(*component, round++ % 2 == 0 ? "x" : ""); });

    // Alone, the Set of the gain ends with one pass, made after the mode is set.
    SetMode(*component, "");
    int const passes = component->dynamics.load();
    component->Set(*component->Property("gain"), long{0});
    EXPECT_EQ(component->dynamics.load(), passes + 1);
    EXPECT_TRUE(component->HasInput("extra"));
}

// A get-callback of a's "gain" (read under valueLock) or "autoStart" (a bool, read without it)
// sets the mode of the stopped component b, whose pass creates an input: the pass takes the
// engine's symbol-table lock, so it runs once the Get has given a's locks back, outside the
// callback.
DURVProperty* modeOfOther = nullptr;

void SetOtherModeOnRead(DURVProperty&, void*) {
    modeOfOther->Owner()->Set(*modeOfOther, DURVStackedString<40>("x"));
}

TEST_F(EngineLockOrderTest, SetFromAGetCallbackPassesAfterTheGet) {
    ProbeComponent* a = Make("a");
    ProbeComponent* b = Make("b");
    b->onDynamic = AddExtraInModeX;
    modeOfOther = b->Property("mode");
    struct Case {
        char const* name;
        std::function<void(DURVProperty&)> get;
    } const cases[] = {
        {"gain",
         [a](DURVProperty& gain) {
             long value = 0;
             a->Get(gain, value);
         }},
        {"autoStart",
         [a](DURVProperty& autoStart) {
             bool value = false;
             a->Get(autoStart, value);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SetMode(*b, "");
        DURVProperty& read = *a->Property(c.name);
        read.SetGetCallback(SetOtherModeOnRead);
        int const passes = b->dynamics.load();
        c.get(read);
        EXPECT_EQ(b->dynamics.load(), passes + 1);
        EXPECT_TRUE(b->HasInput("extra"));
    }
}

// A set-callback of a's "gain" reads b's mode by name, while the engine reads a's mode by name:
// the read in the callback is refused with a report.
std::atomic<int> refusedReads{0};

void ReadOtherModeFromGain(DURVProperty&) {
    bool found = true;
    DURV::GetStringProperty("b.mode", &found);
    if (!found)
        ++refusedReads;
}

TEST_F(EngineLockOrderTest, ReadByNameFromACallbackIsRefused) {
    ProbeComponent* a = Make("a");
    Make("b");
    a->Property("gain")->SetSetCallback(ReadOtherModeFromGain);
    refusedReads = 0;
    RunBothSides(
        [&] {
            for (int n = 0; n < Rounds; ++n)
                a->Set(*a->Property("gain"), long{n});
        },
        [] {
            bool found = false;
            DURV::GetStringProperty("a.mode", &found);
        });
    EXPECT_EQ(refusedReads.load(), Rounds);
    EXPECT_TRUE(Reported("Reading property b.mode by name is refused in a property callback: it "
                         "takes the engine's symbol-table lock, out of order with the locks held "
                         "there."));
    bool found = false;
    DURV::GetStringProperty("b.mode", &found);
    EXPECT_TRUE(found) << "outside a callback the read goes on";
}

#ifdef DURV_LOCK_RANKS

// The rank check stops a thread at the first lock it takes out of order, naming both; locks
// taken in order, a recursive lock taken again and two modules' locks pass.
using LockRankDeathTest = ComponentFixture;

TEST_F(LockRankDeathTest, StopsAtTheFirstLockTakenOutOfOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProbeComponent* component = Make("cam");
    EXPECT_DEATH(
        {
            DURVMutexGuard value(component->valueLock);
            DURVMutexGuard io(component->ioLock);
        },
        "taking ioLock of cam \\(level 3\\) while holding valueLock of cam \\(level 6\\)");
    EXPECT_DEATH(
        {
            DURVMutexGuard value(component->valueLock);
            DURVPrivate::SymbolTableLock symbols;
        },
        "taking the engine's symbol-table lock \\(level 5\\) while holding valueLock of cam");
    EXPECT_DEATH(
        {
            DURVMutexGuard life(component->lifeLock);
            DURVMutexGuard structure(component->componentLock);
        },
        "taking componentLock of cam \\(level 1\\) while holding lifeLock of cam \\(level 2\\)");
}

TEST_F(LockRankDeathTest, InOrderReentryAndOtherModulesPass) {
    ProbeComponent* first = Make("one");
    ProbeComponent* second = Make("two");
    {
        DURVMutexGuard structure(first->componentLock);
        DURVMutexGuard otherModule(second->componentLock);
        DURVMutexGuard io(first->ioLock);
        DURVPrivate::SymbolTableLock symbols;
        DURVMutexGuard value(first->valueLock);
        DURVMutexGuard ioAgain(first->ioLock);
        DURVPrivate::SymbolTableLock symbolsAgain;
    }
    {
        DURVMutexGuard value(second->valueLock);
        DURVMutexGuard otherModule(first->ioLock);
    }
    SUCCEED();
}

#endif

} // namespace
