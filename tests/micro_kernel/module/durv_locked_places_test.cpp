// The calls that component code may not make where it runs under locks of the package: each is
// refused with a report and answered as a failed call, and the writer, the Set or the shutdown
// around it goes on.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "durv_engine_properties.h"
#include "durv_kernel_forwarders.h"
#include "durv_locked_places.h"
#include "durv_thrown_by.h"
#include "durv_wait_results.h"

namespace {

// Whether the call raised ModuleError, as a refused element creation or removal does.
template <typename Body> bool RaisesModuleError(Body body) {
    return ThrownBy(body) == DURVPrivate::ModuleError;
}

class LockedPlacesTest : public ComponentFixture {
protected:
    // Writes on output from a thread of its own; a writer that hangs fails the test and ends the
    // program, since its thread can be neither joined nor left behind.
    static void WriteOrFail(DURVOutput& output, int value) {
        auto writer = RunAsync([&output, value] { Write(output, value); });
        if (Finishes(writer)) {
            writer.get();
            return;
        }
        ADD_FAILURE() << "the writer hangs";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
};

// A sequential Core that attaches an input to the output that runs it, or detaches its own input
// from it, would take that output's outputMutex on the writer's thread, which holds it already.
TEST_F(LockedPlacesTest, ConnectionsOnTheOutputThatRunsACoreAreRefused) {
    struct Case {
        char const* name;
        // The call, made from the Core, and whether the connections stayed as they were.
        std::function<bool(DURVOutput&, DURVInput& own, DURVInput& other)> unchanged;
    } const cases[] = {
        {"DURV::Attach",
         [](DURVOutput& out, DURVInput&, DURVInput& other) {
             return !DURV::Attach(out, other) && !other.IsConnected();
         }},
        {"DURV::Detach",
         [](DURVOutput& out, DURVInput& own, DURVInput&) {
             DURV::Detach(out, own);
             return own.IsConnected();
         }},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const suffix = std::to_string(index++);
        DURVModule writer(("w" + suffix).c_str(), false, false);
        DURVOutput& out = Upstream(writer, "out");
        ProbeComponent* reader = Make(("r" + suffix).c_str());
        ProbeComponent* other = Make(("o" + suffix).c_str());
        DURVInput& own = *reader->Input("in");
        DURVInput& otherIn = *other->Input("in");
        ASSERT_TRUE(host.Attach(out, own));
        std::vector<bool> unchanged;
        reader->onCore = [&](ProbeComponent& self) {
            if (self.StartReading(own) == nullptr)
                return;
            self.StopReading(own);
            unchanged.push_back(c.unchanged(out, own, otherIn));
        };
        reader->Start();
        WriteOrFail(out, 1);
        WriteOrFail(out, 2);
        EXPECT_EQ(unchanged, (std::vector<bool>{true, true}));
        EXPECT_TRUE(Reported(std::string(c.name) +
                             " is refused in a sequential Core: it changes the diagram, which "
                             "needs the locks held there."));
        reader->Shutdown();
        host.Detach(out, own);
    }
}

// The elements the calls of the table name, found beforehand: a lookup takes ioLock, which a
// property callback may not take.
struct Targets {
    DURVOutput* out = nullptr;
    DURVInput* readerIn = nullptr;
    ProbeComponent* other = nullptr;
    DURVInput* otherIn = nullptr;
    DURVOutput* otherOut = nullptr;
    DURVProperty* otherGain = nullptr;
    DURVAction* otherAction = nullptr;
};

// One call of component code: the name its refusal gives, what it would take, and the call,
// which answers whether it was answered as refused.
struct RefusedCall {
    std::string name;
    DURVPrivate::LockedCall kind;
    std::function<bool(ProbeComponent& self, Targets& targets)> refused;
};

std::vector<RefusedCall> Calls() {
    using DURVPrivate::LockedCall;
    return {
        {"Reading property other.mode by name", LockedCall::Symbols,
         [](ProbeComponent&, Targets&) {
             bool found = true;
             DURV::GetStringProperty("other.mode", &found);
             return !found;
         }},
        {"Reading property other.mode by name", LockedCall::Symbols,
         [](ProbeComponent&, Targets&) {
             bool found = true;
             DURV::GetEnumsProperty("other.mode", &found);
             return !found;
         }},
        {"DURV::Property", LockedCall::Symbols,
         [](ProbeComponent&, Targets&) { return DURV::Property("other.mode") == nullptr; }},
        {"NewInput", LockedCall::Symbols,
         [](ProbeComponent& self, Targets&) {
             return RaisesModuleError([&] { self.NewInput(0, "made"); });
         }},
        {"NewOutput", LockedCall::Symbols,
         [](ProbeComponent& self, Targets&) {
             return RaisesModuleError([&] { self.NewOutput(0, "made"); });
         }},
        {"NewProperty", LockedCall::Symbols,
         [](ProbeComponent& self, Targets&) {
             return RaisesModuleError([&] { self.NewProperty(0, "made"); });
         }},
        {"NewAction", LockedCall::Symbols,
         [](ProbeComponent& self, Targets&) {
             return RaisesModuleError([&] { self.NewAction(0, "made"); });
         }},
        {"RemoveInput", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return RaisesModuleError([&] { t.other->RemoveInput(t.otherIn); });
         }},
        {"RemoveOutput", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return RaisesModuleError([&] { t.other->RemoveOutput(t.otherOut); });
         }},
        {"RemoveProperty", LockedCall::Symbols,
         [](ProbeComponent&, Targets& t) {
             return RaisesModuleError([&] { t.other->RemoveProperty(t.otherGain); });
         }},
        {"RemoveAction", LockedCall::Symbols,
         [](ProbeComponent&, Targets& t) {
             return RaisesModuleError([&] { t.other->RemoveAction(t.otherAction); });
         }},
        {"DURV::Attach", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return !DURV::Attach(*t.out, *t.otherIn) && !t.otherIn->IsConnected();
         }},
        {"DURV::Attach", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return !DURV::Attach("up.out", "other.in") && !t.otherIn->IsConnected();
         }},
        {"DURV::Attach2", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return !DURV::Attach2("up.out", "other.in") && !t.otherIn->IsConnected();
         }},
        {"DURV::Detach", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             DURV::Detach(*t.out, *t.readerIn);
             return t.readerIn->IsConnected();
         }},
        {"DURV::CreateComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets&) { return !DURV::CreateComponent("probe", "made", false); }},
        {"DURV::StartComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return !DURV::StartComponent("other") && !t.other->IsStarted();
         }},
        {"DURV::RunComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             return !DURV::RunComponent("other") && !t.other->IsStarted();
         }},
        {"DURV::ShutdownComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets&) { return !DURV::ShutdownComponent("other"); }},
        {"DURV::KillComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets&) { return !DURV::KillComponent("other"); }},
        {"DURV::KillComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) { return !DURV::KillComponent(*t.other); }},
        {"DURV::RenameComponent", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             DURV::RenameComponent("other", "renamed");
             return std::string(t.other->NameCopy().data) == "other";
         }},
        {"Rename", LockedCall::Diagram,
         [](ProbeComponent&, Targets& t) {
             t.other->Rename("other", "renamed");
             return std::string(t.other->NameCopy().data) == "other" && t.other->HasInput("in");
         }},
    };
}

// Runs the calls of the table that the place refuses, from component code of self in that
// place, and records which were not answered as refused.
struct PlaceRun {
    char const* place;
    bool refusesSymbols;
    std::vector<std::string> notRefused;

    void Run(ProbeComponent& self, Targets& targets) {
        for (RefusedCall const& call : Calls()) {
            if (call.kind == DURVPrivate::LockedCall::Symbols && !refusesSymbols)
                continue;
            if (!call.refused(self, targets))
                notRefused.push_back(call.name);
        }
    }
};

PlaceRun* callbackRun = nullptr;
ProbeComponent* callbackSelf = nullptr;
Targets* callbackTargets = nullptr;

void RunCallsFromGain(DURVProperty&) {
    callbackRun->Run(*callbackSelf, *callbackTargets);
}

// Each place where component code holds locks of the package refuses the calls that would wait
// behind them, with a report naming the call and the place: a property callback, a sequential
// start (only the changes of the diagram), a
// sequential Core on its writer's thread and a sequential death.
TEST_F(LockedPlacesTest, EachPlaceRefusesTheCallsThatWouldWaitBehindItsLocks) {
    DURVModule writer("up", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* reader = Make("reader");
    ProbeComponent* other = Make("other");
    Targets targets{&out,
                    reader->Input("in"),
                    other,
                    other->Input("in"),
                    other->Output("out"),
                    other->Property("gain"),
                    other->Action("rename")};
    ASSERT_TRUE(host.Attach(out, *targets.readerIn));
    PlaceRun callback{"a property callback", true, {}};
    PlaceRun start{"a sequential start", false, {}};
    PlaceRun core{"a sequential Core", true, {}};
    PlaceRun death{"a sequential death", true, {}};
    std::string readInBirth;

    callbackRun = &callback;
    callbackSelf = reader;
    callbackTargets = &targets;
    reader->Property("gain")->SetSetCallback(RunCallsFromGain);
    reader->Set(*reader->Property("gain"), 2L);
    reader->onBirth = [&](ProbeComponent& self) {
        start.Run(self, targets);
        // A sequential start allows a read by name.
        readInBirth = DURV::GetStringProperty("other.mode", nullptr).data;
    };
    reader->onCore = [&](ProbeComponent& self) {
        if (self.StartReading(*targets.readerIn) == nullptr)
            return;
        self.StopReading(*targets.readerIn);
        core.Run(self, targets);
    };
    reader->onDeath = [&](ProbeComponent& self) { death.Run(self, targets); };
    SetMode(*other, "seen");
    reader->Start();
    WriteOrFail(out, 1);
    reader->Shutdown();
    host.Detach(out, *targets.readerIn);

    EXPECT_EQ(readInBirth, "seen");
    for (PlaceRun const* run : {&callback, &start, &core, &death}) {
        SCOPED_TRACE(run->place);
        EXPECT_EQ(run->notRefused, std::vector<std::string>{});
        for (RefusedCall const& call : Calls()) {
            if (call.kind == DURVPrivate::LockedCall::Symbols && !run->refusesSymbols)
                continue;
            std::string const why =
                call.kind == DURVPrivate::LockedCall::Symbols
                    ? ": it takes the engine's symbol-table lock, out of order with the locks "
                      "held there."
                    : ": it changes the diagram, which needs the locks held there.";
            EXPECT_TRUE(Reported(call.name + " is refused in " + run->place + why)) << call.name;
        }
    }
    EXPECT_EQ(reader->Calls().back(), "Death");
    EXPECT_TRUE(other->HasInput("in") && other->HasProperty("gain"));
}

// A sequential Birth and Death are refused what their place forbids also when the engine's copy
// of Start and Shutdown runs them, which raises no place of the component's copy: the component's
// own calls (through the probe's slots, in its copy) find the places from the locks it holds.
TEST_F(LockedPlacesTest, BirthAndDeathAreRefusedThroughTheComponentsOwnCalls) {
    DURVModule writer("up", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* other = Make("other");
    SetMode(*other, "seen");
    // What each call answered: read by name found, input made, input attached.
    struct Answers {
        bool read = false;
        bool made = false;
        bool attached = false;
    };
    auto ask = [&](ProbeComponent& self, Answers& answers) {
        answers.read = self.ReadByName("other.mode");
        answers.made = ThrownBy([&] { self.MakeInput("made"); }) == 0;
        answers.attached = self.AttachInput(out, *other->Input("in"));
    };
    Answers birth;
    Answers death;
    ProbeComponent* component = Make("component");
    component->onBirth = [&](ProbeComponent& self) { ask(self, birth); };
    component->onDeath = [&](ProbeComponent& self) { ask(self, death); };
    component->Start();
    component->Shutdown();

    // A sequential start allows reads by name and creations.
    EXPECT_TRUE(birth.read);
    EXPECT_TRUE(birth.made);
    EXPECT_FALSE(birth.attached);
    EXPECT_FALSE(death.read);
    EXPECT_FALSE(death.made);
    EXPECT_FALSE(death.attached);
    EXPECT_FALSE(other->Input("in")->IsConnected());
    std::string const diagram = " is refused in a sequential start: it changes the diagram, which "
                                "needs the locks held there.";
    std::string const symbols = " is refused in a sequential death: it takes the engine's "
                                "symbol-table lock, out of order with the locks held there.";
    EXPECT_TRUE(Reported("DURV::Attach" + diagram));
    EXPECT_TRUE(Reported("Reading property other.mode by name" + symbols));
    EXPECT_TRUE(Reported("NewInput" + symbols));
    EXPECT_TRUE(Reported("DURV::Attach is refused in a sequential death: it changes the diagram, "
                         "which needs the locks held there."));
}

} // namespace
