// The component life cycle through the host: threaded and sequential lives, deaths, shutdown,
// component threads, and a stress of concurrent writers.
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async_run.h"
#include "component_fixture.h"
#include "durv_thread.h"
#include "durv_thrown_by.h"
#include "durv_wait_results.h"
#include "generous_wait.h"
#include "host_thread.h"

namespace {

using ComponentLifeTest = ComponentFixture;

// Reads the primaryThreadID property into a long that starts at 0, so the result stays 0 if Get
// writes nothing. The sequential test expects 0 while the component is started and -1 once it is
// dead.
long IntegerOfPrimaryThread(DURVComponent& component) {
    long value = 0;
    component.Get(*component.Property("primaryThreadID"), value);
    return value;
}

// Reads the module's lives count while holding its ioLock. A running threaded Core, or a running
// component thread, counts as 1, and the count is back to 0 after Shutdown or after the thread
// returns.
int Lives(DURVModule& module) {
    DURVMutexGuard guard(module.ioLock);
    return module.lives;
}

// Reads threads.count while holding ioLock. Like Lives, it is 1 while one component thread runs
// and 0 once it has ended.
int NbThreads(DURVModule& module) {
    DURVMutexGuard guard(module.ioLock);
    return module.threads.count;
}

// A state masked with LifeBits equals DeadOnly only when the component is dead and neither dying
// nor started.
constexpr int DeadOnly = DURVModule::DeadFlag;
// The mask drops every other state bit, ErrorFlag included, so life checks ignore the error bit;
// tests that care about the error bit test ErrorFlag on its own.
constexpr int LifeBits = DURVModule::DeadFlag | DURVModule::DyingFlag | DURVModule::StartedFlag;

} // namespace

TEST_F(ComponentLifeTest, ThreadedLifeRunsBirthCoreAndDeathInOrder) {
    // A threaded definition runs Core in a thread of its own, so Start returns while Core is still
    // running.
    model.definition.threaded = true;
    ProbeComponent* component = Make("t");
    // The Core sets this event and then blocks until it is killed, so the checks up to Shutdown
    // see a component whose Core is still running.
    DURVEvent coreRuns(false, nullptr);
    component->onCore = [&](ProbeComponent& self) {
        coreRuns.Set();
        BlockUntilKilled(self);
    };

    component->Start();
    // Wait returns 0 once the event is set. ASSERT stops the test here rather than checking a
    // component whose Core never ran.
    ASSERT_EQ(coreRuns.Wait(GenerousWaitMicroseconds), 0);
    EXPECT_EQ(component->GetState() & LifeBits, DURVModule::StartedFlag);
    // Wait(0) polls without blocking: the birth event is already set once Core runs.
    EXPECT_EQ(component->birthEvent.Wait(0), 0);
    EXPECT_EQ(Lives(*component), 1);
    EXPECT_EQ(NbThreads(*component), 1);
    // The output's buffer block exists during a life and is nullptr again after death, as the last
    // check shows.
    EXPECT_NE(static_cast<DURVOutputImplementation*>(component->Output(0))->bufferBlock, nullptr);

    // No check below waits, so they all rely on Shutdown returning only after Death has run and
    // the state is published.
    component->Shutdown();

    EXPECT_EQ(component->Calls(), (std::vector<std::string>{"Birth", "Core", "Death"}));
    EXPECT_EQ(component->GetState() & LifeBits, DeadOnly);
    EXPECT_EQ(host.ComponentState("t"), component->GetState());
    // After death the birth event is no longer set, so polling it reports a timeout.
    EXPECT_EQ(component->birthEvent.Wait(0), DURVPrivate::WaitTimeout);
    EXPECT_EQ(Lives(*component), 0);
    EXPECT_EQ(NbThreads(*component), 0);
    EXPECT_TRUE(Reported("Component t is dead."));
    EXPECT_EQ(static_cast<DURVOutputImplementation*>(component->Output(0))->bufferBlock, nullptr);
}

TEST_F(ComponentLifeTest, SequentialCoreRunsInTheWritersThread) {
    DURVModule upstreamModule("up", false, false);
    DURVOutput& upstream = Upstream(upstreamModule, "out");
    ProbeComponent* component = Make("s");
    ASSERT_TRUE(host.Attach(upstream, *component->Input(0)));
    std::mutex seenMutex;
    // The Core can run in the main thread or in the writer thread, so every entry it adds is
    // guarded by seenMutex.
    std::vector<std::pair<int, std::thread::id>> seen;
    component->onCore = [&](ProbeComponent& self) {
        // Each cycle reads one element from sequentialInput and records its first 32-bit integer
        // together with the id of the thread that ran the cycle.
        DURVInput& input = *self.sequentialInput;
        DURVIOElt* element = self.StartReading(input);
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.emplace_back(element->Integer32(0), std::this_thread::get_id());
        self.StopReading(input);
    };

    Write(upstream, 1); // waits in the FIFO: the start drains it in this thread
    component->Start();
    EXPECT_EQ(component->GetState() & LifeBits, DURVModule::StartedFlag);
    // A sequential component runs no primary thread of its own, so the property reads 0 while it
    // is started.
    EXPECT_EQ(IntegerOfPrimaryThread(*component), 0);
    std::thread::id writerId;
    std::thread writer([&] {
        writerId = std::this_thread::get_id();
        Write(upstream, 2);
        Write(upstream, 3);
    });
    // The writer is joined before Shutdown so that both of its cycles have finished and no write
    // races the death.
    writer.join();
    component->Shutdown();

    // Element 1 was drained by Start in the test thread. Elements 2 and 3 ran in the writer's
    // thread, one cycle for each Write.
    std::vector<std::pair<int, std::thread::id>> const expected = {
        {1, std::this_thread::get_id()}, {2, writerId}, {3, writerId}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(component->Calls().front(), "Birth");
    EXPECT_EQ(component->Calls().back(), "Death");
    EXPECT_EQ(component->GetState() & LifeBits, DeadOnly);
    // After death the primary thread id reads -1 rather than the 0 seen while started.
    EXPECT_EQ(IntegerOfPrimaryThread(*component), -1);
    // Dead: further writes run no cycle.
    Write(upstream, 4);
    // No other thread writes now, so seen is read without its mutex.
    EXPECT_EQ(seen.size(), 3u);
    host.Detach(upstream, *component->Input(0));
}

// The engine renames a sequential component at full speed, between two names too long to be kept
// inline, while it starts the component, writes to it and shuts it down: the state publications
// and reports of the start, the writer's cycles and the death read the name whichever copy of the
// SDK runs them, and none of them may read a text the rename replaced.
TEST_F(ComponentLifeTest, RenamesMeetTheStartsCyclesAndDeathsThatReadTheName) {
    // This count shadows the Lives helper for the rest of the test body.
    constexpr int Lives = 300;
    // Both names are 49 characters long and differ only after the first character. Each rename
    // swaps the text the component's name points to.
    std::string const names[] = {"s" + std::string(48, 'a'), "s" + std::string(48, 'b')};
    DURVModule upstreamModule("up", false, false);
    DURVOutput& upstream = Upstream(upstreamModule, "out");
    ProbeComponent* component = Make(names[0].c_str());
    ASSERT_TRUE(host.Attach(upstream, *component->Input(0)));
    component->onCore = [](ProbeComponent& self) {
        self.StartReading(*self.sequentialInput);
        self.StopReading(*self.sequentialInput);
    };
    std::atomic<bool> stop{false};
    // Step 0 renames names[0] to names[1] and step 1 renames it back, so the component keeps
    // changing its name until stop is set.
    auto renamer = RunAsync([&] {
        // On every step one of the two renames finds no component by its source name, because the
        // name has already moved on.
        for (int step = 0; !stop.load(); ++step)
            host.RenameComponent(names[step % 2].c_str(), names[(step + 1) % 2].c_str());
    });
    // Each life starts the component, runs one cycle in this thread through the Write and shuts it
    // down, while the renamer races all three.
    for (int life = 0; life < Lives; ++life) {
        component->Start();
        Write(upstream, life);
        component->Shutdown();
    }
    // Setting stop only after the last Shutdown keeps the renames racing until the end of every
    // life.
    stop = true;

    // Finishes checks that the renamer's loop ended, so the renamer did not block on a component
    // lock.
    ASSERT_TRUE(Finishes(renamer));
    EXPECT_EQ(component->GetState() & LifeBits, DeadOnly);
    host.Detach(upstream, *component->Input(0));
}

// The engine detaches a sequential reader's input while its cycle runs in the writer's thread,
// under the outputMutex that the detach takes: the package's own read acknowledges without
// waiting for the engine to finish, its reads give nothing meanwhile, and both go on.
TEST_F(ComponentLifeTest, ReconnectionDuringASequentialCycle) {
    // Each case uses its own output name on the shared upstream module, so the two cases never
    // share a connection.
    struct Case {
        char const* output;
        bool readsFirst; // holds element 1 when the engine begins, else reads once it has
        std::vector<int> got;
    } const cases[] = {{"readsAfterTheFlag", false, {-1}}, {"holdsAnElement", true, {1}}};
    DURVModule upstreamModule("up", false, false);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.output);
        DURVOutput& upstream = Upstream(upstreamModule, c.output);
        // A fresh model for each case, together with destroying everything made at the end of the
        // loop, lets both cases create a component named s.
        ProbeComponent* component = Make("s", NewModel());
        // The cast reaches the implementation's reconnecting flag, which the cycle polls and the
        // test may lower.
        auto& input = static_cast<DURVInputImplementation&>(*component->Input(0));
        ASSERT_TRUE(host.Attach(upstream, input));
        component->Start();
        DURVEvent inCycle(false, nullptr);
        std::vector<int> got; // what the first cycle read, -1 for nothing
        component->onCore = [&](ProbeComponent& self) {
            // Only the first cycle takes part. A later cycle would return at once, and the checks
            // expect exactly one.
            if (self.cores.load() > 1)
                return;
            // ReadAndHold may return null, and that is recorded as -1.
            auto read = [&] {
                DURVIOElt* element = self.ReadAndHold(input);
                got.push_back(element ? element->Integer32(0) : -1);
            };
            if (c.readsFirst)
                read();
            // Signals that the cycle is running in the writer's thread. The cycle then polls until
            // the engine has raised the reconnecting flag.
            inCycle.Set();
            Eventually([&] { return input.reconnecting.IsRaised(); });
            if (!c.readsFirst)
                read();
        };
        // The cycle runs inside this Write, so the writer future ends only when the cycle ends.
        auto writer = std::async(std::launch::async, [&] { Write(upstream, 1); });
        ASSERT_EQ(inCycle.Wait(GenerousWaitMicroseconds), 0);
        // Reconnecting to nullptr detaches the input, and the engine waits at most
        // GenerousWaitMicroseconds.
        auto engine = std::async(std::launch::async, [&] {
            return host.Connections().Reconnect(input, nullptr, GenerousWaitMicroseconds);
        });

        // Both must be ready within GenerousWait. If either is not, the reader and the engine are
        // blocked on each other.
        bool const finished = writer.wait_for(GenerousWait) == std::future_status::ready &&
                              engine.wait_for(GenerousWait) == std::future_status::ready;
        if (!finished)
            input.reconnecting
                .Lower(); // lets a reader that waits for the engine go, to end the test
        ASSERT_TRUE(finished) << "the reader and the engine wait for each other";
        // The engine reports success, and with a null target the input ends up connected to
        // nothing.
        EXPECT_TRUE(engine.get());
        EXPECT_FALSE(input.IsConnected());
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(component->cores.load(), 1);
        EXPECT_FALSE(component->IsDead());
        // Destroys what this case made, so the next case can use the name s again.
        for (; !made.empty(); made.pop_back())
            HostComponents::Destroy(host, made.back());
    }
}

// The engine reconnects a sequential reader between two cycles: the next write on the old
// output runs no Core but lets the engine know, so that the reconnection goes through.
TEST_F(ComponentLifeTest, ReconnectionOfAnIdleSequentialReader) {
    DURVModule upstreamModule("up", false, false);
    DURVOutput& first = Upstream(upstreamModule, "first");
    DURVOutput& second = Upstream(upstreamModule, "second");
    ProbeComponent* component = Make("s");
    DURVInput& input = *component->Input(0);
    ASSERT_TRUE(host.Attach(first, input));
    component->Start();
    // Runs Core 1 in this thread before the engine begins, so the reader is idle between two
    // cycles.
    Write(first, 1);
    // The engine moves the input from first to second and waits for the reader to acknowledge.
    auto engine = RunAsync(
        [&] { return host.Connections().Reconnect(input, &second, GenerousWaitMicroseconds); });
    // The write below must come after the flag is raised, so that it meets a reconnection in
    // progress.
    ASSERT_TRUE(Eventually(
        [&] { return static_cast<DURVInputImplementation&>(input).reconnecting.IsRaised(); }));

    // This write on the old output runs no Core: Calls shows no Core 2. It only lets the engine go
    // on.
    Write(first, 2);

    ASSERT_TRUE(Finishes(engine));
    EXPECT_TRUE(engine.get());
    EXPECT_EQ(input.ConnectedOutput(), &second);
    // After the reconnection, writes on second reach the component and run Core 3.
    Write(second, 3);
    EXPECT_EQ(component->Calls(), (std::vector<std::string>{"Birth", "Core 1", "Core 3"}));
    component->Shutdown();
    host.Detach(second, input);
}

TEST_F(ComponentLifeTest, WhatASequentialCoreRaises) {
    struct Case {
        char const* what;
        // raise throws what the Core throws. writerGets is the integer that ThrownBy sees escape
        // from Write, or 0 when nothing escapes.
        std::function<void()> raise;
        int writerGets;
        bool dies;
        // A null report means the case does not check any report.
        char const* report;
    } const cases[] = {
        {"ModuleError", [] { throw DURVPrivate::ModuleError; }, 0, true,
         "component s (sequential) died due to an error."},
        {"text", [] { throw "boom"; }, 0, true,
         "component s : Fatal error : Unhandled string thrown: boom Trying to catch up but the "
         "component might crash later."},
        {"std::exception", [] { throw std::runtime_error("bad"); }, 0, true,
         "component s : Fatal error : Unhandled std::exception thrown: bad Trying to catch up but "
         "the component might crash later."},
        {"other", [] { throw 2.5; }, 0, true,
         "component s : Fatal error : Unhandled exception thrown. Trying to catch up but the "
         "component might crash later."},
        {"time-out", [] { throw DURVPrivate::WaitTimeout; }, DURVPrivate::ModuleError, false,
         "Component s : Time out (deadlock?) on an input"},
        {"other int", [] { throw 42; }, 42, false, nullptr},
        {"ModuleDeath", [] { throw DURVPrivate::ModuleDeath; }, 0, false, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel& probe = NewModel();
        DURVModule upstreamModule("up", false, false);
        DURVOutput& upstream = Upstream(upstreamModule, "out");
        ProbeComponent* component = Make("s", probe);
        ASSERT_TRUE(host.Attach(upstream, *component->Input(0)));
        // The case's lambda is captured by reference, and the cases outlive every cycle.
        component->onCore = [&](ProbeComponent&) { c.raise(); };
        component->Start();
        // Clearing after Start leaves only the reports made by the write's cycle.
        host.ClearReports();

        // ModuleError, text, std::exception and other kinds stop at the cycle. The time-out
        // reaches the writer as ModuleError, and any other integer such as 42 reaches it
        // unchanged.
        EXPECT_EQ(ThrownBy([&] { Write(upstream, 1); }), c.writerGets);

        EXPECT_EQ(component->IsDead(), c.dies);
        // Only the four cases that die without passing an integer to the writer are checked for
        // the full death.
        bool const deadWithError = c.dies && c.writerGets == 0;
        if (deadWithError) {
            EXPECT_EQ(component->GetState() & LifeBits, DeadOnly);
            EXPECT_TRUE(Reported("Component s is dead."));
            EXPECT_EQ(component->Calls().back(), "Death");
        }
        // The error bit is expected whenever the writer got a non-zero integer or the component
        // died. For example, the time-out case sets it without dying, while ModuleDeath leaves it
        // clear.
        EXPECT_EQ((component->GetState() & DURVModule::ErrorFlag) != 0,
                  c.writerGets != 0 || c.dies);
        if (c.report) {
            EXPECT_TRUE(Reported(c.report));
        }
        // The input is detached before the component is destroyed, so the upstream output holds no
        // connection to a destroyed input.
        host.Detach(upstream, *component->Input(0));
        for (; !made.empty(); made.pop_back())
            EXPECT_TRUE(HostComponents::Destroy(host, made.back()));
    }
}

TEST_F(ComponentLifeTest, WhatASequentialBirthRaises) {
    // The sequential start catches every kind; a thrown text counts as an unknown exception, and
    // an integer other than ModuleError ends the life without the error bit.
    struct Case {
        char const* what;
        std::function<void()> raise;
        bool error;
        char const* report;
    } const cases[] = {
        {"ModuleError", [] { throw DURVPrivate::ModuleError; }, true,
         "component s (sequential) died due to an error."},
        {"other int", [] { throw 42; }, false,
         "component s : Fatal error : Unhandled integer exception thrown. Trying to catch up but "
         "the component might crash later."},
        {"text", [] { throw "boom"; }, true,
         "component s : Fatal error : Unhandled exception thrown. Trying to catch up but the "
         "component might crash later."},
        {"std::exception", [] { throw std::runtime_error("bad"); }, true,
         "component s : Fatal error : Unhandled std::exception thrown: bad Trying to catch up but "
         "the component might crash later."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel& probe = NewModel();
        ProbeComponent* component = Make("s", probe);
        // Birth throws the case's value during Start, with no writer involved.
        component->onBirth = [&](ProbeComponent&) { c.raise(); };
        host.ClearReports();
        // Nothing escapes Start for any of these kinds, since ThrownBy gives 0 in every case.
        EXPECT_EQ(ThrownBy([&] { component->Start(); }), 0);
        EXPECT_EQ(component->GetState() & LifeBits, DeadOnly);
        // Only the integer 42 case leaves the error bit clear, matching the comment above the
        // cases.
        EXPECT_EQ((component->GetState() & DURVModule::ErrorFlag) != 0, c.error);
        EXPECT_TRUE(Reported(c.report));
        EXPECT_TRUE(Reported("Component s is dead."));
        EXPECT_EQ(component->Calls().back(), "Death");
        for (; !made.empty(); made.pop_back())
            EXPECT_TRUE(HostComponents::Destroy(host, made.back()));
    }
}

TEST_F(ComponentLifeTest, WhatDeathRaisesIsReported) {
    struct Case {
        std::function<void()> raise;
        char const* text;
        // The report level is 0 for ModuleError and 2 for the integer and std::exception cases.
        int level;
    } const cases[] = {
        {[] { throw 7; },
         "d: unhandled integer exception thrown from Death(). Trying to catch up. The component "
         "might crash later.",
         2},
        {[] { throw DURVPrivate::ModuleError; },
         "d: DURV::ErrorException thrown from Death(). Trying to catch up. The component might "
         "crash later.",
         0},
        {[] { throw std::logic_error("x"); },
         "d: unhandled std::exception thrown from Death() (x). Trying to catch up. The component "
         "might crash later.",
         2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        ProbeModel& probe = NewModel();
        ProbeComponent* component = Make("d", probe);
        component->onDeath = [&](ProbeComponent&) { c.raise(); };
        component->Start();
        // Clearing after Start leaves only the reports made by Shutdown and Death.
        host.ClearReports();
        component->Shutdown();
        bool found = false;
        // Every entry whose text matches must have severity 2 and the case's level, and at least
        // one entry must match.
        for (HostKernel::ReportEntry const& entry : host.Reports()) {
            if (entry.text == c.text) {
                found = true;
                EXPECT_EQ(entry.severity, 2);
                EXPECT_EQ(entry.level, c.level);
            }
        }
        EXPECT_TRUE(found);
        // A throwing Death still leaves the component dead.
        EXPECT_TRUE(component->IsDead());
        for (; !made.empty(); made.pop_back())
            HostComponents::Destroy(host, made.back());
    }
}

TEST_F(ComponentLifeTest, StartRefusalsAndThreadingModels) {
    // The first property, gain in the report, must be set before the component may start.
    model.properties[0].mustBeSet = 1;
    ProbeComponent* component = Make("s");
    // The refused Start throws ModuleError, and the test never assumes that Birth runs.
    EXPECT_EQ(ThrownBy([&] { component->Start(); }), DURVPrivate::ModuleError);
    EXPECT_TRUE(Reported("Unable to start component s. Its property gain needs to be "
                         "initialized."));
    // A refusal leaves the component dead with the error bit set, and not started.
    EXPECT_EQ(component->GetState() & (LifeBits | DURVModule::ErrorFlag),
              DURVModule::DeadFlag | DURVModule::ErrorFlag);
    // Since the component never started, no output buffer was allocated.
    EXPECT_EQ(static_cast<DURVOutputImplementation*>(component->Output(0))->bufferBlock, nullptr);
    // Once gain is set, the same component starts.
    component->Set(*component->Property("gain"), 4L);
    component->Start();
    component->Start(); // a started component only republishes its state
    // Birth ran only once across both Start calls. No Core ran because nothing was written.
    EXPECT_EQ(component->Calls(), (std::vector<std::string>{"Birth"}));
    component->Shutdown();

    struct Case {
        int32_t models;
        // threaded is the mode asked for, and runsThreaded is the mode the component must actually
        // run in after the warning.
        bool threaded;
        char const* warning;
        bool runsThreaded;
    } const cases[] = {
        {1, false,
         "component m: Sequential behaviour is not allowed anymore for this component (its "
         "threading model may have changed since last save operation).",
         true},
        {2, true,
         "component m: Threaded behaviour is not allowed anymore for this component (its "
         "threading model may have changed since last save operation).",
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.models);
        ProbeModel& probe = NewModel();
        // With models 1 the sequential request is refused and the component runs threaded. With
        // models 2 the threaded request is refused and it runs sequentially.
        probe.definition.threadingModels = c.models;
        probe.definition.threaded = c.threaded;
        ProbeComponent* restricted = Make("m", probe);
        // BlockUntilKilled keeps a threaded Core alive until Shutdown, so Shutdown always finds a
        // running life.
        restricted->onCore = BlockUntilKilled;
        restricted->Start();
        EXPECT_TRUE(Reported(c.warning));
        bool threaded = false;
        // Both the threaded property and the threaded member must report the mode that actually
        // ran.
        restricted->Get(*restricted->Property("threaded"), threaded);
        EXPECT_EQ(threaded, c.runsThreaded);
        EXPECT_EQ(restricted->threaded.load(), c.runsThreaded);
        restricted->Shutdown();
        HostComponents::Destroy(host, restricted);
        // The component was destroyed here, so it is removed from made as well.
        made.pop_back();
    }
}

TEST_F(ComponentLifeTest, CommitSuicideEndsBothLives) {
    DURVModule upstreamModule("up", false, false);
    DURVOutput& upstream = Upstream(upstreamModule, "out");
    ProbeComponent* sequential = Make("s");
    ASSERT_TRUE(host.Attach(upstream, *sequential->Input(0)));
    // CommitSuicide from a sequential Core ends the life inside the writer's cycle.
    sequential->onCore = [](ProbeComponent& self) { self.CommitSuicide(); };
    sequential->Start();
    Write(upstream, 1); // the Core dies ...
    Write(upstream, 2); // ... and the dead component processes nothing more
    // The second write ran no Core, since the count stays at 1.
    EXPECT_EQ(sequential->cores.load(), 1);
    EXPECT_EQ(sequential->GetState() & LifeBits, DeadOnly);
    EXPECT_EQ(sequential->Calls().back(), "Death");
    host.Detach(upstream, *sequential->Input(0));

    ProbeModel& threadedModel = NewModel();
    threadedModel.definition.threaded = true;
    ProbeComponent* threaded = Make("t", threadedModel);
    threaded->onCore = [](ProbeComponent& self) { self.CommitSuicide(); };
    threaded->Start();
    // A threaded death happens in the component's own thread, so the test polls for it.
    EXPECT_TRUE(Eventually([&] { return threaded->IsDead(); }));
    EXPECT_EQ(threaded->cores.load(), 1);
    EXPECT_EQ(threaded->Calls().back(), "Death");
}

TEST_F(ComponentLifeTest, AThreadedCoreThatThrowsDies) {
    model.definition.threaded = true;
    ProbeComponent* component = Make("t");
    // An exception leaving a threaded Core kills the component, reports it and sets the error bit.
    component->onCore = [](ProbeComponent&) { throw std::runtime_error("lost"); };
    component->Start();
    ASSERT_TRUE(Eventually([&] { return component->IsDead(); }));
    EXPECT_TRUE(Reported("Component t: unhandled std::exception (lost) thrown from Core()."));
    EXPECT_EQ(component->Calls().back(), "Death");
    EXPECT_NE(component->GetState() & DURVModule::ErrorFlag, 0);
}

TEST_F(ComponentLifeTest, ComponentThreadsAreListedAndCounted) {
    ProbeComponent* component = Make("c");
    DURVEvent running(false, nullptr);
    DURVEvent finish(false, nullptr);
    int livesSeen = 0;
    int threadsSeen = 0;
    // The worker reads Lives and NbThreads from inside its own thread. Both are 1 although the
    // component was never started, because the component thread itself counts.
    component->onWorker = [&](ProbeComponent& self) {
        livesSeen = Lives(self);
        threadsSeen = NbThreads(self);
        running.Set();
        // Holds the worker open until the test has read the counts.
        finish.Wait(GenerousWaitMicroseconds);
    };
    component->CreateThread(static_cast<DURVThreadFunction>(&ProbeComponent::Worker));
    ASSERT_EQ(running.Wait(GenerousWaitMicroseconds), 0);
    EXPECT_EQ(livesSeen, 1);
    EXPECT_EQ(threadsSeen, 1);
    finish.Set();
    // Once the worker returns, the life count drops, and the thread count must already be 0.
    EXPECT_TRUE(Eventually([&] { return Lives(*component) == 0; }));
    EXPECT_EQ(NbThreads(*component), 0);

    // What a component thread raises is reported, not raised out of the thread.
    component->onWorker = [](ProbeComponent&) { throw std::runtime_error("worker"); };
    component->CreateThread(static_cast<DURVThreadFunction>(&ProbeComponent::Worker));
    EXPECT_TRUE(Eventually([&] { return Lives(*component) == 0; }));
    EXPECT_TRUE(Eventually([&] {
        return Reported("Component c: unhandled std::exception (worker) thrown from a component "
                        "thread.");
    }));
}

TEST_F(ComponentLifeTest, FreeFunctionThreadsNeedTheEngineVersion) {
    ProbeComponent* component = Make("c");
    // The lambda captures nothing so that it converts to a plain function pointer, and a static
    // counter is the only state it can reach.
    static std::atomic<int> ran{0};
    auto body = [](void* argument) { ran += *static_cast<int*>(argument); };
    int argument = 5;

    // Without the engine's version, a free-function thread is refused with ModuleError and a
    // report, and the body never runs.
    EXPECT_EQ(ThrownBy([&] { component->CreateThread(body, &argument); }),
              DURVPrivate::ModuleError);
    ASSERT_FALSE(host.Reports().empty());
    // rfind with position 0 checks only that the report starts with this text.
    EXPECT_EQ(host.Reports().back().text.rfind("component c: This component needs to create a "
                                               "component thread that runs a non-member function.",
                                               0),
              0u);
    EXPECT_EQ(ran.load(), 0);

    // The engine publishes its version as the property "Engine.version".
    DURVModule engine("Engine", false, false);
    // The property's value is the text 4.10, and the remaining fields are passed as they stand.
    DURVPropertyDefinition version{"version", new DURVPropertyValue("4.10"), nullptr, 0, 0, 1, 1,
                                   0};
    engine.NewProperty(version, nullptr);
    // With the version published, CreateThread succeeds: first is true and second is non-zero.
    DURVCouple<bool, unsigned long> const started = component->CreateThread(body, &argument);
    EXPECT_TRUE(started.first);
    EXPECT_NE(started.second, 0u);
    // The body adds the argument 5 once, and the life ends when it returns.
    EXPECT_TRUE(Eventually([&] { return ran.load() == 5 && Lives(*component) == 0; }));
}

TEST_F(ComponentLifeTest, StressConcurrentWritersAndRestarts) {
    constexpr int Writes = 200;
    DURVModule firstModule("a", false, false);
    DURVModule secondModule("b", false, false);
    DURVOutput& first = Upstream(firstModule, "out");
    DURVOutput& second = Upstream(secondModule, "out");
    ProbeComponent* component = Make("s");
    // A second input, in2, is added at index 1 so two writers can feed the component at once.
    component->NewInput(0, "in2");
    ASSERT_TRUE(host.Attach(first, *component->Input(0)));
    ASSERT_TRUE(host.Attach(second, *component->Input(1)));
    component->Start();
    // Each Write runs one cycle in the writer's own thread, so the two writers drive Core
    // concurrently on different inputs.
    std::thread writerA([&] {
        for (int i = 0; i < Writes; ++i)
            Write(first, i);
    });
    std::thread writerB([&] {
        for (int i = 0; i < Writes; ++i)
            Write(second, i);
    });
    writerA.join();
    writerB.join();
    component->Shutdown();
    // Every write ran exactly one Core, with no write lost or merged: 2 × 200 = 400.
    EXPECT_EQ(component->cores.load(), 2 * Writes);
    host.Detach(first, *component->Input(0));
    host.Detach(second, *component->Input(1));

    // Threaded lives with an extra thread each, started and shut down over and over.
    ProbeModel& threadedModel = NewModel();
    threadedModel.definition.threaded = true;
    ProbeComponent* threaded = Make("t", threadedModel);
    // Both the Core and the extra thread block until killed, so each Shutdown must end two running
    // threads.
    threaded->onCore = BlockUntilKilled;
    threaded->onWorker = BlockUntilKilled;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        threaded->Start();
        threaded->CreateThread(static_cast<DURVThreadFunction>(&ProbeComponent::Worker));
        threaded->Shutdown();
        // After every round the state must be plain dead and the life count 0, with no thread left
        // over.
        ASSERT_EQ(threaded->GetState() & LifeBits, DeadOnly);
        ASSERT_EQ(Lives(*threaded), 0);
    }

    // Destroyed as soon as it is dead: the main thread's body must not touch it any more.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Instantiated directly rather than through Make, so it is not in made and its destruction
        // is handled entirely here.
        auto* shortLived = static_cast<ProbeComponent*>(
            HostComponents::Instantiate(host, threadedModel.definition, "short"));
        shortLived->onCore = BlockUntilKilled;
        shortLived->Start();
        // Destroy runs while the blocked Core may still be starting or running, and it must
        // succeed every round.
        ASSERT_TRUE(HostComponents::Destroy(host, shortLived));
    }
}

// Readers that do not consume (Wait4Next, sampling) are not subsampled and get one Core per
// publish: a cycle that looped while their data stays readable would never end.
TEST_F(ComponentLifeTest, InputSubsamplingInSequentialCycles) {
    struct Case {
        int subsampling;
        int readerType;
        // With a FIFO reader, six writes at subsampling n give 6 / n cores: 6, 3 and 2. Sampling
        // and Wait4Next readers stay at 6 even at subsampling 2.
        int cores;
    } const cases[] = {{1, FifoReader, 6},
                       {2, FifoReader, 3},
                       {3, FifoReader, 2},
                       {2, SamplingReader, 6},
                       {2, Wait4NextReader, 6}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.subsampling);
        ProbeModel& probe = NewModel();
        // Only the first input's settings differ between cases.
        probe.inputs[0].subsampling = c.subsampling;
        probe.inputs[0].readerType = c.readerType;
        DURVModule upstreamModule("up", false, false);
        DURVOutput& upstream = Upstream(upstreamModule, "out");
        ProbeComponent* component = Make("s", probe);
        ASSERT_TRUE(host.Attach(upstream, *component->Input(0)));
        component->Start();
        // Each write runs its cycle in this thread, so the count is final when the loop ends.
        for (int i = 0; i < 6; ++i)
            Write(upstream, i);
        EXPECT_EQ(component->cores.load(), c.cores);
        host.Detach(upstream, *component->Input(0));
        for (; !made.empty(); made.pop_back())
            HostComponents::Destroy(host, made.back());
    }
}

TEST_F(ComponentLifeTest, SequentialStartEngineWaitsForBirth) {
    // With this engine property set, a threaded Start returns only after Birth, as the checks
    // below rely on.
    host.SetBoolProperty("Engine.sequentialStart", true);
    struct Case {
        char const* what;
        // A null hook is the plain case, where Birth does nothing extra.
        ProbeComponent::Hook birth;
        bool birthFails;
        char const* report; // null: none of the birth reports
    } const cases[] = {
        {"plain", nullptr, false, nullptr},
        {"fails", [](ProbeComponent&) { throw DURVPrivate::ModuleError; }, true,
         "component t: Couldn't start. Birth didn't occur correctly (died at birth)."},
        // The Set runs a Dynamic pass, which needs the component lock that Start took.
        {"sets its own property",
         [](ProbeComponent& self) { self.Set(*self.Property("gain"), 2L); }, false, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel& probe = NewModel();
        probe.definition.threaded = true;
        ProbeComponent* component = Make("t", probe);
        component->onCore = BlockUntilKilled;
        // Hooks are set before Start, so Birth runs with them.
        component->onBirth = c.birth;
        host.ClearReports();
        component->Start();
        // Start returned after Birth: the birth event is set unless Birth failed.
        EXPECT_EQ(component->birthEvent.Wait(0) == 0, !c.birthFails);
        // The died-at-birth report appears only in the failing case.
        EXPECT_EQ(Reported("component t: Couldn't start. Birth didn't occur correctly (died at "
                           "birth)."),
                  c.report != nullptr);
        // Start waited for Birth rather than timing out, including when Birth needed the component
        // lock to set its own property.
        EXPECT_FALSE(Reported("component t: Couldn't start. Birth didn't occur correctly (3s "
                              "timeout)."));
        component->Shutdown();
        // A component whose Birth failed still ends dead after Shutdown.
        EXPECT_TRUE(component->IsDead());
        for (; !made.empty(); made.pop_back())
            HostComponents::Destroy(host, made.back());
    }
}
