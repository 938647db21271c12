// Component construction, standard properties, the Dynamic pass, element creation and the
// rename-after-upstream action.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "durv_thrown_by.h"
#include "durv_wait_results.h"
#include "host_thread.h"
#include "virtual_slot.h"

namespace {

using ComponentTest = ComponentFixture;

// The engine calls components through their virtual table: the module's slots (pinned with the
// module), the overrides in them, then the component's own.
TEST(DURVComponentSlots, OperationsSitInTheirSlots) {
    using C = DURVComponent;
    using Property = DURVProperty&;
    using Text = DURVStackedString<40>;
    // Each entry pairs a label, the slot index the engine expects and the slot the member pointer
    // resolves to. The static_casts pick one Set overload each, since a bare &C::Set names five
    // functions and cannot be resolved on its own.
    ExpectSlots({
        {"Rename", 2, SlotOf(&C::Rename)},
        {"Kind", 3, SlotOf(&C::Kind)},
        {"SequentialCore", 4, SlotOf(&C::SequentialCore)},
        {"Set bool", 13, SlotOf(static_cast<void (C::*)(Property, bool)>(&C::Set))},
        {"Set long", 14, SlotOf(static_cast<void (C::*)(Property, long)>(&C::Set))},
        {"Set double", 15, SlotOf(static_cast<void (C::*)(Property, double)>(&C::Set))},
        {"Set text", 16, SlotOf(static_cast<void (C::*)(Property, Text const&)>(&C::Set))},
        {"Set enumeration", 17,
         SlotOf(static_cast<void (C::*)(Property, DURVEnumStruct const&)>(&C::Set))},
        {"Dynamic", 18, SlotOf(&C::Dynamic)},
        {"Core", 19, SlotOf(&C::Core)},
        {"Birth", 20, SlotOf(&C::Birth)},
        {"Banzai", 21, SlotOf(&C::Banzai)},
        {"Death", 22, SlotOf(&C::Death)},
        {"FreeBuffers", 23, SlotOf(&C::FreeBuffers)},
        {"GetLocation", 24, SlotOf(&C::GetLocation)},
        {"SetLocation", 25, SlotOf(&C::SetLocation)},
    });
}

// The property must exist, because the lookup result is dereferenced directly. The text is read
// into the same 40-character stacked string type that the Set text overload takes.
std::string TextOf(DURVComponent& component, char const* name) {
    DURVStackedString<40> value;
    component.Get(*component.Property(name), value);
    return value.data;
}

// The value starts at 0, so the caller gets 0 if Get writes nothing.
long IntegerOf(DURVComponent& component, char const* name) {
    long value = 0;
    component.Get(*component.Property(name), value);
    return value;
}

bool BoolOf(DURVComponent& component, char const* name) {
    bool value = false;
    component.Get(*component.Property(name), value);
    return value;
}

// Short names are collected in the order of component.inputs, so tests can compare whole ordered
// lists and see both removals and order.
std::vector<std::string> InputNames(DURVComponent& component) {
    std::vector<std::string> names;
    for (DURVInput* input : component.inputs)
        names.push_back(input->ShortName());
    return names;
}

// Linear scan over registeredNames comparing full names, which carry the component prefix, for
// example "c.d2" rather than "d2".
bool IsRegistered(DURVComponent& component, std::string const& fullName) {
    for (DURVStackedString<40> const& name : component.registeredNames) {
        if (fullName == name.data)
            return true;
    }
    return false;
}

// A kernel that keeps the name it was asked to kill.
class KillRecordingKernel : public HostKernel {
public:
    // Keeps the requested name so the test can check what DURV::KillComponent passed down. A null
    // name is stored as "(null)" so it cannot be mistaken for an empty name. It always reports
    // success.
    bool KillComponent(char const* name) override {
        killed = name ? name : "(null)";
        return true;
    }
    std::string killed;
};

} // namespace

// The two cases cover a threaded component with a version and an unthreaded one with no version. A
// null version must read back as empty text.
TEST_F(ComponentTest, ConstructionFollowsTheDefinition) {
    struct Case {
        bool threaded;
        uint16_t priority;
        char const* version;
        char const* expectedVersion;
    } const cases[] = {{true, 128, "2.5", "2.5"}, {false, 7, nullptr, ""}};
    // n numbers the cases for the trace and also names the components c0 and c1, so the second
    // component does not collide with the first in the host's registry.
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(n);
        ProbeModel& probe = NewModel();
        probe.definition.threaded = c.threaded;
        probe.definition.priority = c.priority;
        probe.definition.version = c.version;
        std::string const name = "c" + std::to_string(n++);
        ProbeComponent* component = Make(name.c_str(), probe);
        ASSERT_NE(component, nullptr);

        EXPECT_EQ(BoolOf(*component, "threaded"), c.threaded);
        EXPECT_EQ(component->threaded.load(), c.threaded);
        EXPECT_EQ(IntegerOf(*component, "priority"), c.priority);
        EXPECT_TRUE(BoolOf(*component, "autoStart"));
        EXPECT_EQ(TextOf(*component, "componentModelVersion"), c.expectedVersion);
        EXPECT_EQ(IntegerOf(*component, "primaryThreadID"), -1);
        EXPECT_STREQ(component->Kind(), "component");
        // Dead, not started, autoStart bit clear until the property is set.
        EXPECT_EQ(component->GetState() & 0x17, DURVModule::DeadFlag);
        EXPECT_TRUE(component->dead);
        DURVComponent::Point const& where = component->GetLocation();
        EXPECT_EQ(where.x, -1);
        EXPECT_EQ(where.y, -1);
        EXPECT_EQ(where.z, 0);
        EXPECT_EQ(probe.definition.nbInputs, 1); // the host counted the table

        // Model properties follow the standard ones, which count every special property.
        EXPECT_STREQ(component->lastStandardProperty->Next()->value->ShortName().data, "gain");
        // Two model properties come after the standard ones. Their first is gain, so
        // lastStandardProperty->Next() lands on it.
        EXPECT_EQ(component->NbProperties() - component->nbStandardProperties, 2);
        EXPECT_TRUE(component->HasProperty("in.readerType"));
        EXPECT_TRUE(component->HasProperty("out.periodic"));
        // Host symbols use the full name, for example "c0.out" for the model's output.
        EXPECT_TRUE(host.HasSymbol(name + ".out"));
        EXPECT_TRUE(IsRegistered(*component, name));
        // No element buffer before Start.
        EXPECT_EQ(static_cast<DURVOutputImplementation*>(component->Output(0))->bufferBlock,
                  nullptr);
        EXPECT_EQ(host.Component(name.c_str()), component);
    }
}

// Two threads are attached so the test can check that an accepted priority reaches each of them,
// not just the first.
TEST_F(ComponentTest, PriorityIsCheckedAndHandedToEveryThread) {
    ProbeComponent* component = Make("c");
    HostThread first;
    HostThread second;
    component->threads.Append(&first);
    component->threads.Append(&second);
    DURVProperty& priority = *component->Property("priority");
    struct Case {
        long value;
        int raised;
        long stored;
        int handed;
    } const cases[] = {{256, DURVPrivate::ModuleError, 128, -1},
                       {-1, DURVPrivate::ModuleError, 128, -1},
                       {255, 0, 255, 255},
                       {0, 0, 0, 0}};
    // 256 and -1 are refused with ModuleError: the stored value stays 128 and both threads still
    // report -1. 255 and 0 are the accepted bounds. Running 0 after 255 shows each accepted Set
    // hands the new value to the threads again.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        host.ClearReports();
        EXPECT_EQ(ThrownBy([&] { component->Set(priority, c.value); }), c.raised);
        EXPECT_EQ(IntegerOf(*component, "priority"), c.stored);
        EXPECT_EQ(first.Priority(), c.handed);
        EXPECT_EQ(second.Priority(), c.handed);
        EXPECT_EQ(Reported("component c: Invalid priority value. Component's priority should be "
                           "set between 0 and 255."),
                  c.raised != 0);
    }
    // first and second are stack objects. Clearing the list keeps the component from holding
    // pointers to them once the test returns.
    component->threads.Clear();
}

TEST_F(ComponentTest, AutoStartSetsAndPublishesItsBit) {
    ProbeComponent* component = Make("c");
    // The sequence off, on, off checks both setting and clearing the bit. After each Set, the
    // state the host publishes for "c" must match GetState.
    for (bool on : {false, true, false}) {
        component->Set(*component->Property("autoStart"), on);
        EXPECT_EQ((component->GetState() & DURVModule::AutoStartFlag) != 0, on);
        EXPECT_EQ(host.ComponentState("c"), component->GetState());
    }
}

// The destructor moves the definition's stamp: 5 becomes 6, -1 becomes 1 and 0 stays 0. Only a
// component whose dead state was cleared makes the destructor report that it is still alive.
TEST_F(ComponentTest, DestructionAdvancesTheStampAndReportsALiveComponent) {
    struct Case {
        int32_t stamp;
        int32_t after;
        bool alive;
    } const cases[] = {{5, 6, false}, {-1, 1, true}, {0, 0, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stamp);
        ProbeModel& probe = NewModel();
        probe.definition.stamp = c.stamp;
        auto* component = static_cast<ProbeComponent*>(
            HostComponents::Instantiate(host, probe.definition, "gone"));
        if (c.alive)
            component->SetDeadState(false);
        host.ClearReports();
        // The host forgets the component before the delete, so no host entry points at freed
        // memory.
        host.ForgetComponent(component);
        delete component;
        EXPECT_EQ(probe.definition.stamp, c.after);
        EXPECT_EQ(Reported("The destructor of component gone was called though gone is still "
                           "alive."),
                  c.alive);
        // Destruction also removes the component's symbols, here the one for its model input "in".
        EXPECT_FALSE(host.HasSymbol("gone.in"));
    }
}

// Any input not redeclared during the Dynamic pass is removed. A redeclared input keeps its
// existing object instead of being rebuilt.
TEST_F(ComponentTest, DynamicPassKeepsOnlyWhatIsDeclaredAgain) {
    ProbeComponent* component = Make("c");
    for (char const* name : {"d1", "d2", "d3"})
        component->NewInput(0, name);
    ASSERT_EQ(InputNames(*component), (std::vector<std::string>{"in", "d1", "d2", "d3"}));
    DURVInput* kept = component->Input("d1");
    // Only d1 is declared again, so d2 and d3 must be dropped.
    component->onDynamic = [](ProbeComponent& self) { self.NewInput(0, "d1"); };
    host.ClearElementCalls();

    // Setting a model property through Set is what runs the Dynamic pass.
    component->Set(*component->Property("gain"), 2L);

    EXPECT_EQ(InputNames(*component), (std::vector<std::string>{"in", "d1"}));
    EXPECT_EQ(component->Input("d1"), kept);
    for (char const* gone : {"c.d2", "c.d3"}) {
        EXPECT_FALSE(host.HasSymbol(gone));
        EXPECT_FALSE(IsRegistered(*component, gone));
    }
    // Removing an input also removes its special properties, such as d2.subsampling.
    EXPECT_FALSE(component->HasProperty("d2.subsampling"));
    std::vector<std::string> const calls = host.ElementCalls();
    ASSERT_FALSE(calls.empty());
    // The whole pass sits between BeginStructureChange and EndStructureChange. Depth 0 afterwards
    // shows the two calls are balanced.
    EXPECT_EQ(calls.front(), "BeginStructureChange Calling Dynamic");
    EXPECT_EQ(calls.back(), "EndStructureChange");
    EXPECT_EQ(host.StructureChangeDepth(), 0);
    // After the pass the input cursor is reset and inDynamic is cleared, so later NewInput calls
    // outside a pass are not treated as redeclarations.
    EXPECT_EQ(component->inputCursor, nullptr);
    EXPECT_FALSE(component->inDynamic);
}

TEST_F(ComponentTest, DynamicPassRedeclaresOutputsPropertiesAndActions) {
    ProbeComponent* component = Make("c");
    for (char const* name : {"o1", "o2"})
        component->NewOutput(0, name);
    for (char const* name : {"p1", "p2"})
        component->NewProperty(0, name);
    for (char const* name : {"a1", "a2"})
        component->NewAction(0, name);
    // DirectSet gives p2 a value without running a pass, so the test can later see that
    // redeclaring p2 keeps the value.
    component->DirectSet(*component->Property("p2"), 7L);
    DURVOutput* keptOutput = component->Output("o1");
    DURVProperty* keptProperty = component->Property("p2");
    DURVAction* keptAction = component->Action("a2");
    component->onDynamic = [](ProbeComponent& self) {
        self.NewOutput(0, "o1");
        self.NewProperty(0, "p2");
        self.NewAction(0, "a2");
    };

    component->Set(*component->Property("gain"), 2L);

    std::vector<std::string> outputs;
    for (DURVOutput* output : component->outputs)
        outputs.push_back(output->Name().data);
    // The model output "out" stays ahead of the kept o1, while o2 is gone.
    EXPECT_EQ(outputs, (std::vector<std::string>{"c.out", "c.o1"}));
    EXPECT_EQ(component->Output("o1"), keptOutput);
    EXPECT_EQ(component->Property("p2"), keptProperty);
    EXPECT_EQ(IntegerOf(*component, "p2"), 7) << "a kept property keeps its value";
    EXPECT_EQ(component->Action("a2"), keptAction);
    // A count of two means a1 was removed and a2 kept.
    EXPECT_EQ(component->actions.count, 2);
    for (char const* gone : {"c.o2", "c.p1", "c.a1"}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(host.HasSymbol(gone));
        EXPECT_FALSE(IsRegistered(*component, gone));
    }
    EXPECT_FALSE(component->HasProperty("p1"));
    // A removed output takes its special properties with it, while the kept o1 keeps its fifosize.
    for (char const* special : {"o2.subsampling", "o2.fifosize", "o2.periodic"})
        EXPECT_FALSE(component->HasProperty(special)) << special;
    EXPECT_TRUE(component->HasProperty("o1.fifosize"));
    // Model properties gain and mode survive even though onDynamic does not redeclare them.
    EXPECT_TRUE(component->HasProperty("gain"));
    EXPECT_TRUE(component->HasProperty("mode"));
    EXPECT_EQ(component->outputCursor, nullptr);
    EXPECT_EQ(component->propertyCursor, nullptr);
    EXPECT_EQ(component->actionCursor, nullptr);
}

// With no onDynamic, one pass runs and keeps every input. A throwing onDynamic still lets the pass
// remove the undeclared inputs and sets the error flag. A started component runs no pass, yet the
// structure change still begins and ends.
TEST_F(ComponentTest, DynamicPassFailuresAndStartedComponents) {
    struct Case {
        char const* what;
        bool started;
        bool raises;
        int dynamics;
        std::vector<std::string> inputs;
        bool error;
    } const cases[] = {
        {"default keeps all", false, false, 1, {"in", "d1", "d2"}, false},
        {"raising still removes", false, true, 1, {"in"}, true},
        {"started runs no pass", true, true, 0, {"in", "d1", "d2"}, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel& probe = NewModel();
        std::string const name = "c" + std::to_string(n++);
        ProbeComponent* component = Make(name.c_str(), probe);
        component->NewInput(0, "d1");
        component->NewInput(0, "d2");
        if (c.raises)
            component->onDynamic = [](ProbeComponent&) { throw DURVPrivate::ModuleError; };
        if (c.started)
            component->SetStartedState(true);
        host.ClearElementCalls();

        component->Set(*component->Property("gain"), 3L);

        // dynamics counts how many passes ran: one in the first two cases, none in the started
        // case.
        EXPECT_EQ(component->dynamics.load(), c.dynamics);
        EXPECT_EQ(InputNames(*component), c.inputs);
        EXPECT_EQ((component->GetState() & DURVModule::ErrorFlag) != 0, c.error);
        EXPECT_EQ(host.ComponentState(name), component->GetState());
        std::vector<std::string> const calls = host.ElementCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "BeginStructureChange Calling Dynamic");
        EXPECT_EQ(host.StructureChangeDepth(), 0);
        // Clears the started state set for the third case before the next iteration and the
        // fixture teardown.
        component->SetStartedState(false);
    }
}

// A Set that is refused raises before any pass runs, and DirectSet never starts a pass, so
// dynamics stays 0 after both.
TEST_F(ComponentTest, RefusedSetRunsNoPass) {
    ProbeComponent* component = Make("c");
    EXPECT_EQ(ThrownBy([&] { component->Set(*component->Property("priority"), 300L); }),
              DURVPrivate::ModuleError);
    EXPECT_EQ(component->dynamics.load(), 0);
    component->DirectSet(*component->Property("gain"), 5L);
    EXPECT_EQ(component->dynamics.load(), 0);
}

// A FIFO size change that the FIFO refuses (a slot is taken) leaves the output's recorded size
// with its slots, so that the next start cuts the buffer for the slots there are.
TEST_F(ComponentTest, RefusedFifoSizeChangeKeepsTheRecordedSize) {
    ProbeComponent* component = Make("c");
    DURVOutput& out = *component->Output("out");
    // Starting a write takes a FIFO slot, which makes the FIFO refuse a resize.
    DURVIOElt* taken = component->StartWriting(out);
    ASSERT_NE(taken, nullptr);
    // The change to 2 is refused with ModuleError while the slot is held.
    EXPECT_EQ(ThrownBy([&] { component->Set(*component->Property("out.fifosize"), 2L); }),
              DURVPrivate::ModuleError);
    component->StopWriting(taken, true);
    // The recorded size stays 4, the size the FIFO still has, not the refused 2.
    EXPECT_EQ(static_cast<DURVOutputImplementation&>(out).definition.fifoSize, 4);
    TakeReports();

    component->Start();
    EXPECT_TRUE(component->IsStarted());
    // Start succeeds without any report, because the recorded size matches the FIFO's slots.
    EXPECT_EQ(TakeReports(), std::vector<std::string>());
    component->Shutdown();
}

TEST_F(ComponentTest, ComponentCreationRules) {
    ProbeComponent* component = Make("c");
    DURVModule plain("m", false, false);

    // A component refuses an output name containing a dot, while a plain DURVModule accepts the
    // same name.
    EXPECT_EQ(ThrownBy([&] { component->NewOutput(0, "a.b"); }), DURVPrivate::ModuleError);
    EXPECT_TRUE(Reported("component c: Trying to create an output with an invalid name: a.b"));
    EXPECT_NE(plain.NewOutput(model.outputs[0], "a.b"), nullptr);

    // An input whose reader type is Wait4NextReader gets a readerType property only on a
    // component, never on a plain module.
    model.inputs[0].readerType = Wait4NextReader;
    component->NewInput(0, "w");
    plain.NewInput(model.inputs[0], "w");
    EXPECT_TRUE(component->HasProperty("w.readerType"));
    EXPECT_FALSE(plain.HasProperty("w.readerType"));

    host.ClearReports();
    // Naming a model that does not exist raises ModuleError and leaves a level-2 report quoting
    // both arguments.
    EXPECT_EQ(ThrownBy([&] { component->NewOutput("nope", "x"); }), DURVPrivate::ModuleError);
    ASSERT_FALSE(host.Reports().empty());
    EXPECT_EQ(host.Reports().back().text,
              "component c: Call to NewOutput(nope, x) failed. The given model (nope) does not "
              "exist.");
    EXPECT_EQ(host.Reports().back().level, 2);

    // An output created from the model named "out" gets the component prefix, has no buffer until
    // Start and is not a vector type.
    DURVOutput* named = component->NewOutput("out", "second");
    EXPECT_STREQ(named->Name().data, "c.second");
    EXPECT_EQ(static_cast<DURVOutputImplementation*>(named)->bufferBlock, nullptr);
    EXPECT_EQ(named->Type().code & DURVType::Vector, 0u);
    EXPECT_EQ(component->NewProperty("mode", "mode2")->Name(), DURVStackedString<40>("c.mode2"));
    EXPECT_EQ(component->NewAction(0, "again")->Name(), DURVStackedString<40>("c.again"));
}

// The new name is the upstream module name plus "_" plus the output name. When that is taken,
// "_1", "_2" and so on are tried. Each refused case leaves the name unchanged and reports why.
TEST_F(ComponentTest, RenameAfterUpstreamComponent) {
    struct Case {
        char const* what;
        char const* own;
        char const* upstream;
        char const* output;
        std::vector<char const*> taken; // names of other components
        bool connect;
        int engineState;
        char const* renamedTo; // null: unchanged
        char const* report;    // the last report, without the component prefix
    } const cases[] = {
        {"plain", "Decoder", "camera", "out1", {}, true, 0, "camera_out1", nullptr},
        {"first taken",
         "Decoder",
         "camera",
         "out1",
         {"camera_out1"},
         true,
         0,
         "camera_out1_1",
         nullptr},
        {"all taken",
         "Decoder",
         "camera",
         "out1",
         {"camera_out1",    "camera_out1_1",  "camera_out1_2",  "camera_out1_3",  "camera_out1_4",
          "camera_out1_5",  "camera_out1_6",  "camera_out1_7",  "camera_out1_8",  "camera_out1_9",
          "camera_out1_10", "camera_out1_11", "camera_out1_12", "camera_out1_13", "camera_out1_14",
          "camera_out1_15", "camera_out1_16", "camera_out1_17", "camera_out1_18", "camera_out1_19",
          "camera_out1_20"},
         true,
         0,
         nullptr,
         "Could not find an available name for component. You may change the upstream component "
         "name and try again."},
        {"already named",
         "camera_out1",
         "camera",
         "out1",
         {},
         true,
         0,
         nullptr,
         "Component is already named after its upstream component's output."},
        {"macro", "@mc", "@mc:grabber", "out", {}, true, 0, "@mc::grabber_out", nullptr},
        {"inside an instance",
         "a:b",
         "camera",
         "out1",
         {},
         true,
         0,
         nullptr,
         "Renaming a component inside a Macro-Component *instance* is forbidden. You may however "
         "rename a component in the Macro-Component *model*: Right-click on the macro-component "
         "and select Edit Macro-Component."},
        {"engine running",
         "Decoder",
         "camera",
         "out1",
         {},
         true,
         1,
         nullptr,
         "This action is not allowed when Durvak is running."},
        {"unconnected",
         "Decoder",
         "camera",
         "out1",
         {},
         false,
         0,
         nullptr,
         "This action scans what is connected to this component's first input. Please connect it "
         "in order to rename after upstream component."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel& probe = NewModel();
        ProbeComponent* component = Make(c.own, probe);
        ASSERT_NE(component, nullptr) << ::testing::PrintToString(TakeReports());
        // The vector is sized once, so its models do not move while components made from them are
        // alive.
        std::vector<ProbeModel> others(c.taken.size());
        for (size_t i = 0; i < c.taken.size(); ++i)
            Make(c.taken[i], others[i]);
        DURVModule upstreamModule(c.upstream, false, false);
        DURVOutput& upstream = Upstream(upstreamModule, c.output);
        if (c.connect) {
            ASSERT_TRUE(host.Attach(upstream, *component->Input(0)));
        }
        host.SetEngineState(c.engineState);
        host.ClearReports();

        DURVComponent::ActionRenameAfterUpstreamComponent(component, 0);

        // A null renamedTo means the name must stay the original one. The host must then still
        // find the component under the expected name.
        std::string const expectedName = c.renamedTo ? c.renamedTo : c.own;
        EXPECT_EQ(std::string(component->name), expectedName);
        EXPECT_EQ(host.Component(expectedName.c_str()), component);
        if (c.report) {
            ASSERT_FALSE(host.Reports().empty());
            EXPECT_EQ(host.Reports().back().text,
                      std::string("component ") + c.own + ": " + c.report);
        }
        host.SetEngineState(0);
        // Leave no connection to a module that goes before the component.
        if (c.connect)
            host.Detach(upstream, *component->Input(0));
        // Destroying every component made in this case frees the taken names before the next case
        // reuses them.
        for (; !made.empty(); made.pop_back())
            HostComponents::Destroy(host, made.back());
    }
}

// When the upstream name carries a macro-component prefix, the output name is not reachable. The
// rename then uses the native component and output inside, and reports this as a warning.
TEST_F(ComponentTest, MacroComponentRenamingWarnsAboutPartCounts) {
    DURVModule upstreamModule("@mc:grabber", false, false);
    ProbeComponent* component = Make("@mc");
    DURVOutput& upstream = Upstream(upstreamModule, "out");
    ASSERT_TRUE(host.Attach(upstream, *component->Input(0)));
    DURVComponent::ActionRenameAfterUpstreamComponent(component, 0);
    EXPECT_TRUE(Reported("component @mc: Cannot access macro-component output name: renaming after "
                         "native component & output inside."));
    EXPECT_STREQ(component->name, "@mc::grabber_out");
    host.Detach(upstream, *component->Input(0));
}

// Given a plain module rather than a component, the action leaves a report instead of renaming.
TEST_F(ComponentTest, RenameOfANonComponentIsAnInternalError) {
    DURVModule plain("m", false, false);
    DURVComponent::ActionRenameAfterUpstreamComponent(&plain, 0);
    EXPECT_TRUE(Reported("Internal error while renaming after upstream component."));
}

// Removing d1.subsampling ahead of time makes the later pass fail when it removes d1, because
// onDynamic declares nothing. The test checks that the failure still clears inDynamic, resets the
// cursor and balances the structure change.
TEST_F(ComponentTest, AFailedRemovalDoesNotLeaveThePassRunning) {
    ProbeComponent* component = Make("c");
    component->NewInput(0, "d1");
    {
        // RemoveProperty is called while holding the component's ioLock.
        DURVMutexGuard io(component->ioLock);
        component->RemoveProperty(component->Property("d1.subsampling"));
    }
    component->onDynamic = [](ProbeComponent&) {};

    EXPECT_EQ(ThrownBy([&] { component->Set(*component->Property("gain"), 2L); }),
              DURVPrivate::ModuleError);
    EXPECT_FALSE(component->inDynamic);
    EXPECT_EQ(component->inputCursor, nullptr);
    EXPECT_EQ(host.StructureChangeDepth(), 0);

    component->onDynamic = nullptr;
    component->Set(*component->Property("gain"), 3L);
    // A count of 2 shows that the failed pass was counted and that the next Set ran a new pass
    // normally.
    EXPECT_EQ(component->dynamics.load(), 2);
}

TEST(ComponentKill, KillComponentByObjectPassesItsName) {
    KillRecordingKernel host;
    host.SetEcho(false);
    // The kernel is configured, installed and given component service before any component is
    // instantiated on it.
    host.Install();
    HostComponents::Serve(host);
    ProbeModel model;
    DURVComponent* camera = HostComponents::Instantiate(host, model.definition, "camera");
    ASSERT_NE(camera, nullptr);
    // Killing by object must hand the component's name to the kernel, here "camera".
    EXPECT_TRUE(DURV::KillComponent(*camera));
    EXPECT_EQ(host.killed, "camera");
    EXPECT_TRUE(HostComponents::Destroy(host, camera));
}
