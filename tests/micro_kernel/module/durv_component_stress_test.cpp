// A small diagram driven from every side at once: the engine's thread starts, pauses, resumes,
// reconnects readers and shuts down; two threads set properties (a Set on a stopped component
// runs a Dynamic pass that adds or removes an element); a third renames every component, names
// longer than a string keeps inline; a fourth tries to attach connected inputs again, which the
// engine refuses with both names; a fifth moves two more readers between the sources at any
// time; a sixth sets and reads properties as the engine does. The
// sequential reader's Cores, on the writers' threads, make calls chosen by the run's seed: reads
// by name, element creations, attachments and detachments, which are refused there with a
// report, and Sets of other components, whose Dynamic passes run before the write returns. A
// use of a removed element or of a replaced name, or a data race, shows under the sanitizers, a
// deadlock as a test that does not finish. The test prints its seed, which also seeds the
// kernel's yield points in the builds that have them.
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <initializer_list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async_run.h"
#include "component_fixture.h"
#include "durv_engine_properties.h"
#include "durv_thrown_by.h"
#include "durv_wait_results.h"
#include "generous_wait.h"
#include "yield_seed.h"

namespace {

using ComponentStressTest = ComponentFixture;

// The engine's rounds. The side threads run until the engine's last round is over: each round
// waits for the passes their Sets ask for, so side threads that stopped first would leave the
// later rounds waiting out their bound on a slow machine.
constexpr int Rounds = 12;

// Whether the calling thread is in a writer's run of the sequential Cores (StopWriting), and in
// one of those Cores.
thread_local bool inWritersRun = false;
thread_local bool inSequentialCore = false;

// Sets a thread-local flag for its scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(FlagScope const&) = delete;
    FlagScope& operator=(FlagScope const&) = delete;

private:
    bool& flag_;
};

// Where the gains that the Sets of the stopped component give it count up from, above the model's
// default.
constexpr long FirstStoppedGain = 100;

// What the sequential Cores of the stress found, checked at the end.
struct SequentialCoreCalls {
    // Calls refused as the table says, and calls that were answered as done instead.
    std::atomic<int> refused{0};
    std::atomic<int> notRefused{0};
    // Sets of a stopped component from a Core whose Dynamic pass had not run when the writer's
    // run ended, and passes run inside a sequential Core.
    std::atomic<int> latePasses{0};
    std::atomic<int> passesInCore{0};
    // The gain that the last Set of the stopped component gave it (FirstStoppedGain before the
    // first), each Set's its own, and the gain that its last Dynamic pass found: once every pass
    // asked for has run, the last one began after the last Set.
    std::atomic<long> stoppedGain{FirstStoppedGain};
    std::atomic<long> gainOfTheLastPass{-1};
};

// The pass count that the stopped component must reach by the end of the writer's run of the
// calling thread: the Sets its Cores made ask for passes.
thread_local int owedPasses = 0;

// A source's Core: one element on each of its outputs, then a little engine time (the kill
// request ends the wait). Each write runs the sequential readers' Cores on this thread; once it
// returns, the passes their Sets of the stopped component asked for have run, whichever copy of
// the writing protocol runs them.
void WriteEveryOutput(ProbeComponent& self, ProbeComponent& stopped, SequentialCoreCalls& calls) {
    for (int i = 0; i < self.NbOutputs(); ++i) {
        DURVIOElt* element = self.StartWriting(*self.Output(i));
        if (!element)
            continue;
        element->Integer32(0) = i;
        {
            FlagScope run(inWritersRun);
            self.StopWriting(element);
        }
        if (stopped.dynamics.load() < owedPasses)
            ++calls.latePasses;
        owedPasses = 0;
    }
    DURVEvent never(false, nullptr);
    self.Wait4Event(never, 1000);
}

// One call, chosen by rng, of a sequential Core of self on its writer's thread (the input that
// runs it is self.sequentialInput): a read by name, an element creation, an attachment of the
// stopped component's input or a detachment of its own are refused, and reported; Sets of the
// stopped component's mode and gain or of other's gain or mode are made, and their pass left to
// the end of the Core's cycle, before the write returns.
constexpr int CallKinds = 5;

void CallFromSequentialCore(ProbeComponent& self, ProbeComponent& stopped, ProbeComponent& other,
                            std::mt19937_64& rng, SequentialCoreCalls& calls) {
    DURVInput& input = *self.sequentialInput;
    DURVOutput* const running = input.ConnectedOutput();
    auto count = [&calls](bool refused) { ++(refused ? calls.refused : calls.notRefused); };
    switch (rng() % CallKinds) {
    case 0:
        count(!self.ReadByName("stopped.mode"));
        break;
    case 1:
        count(ThrownBy([&] { self.MakeInput("made"); }) == DURVPrivate::ModuleError);
        break;
    case 2:
        count(!self.AttachInput(*running, *stopped.Input(0)) && !stopped.Input(0)->IsConnected());
        break;
    case 3:
        self.DetachInput(*running, input);
        count(input.ConnectedOutput() == running);
        break;
    default:
        if (rng() % 2 == 0) {
            owedPasses = stopped.dynamics.load() + 1;
            SetMode(stopped, rng() % 2 == 0 ? "x" : "");
            stopped.Set(*stopped.Property("gain"), ++calls.stoppedGain);
            break;
        }
        other.Set(*other.Property("gain"), static_cast<long>(rng() % 100));
        try {
            SetMode(other, rng() % 2 == 0 ? "x" : "");
        } catch (int) {
        }
        break;
    }
}

// A threaded reader's Core: holds an element of its first input for a little engine time, and
// reads a property by name (which takes the engine's symbol-table lock), so that a shutdown
// upstream waits for it. Its reads are the package's own (ReadAndHold). In the two-copy form the
// rest runs the test program's copy of the SDK, not the package's: it reads its name directly,
// as that copy's functions do.
void ReadSlowly(ProbeComponent& self) {
    DURVInput& input = *self.Input(0);
    if (!self.ReadAndHold(input))
        return;
    bool found = false;
    DURV::GetStringProperty((DURVStackedString<40>(self.NameText()) + ".mode").data, &found);
    DURVEvent never(false, nullptr);
    self.Wait4Event(never, 2000);
    self.LetGoOf(input);
}

void Pace() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The number of Dynamic passes each component has run.
std::vector<int> Passes(std::initializer_list<ProbeComponent*> components) {
    std::vector<int> passes;
    for (ProbeComponent* component : components)
        passes.push_back(component->dynamics.load());
    return passes;
}

// Whether every component has run more passes than `before` says.
bool MorePasses(std::initializer_list<ProbeComponent*> components, std::vector<int> const& before) {
    std::vector<int> const now = Passes(components);
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] <= before[i])
            return false;
    }
    return true;
}

// A threaded model whose input has the given reader type.
void ThreadedReader(ProbeModel& model, int readerType) {
    model.definition.threaded = true;
    model.inputs[0].readerType = readerType;
}

// An engine thread of its own that moves the inputs between the two outputs at any time but
// while the engine shuts components down (holding `shutdowns`), until stop is set.
std::future<void> ReconnectBetweenShutdowns(HostKernel& host, std::vector<DURVInput*> inputs,
                                            DURVOutput& first, DURVOutput& second,
                                            std::mutex& shutdowns, std::atomic<bool> const& stop) {
    return RunAsync([&host, inputs, &first, &second, &shutdowns, &stop] {
        for (int step = 0; !stop.load(); ++step) {
            {
                std::lock_guard<std::mutex> const noShutdown(shutdowns);
                for (DURVInput* input : inputs)
                    host.Connections().Reconnect(*input, step % 2 == 0 ? &second : &first,
                                                 GenerousWaitMicroseconds);
            }
            Pace();
        }
    });
}

// One step of the engine's own property traffic: for every component, Sets of its gain, of its mode
// (a Dynamic pass while it is stopped, refused while it runs) and of the subsampling of its input
// or output (callbacks under ioLock), and reads of its CPULoad (ioLock) and, by name, of its mode.
void EnginePropertyStep(std::initializer_list<ProbeComponent*> components, int step) {
    for (ProbeComponent* component : components) {
        component->Set(*component->Property("gain"), long{step});
        try {
            SetMode(*component, step % 3 == 0 ? "x" : "");
        } catch (int) {
        }
        char const* subsampling = step % 2 == 0 ? "in.subsampling" : "out.subsampling";
        component->Set(*component->Property(subsampling), long{1 + step % 3});
        long load = 0;
        component->Get(*component->Property("CPULoad"), load);
        bool found = false;
        DURV::GetStringProperty((component->NameCopy() + ".mode").data, &found);
    }
}

// The two names a component of the diagram takes in turn: its short name followed by 40 letters.
struct LongNames {
    explicit LongNames(std::string const& base)
        : names{base + std::string(40, 'a'), base + std::string(40, 'b')} {}
    std::string names[2];
};

} // namespace

// Sources src and src2 (threaded) feed a threaded reader t and a sequential reader q, which the
// engine moves between the two sources every round. In mode "x", src declares an output "extra"
// and each reader an input "extra" connected to src.out. The property threads' passes run while
// the components are stopped, and meet the shutdown of src: q is shut down first, so that its
// passes remove q.extra from src.out while src waits for t to let go of its element.
TEST_F(ComponentStressTest, EngineAndPropertyTrafficOnOneDiagram) {
    ScopedYieldSeed yieldSeed;
    LongNames const srcNames("src"), src2Names("src2"), tNames("t"), qNames("q");
    ProbeModel& sourceModel = NewModel();
    sourceModel.definition.threaded = true;
    ProbeComponent* src = Make(srcNames.names[0].c_str(), sourceModel);
    ProbeComponent* src2 = Make(src2Names.names[0].c_str(), sourceModel);
    ProbeModel& threadedModel = NewModel();
    threadedModel.definition.threaded = true;
    ProbeComponent* t = Make(tNames.names[0].c_str(), threadedModel);
    ProbeComponent* q = Make(qNames.names[0].c_str());
    DURVOutput& out = *src->Output(0);
    DURVOutput& out2 = *src2->Output(0);
    // A component off the diagram, never started: each Set of its mode or gain runs a pass, which
    // must not run inside a sequential Core.
    ProbeComponent* stopped = Make("stopped");
    SequentialCoreCalls calls;
    stopped->onDynamic = [&calls](ProbeComponent& self) {
        if (inSequentialCore)
            ++calls.passesInCore;
        long gain = 0;
        self.Get(*self.Property("gain"), gain);
        calls.gainOfTheLastPass = gain;
    };
    for (ProbeComponent* source : {src, src2}) {
        source->onCore = [stopped, &calls](ProbeComponent& self) {
            WriteEveryOutput(self, *stopped, calls);
        };
    }
    t->onCore = ReadSlowly;
    // q's Cores run one after the other, under its lifeLock, which guards the generator; on a
    // writer's thread each makes one to eight calls.
    q->onCore = [stopped, t, &calls,
                 rng = std::mt19937_64(yieldSeed.Seed())](ProbeComponent& self) mutable {
        DURVInput& input = *self.sequentialInput;
        if (!self.ReadAndHold(input))
            return;
        self.LetGoOf(input);
        if (!inWritersRun)
            return;
        FlagScope core(inSequentialCore);
        for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n)
            CallFromSequentialCore(self, *stopped, *t, rng, calls);
    };
    src->onDynamic = [](ProbeComponent& self) {
        if (ModeOf(self) == "x")
            self.NewOutput(0, "extra");
    };
    for (ProbeComponent* reader : {t, q}) {
        reader->onDynamic = [&](ProbeComponent& self) {
            if (ModeOf(self) != "x")
                return;
            DURVInput* extra = self.NewInput(0, "extra");
            if (!extra->IsConnected())
                host.Attach(out, *extra);
        };
    }
    DURVInput& tIn = *t->Input(0);
    DURVInput& qIn = *q->Input(0);
    ASSERT_TRUE(host.Attach(out, tIn));
    ASSERT_TRUE(host.Attach(out2, qIn));

    // "gain" may change while the component runs, "mode" only while it is stopped (the Set is
    // refused otherwise, naming the property). Both threads set the gain of src2. The Sets wait
    // while the engine shuts the components down: a pass that changed a component's elements
    // during its shutdown would change what the shutdown's own steps walk (ENGINE_INTEGRATION.md
    // names it), and so would the engine's moves of readers below.
    std::atomic<bool> stop{false};
    std::mutex shutdowns;
    auto setter = [&](std::initializer_list<ProbeComponent*> targets) {
        return RunAsync([&stop, &shutdowns, src2, targets = std::vector<ProbeComponent*>(targets)] {
            for (int step = 0; !stop.load(); ++step) {
                std::lock_guard<std::mutex> const noShutdown(shutdowns);
                src2->Set(*src2->Property("gain"), long{step});
                for (ProbeComponent* target : targets) {
                    target->Set(*target->Property("gain"), long{step});
                    try {
                        SetMode(*target, step % 2 == 0 ? "x" : "");
                    } catch (int) {
                    }
                }
                Pace();
            }
        });
    };
    auto firstSetter = setter({src, t});
    auto secondSetter = setter({q, t});
    // The engine's own Sets and reads of the same properties.
    auto engineProperties = RunAsync([&] {
        for (int step = 0; !stop.load(); ++step) {
            {
                std::lock_guard<std::mutex> const noShutdown(shutdowns);
                EnginePropertyStep({src, src2, t, q}, step);
            }
            Pace();
        }
    });
    // The engine renames the components with their elements (and its own symbols) between
    // their two long names; the renames meet the Sets and their refusals, reports, state
    // publications, Dynamic passes, attachments, detachments, reconnections and shutdown walks.
    auto renamer = RunAsync([&] {
        std::pair<ProbeComponent*, LongNames const*> const renamed[] = {
            {src, &srcNames}, {src2, &src2Names}, {t, &tNames}, {q, &qNames}};
        for (int step = 0; !stop.load(); ++step) {
            for (auto const& [component, longNames] : renamed) {
                host.RenameComponent(longNames->names[step % 2].c_str(),
                                     longNames->names[(step + 1) % 2].c_str());
            }
            Pace();
        }
    });
    // The readers' first inputs stay connected (a reconnection moves an input in one step, under
    // the engine's connection lock): every attempt is refused, with the names of both ends.
    std::atomic<int> doubleAttachments{0};
    auto refuser = RunAsync([&] {
        for (int step = 0; !stop.load(); ++step) {
            for (DURVInput* input : {&tIn, &qIn}) {
                if (host.Attach(out, *input))
                    ++doubleAttachments;
            }
            Pace();
        }
    });
    // Two more readers, a FIFO reader u and a sampling reader v, live through all the rounds and
    // are moved between the sources at any time but during the sources' shutdowns (a shutdown's
    // walk of the readers and a reconnection of the engine's own change the same flag:
    // ENGINE_INTEGRATION.md names it). A reader that a walk let go must not keep the block of the
    // life that ended (a restart could not replace it).
    ProbeModel& uModel = NewModel();
    ThreadedReader(uModel, FifoReader);
    ProbeModel& vModel = NewModel();
    ThreadedReader(vModel, SamplingReader);
    ProbeComponent* const movedReaders[] = {Make("u", uModel), Make("v", vModel)};
    for (ProbeComponent* moved : movedReaders) {
        moved->onCore = ReadSlowly;
        ASSERT_TRUE(host.Attach(out, *moved->Input(0)));
        moved->Start();
    }
    auto reconnector = ReconnectBetweenShutdowns(
        host, {movedReaders[0]->Input(0), movedReaders[1]->Input(0)}, out, out2, shutdowns, stop);
    std::atomic<int> refusedStarts{0};
    std::atomic<int> failedReconnections{0};
    std::atomic<int> roundsDone{0};
    auto engine = RunAsync([&] {
        for (int round = 0; round < Rounds; ++round) {
            for (DURVComponent* component : {t, q, src, src2}) {
                try {
                    component->Start();
                } catch (int) {
                    ++refusedStarts;
                }
            }
            host.Clock().Pause();
            Pace();
            host.Clock().Resume();
            for (DURVInput* input : {&tIn, &qIn}) {
                DURVOutput* other = input->ConnectedOutput() == &out ? &out2 : &out;
                if (!host.Connections().Reconnect(*input, other, GenerousWaitMicroseconds))
                    ++failedReconnections;
            }
            {
                std::lock_guard<std::mutex> const shuttingDown(shutdowns);
                for (DURVComponent* component : {q, src, src2, t})
                    component->Shutdown();
            }
            // Stopped until the property threads have changed the structure of each.
            std::vector<int> const before = Passes({src, t, q});
            Eventually([&] { return MorePasses({src, t, q}, before); });
            ++roundsDone;
        }
    });

    // The rounds take long on a loaded machine: the diagram has deadlocked only when a round
    // stops finishing.
    bool const engineDone = FinishesWhileAdvancing(engine, roundsDone);
    stop = true;
    ASSERT_TRUE(engineDone && Finishes(firstSetter) && Finishes(secondSetter) &&
                Finishes(engineProperties) && Finishes(renamer) && Finishes(refuser) &&
                Finishes(reconnector))
        << "the diagram deadlocked";
    for (ProbeComponent* moved : movedReaders)
        moved->Shutdown();
    int refusalReports = 0;
    for (std::string const& text : TakeReports()) {
        if (text.find(" is refused in a sequential Core: ") != std::string::npos)
            ++refusalReports;
    }
    EXPECT_GT(calls.refused.load(), 0);
    EXPECT_EQ(refusalReports, calls.refused.load());
    EXPECT_EQ(calls.notRefused.load(), 0);
    EXPECT_EQ(calls.latePasses.load(), 0);
    // The Sets of the stopped component were made in q's Cores, one after the other.
    long const lastSetGain = calls.stoppedGain.load();
    EXPECT_TRUE(lastSetGain == FirstStoppedGain ||
                Eventually([&] { return calls.gainOfTheLastPass.load() == lastSetGain; }));
    EXPECT_EQ(calls.passesInCore.load(), 0);
    EXPECT_EQ(refusedStarts.load(), 0);
    EXPECT_EQ(failedReconnections.load(), 0);
    EXPECT_EQ(doubleAttachments.load(), 0);
    for (ProbeComponent* component : {src, src2, t, q, movedReaders[0], movedReaders[1]}) {
        SCOPED_TRACE(component->name);
        EXPECT_TRUE(component->IsDead());
        EXPECT_EQ(component->componentLock.Depth(), 0);
        EXPECT_EQ(component->ioLock.Depth(), 0);
    }
    for (ProbeComponent* reader : {t, q, movedReaders[0], movedReaders[1]}) {
        for (int i = 0; i < reader->NbInputs(); ++i) {
            DURVInput& input = *reader->Input(i);
            if (DURVOutput* connected = input.ConnectedOutput())
                host.Detach(*connected, input);
        }
    }
}
