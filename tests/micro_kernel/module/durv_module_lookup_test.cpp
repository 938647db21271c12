// Element lookup by name and position, presence tests, the module's reports and its errors.
#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace {

// Checks how a DURVModule finds its inputs, outputs, properties and actions by name and by
// position, and how it tests whether a name is present. It also covers the text the module gives
// its reports and what Error does. The fixture builds module "cam" with input "in", outputs "a"
// and "b", property "gain" and action "go", then clears the host's reports, so each test sees only
// the reports it causes itself. Tests drive the module and then read back what the host received
// through the ModuleTest helpers. A failed lookup throws DURVPrivate::ModuleError and is checked
// through LookupFailure.
class DURVModuleLookupTest : public ModuleTest {
protected:
    DURVModuleLookupTest() {
        module.NewInput(InputDefinition("in"), nullptr);
        module.NewOutput(OutputDefinition("a"), nullptr);
        module.NewOutput(OutputDefinition("b"), nullptr);
        module.NewProperty(gain, nullptr);
        module.NewAction(go, nullptr);
        // Creating the elements may leave reports, so clearing them here lets TakeReports in a
        // test return only what that test caused.
        host.ClearReports();
    }

    // The one report of a failed lookup: internal, severity 2, level 1, no module prefix.
    std::string LookupFailure() {
        std::vector<HostKernel::ReportEntry> const reports = host.Reports();
        // reports[0] is read only when exactly one entry exists, which keeps the index in range;
        // checking the count is left to OneError.
        if (reports.size() == 1) {
            EXPECT_TRUE(reports[0].internal);
        }
        return OneError(1);
    }

    // This is a fixture member rather than a local, so a test can pass the same definition again
    // to NewSpecialProperty. gain, go and module are initialised before the constructor body runs,
    // so the constructor can already use them.
    DURVPropertyDefinition gain = PropertyDefinition("gain", new DURVPropertyValue(2L));
    DURVActionDefinition go{"go", nullptr, true};
    // Every expected text below names the module "cam", as given here.
    DURVModule module{"cam", false, false};
};

TEST_F(DURVModuleLookupTest, FindsElementsByNameAndPosition) {
    EXPECT_EQ(module.Input("in"), module.Input(0));
    EXPECT_EQ(module.Output("b"), module.Output(1));
    // gain is looked up at the last position, so this only needs gain to be the most recently
    // added property.
    EXPECT_EQ(module.Property("gain"), module.Property(module.NbProperties() - 1));
    EXPECT_EQ(module.Action("go"), module.Action(0));
    // An element's full name is the module name, a dot and its short name.
    EXPECT_EQ(module.Output("a")->Name(), DURVStackedString<40>("cam.a"));
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DURVModuleLookupTest, UnknownNamesAndPositionsAreReportedAsErrors) {
    // The count is taken first, so the index in the property case is one past the end.
    int const properties = module.NbProperties();
    struct Case {
        std::function<void()> lookup;
        std::string text;
    };
    // Name matching is case-sensitive ("Gain" fails). A null name prints as an empty name, which
    // gives the two spaces. Positions print with '#', and both a negative index and one past the
    // end fail.
    std::vector<Case> const cases = {
        {[&] { module.Input("out"); }, "Trying to access unknown input out of module cam"},
        {[&] { module.Output("c"); }, "Trying to access unknown output c of module cam"},
        {[&] { module.Property("Gain"); }, "Trying to access unknown property Gain of module cam"},
        {[&] { module.Action(nullptr); }, "Trying to access unknown action  of module cam"},
        {[&] { module.Input(-1); }, "Trying to access unknown input #-1 of module cam"},
        {[&] { module.Input(1); }, "Trying to access unknown input #1 of module cam"},
        {[&] { module.Output(2); }, "Trying to access unknown output #2 of module cam"},
        {[&] { module.Property(properties); },
         "Trying to access unknown property #" + std::to_string(properties) + " of module cam"},
        {[&] { module.Action(1); }, "Trying to access unknown action #1 of module cam"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case must throw, then leave one internal report with exactly the case's text.
        EXPECT_EQ(ThrownBy(c.lookup), DURVPrivate::ModuleError);
        EXPECT_EQ(LookupFailure(), c.text);
    }
    // A lookup failure is no error of the module.
    EXPECT_EQ(module.GetState() & DURVModule::ErrorFlag, 0);
}

TEST_F(DURVModuleLookupTest, FirstOfTwoEqualNamesWinsAndANullPropertyNameIsEmpty) {
    auto* twin = new DURVInputImplementation();
    twin->shortName = "in";
    // The second input with the same short name is appended straight onto the inputs list,
    // bypassing NewInput.
    module.inputs.Append(twin);
    // A lookup by name returns the first match, at position 0, not the later twin.
    EXPECT_EQ(module.Input("in"), module.Input(0));

    // With no unnamed property yet, a null name fails; its report is cleared so the next checks
    // start from an empty log.
    EXPECT_EQ(ThrownBy([&] { module.Property(nullptr); }), DURVPrivate::ModuleError);
    host.ClearReports();
    DURVProperty* unnamed = module.NewSpecialProperty(gain, "");
    // A null name is matched like the empty name, so both forms find the unnamed property.
    EXPECT_EQ(module.Property(nullptr), unnamed);
    EXPECT_EQ(module.Property(""), unnamed);
}

TEST_F(DURVModuleLookupTest, PresenceStopsAtTheRedeclarationCursor) {
    DURVListItem<DURVOutput*>* b = module.outputs.Last();
    // Presence checks search only the elements before the cursor. With the cursor on b, a is found
    // and b is not; with it on the first item nothing is found; with nullptr the whole list is
    // searched.
    module.outputCursor = b;
    EXPECT_TRUE(module.HasOutput("a"));
    EXPECT_FALSE(module.HasOutput("b"));
    module.outputCursor = module.outputs.First();
    EXPECT_FALSE(module.HasOutput("a"));
    module.outputCursor = nullptr;
    EXPECT_TRUE(module.HasOutput("b"));
    EXPECT_TRUE(module.HasInput("in"));
    EXPECT_TRUE(module.HasProperty("gain"));
    EXPECT_TRUE(module.HasAction("go"));
    EXPECT_FALSE(module.HasInput("a"));
    // A null name is simply absent, and, as the next line checks, it leaves no report, unlike a
    // failed lookup.
    EXPECT_FALSE(module.HasAction(nullptr));
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DURVModuleLookupTest, ReportsCarryKindAndName) {
    struct Case {
        char const* moduleName;
        char const* text;
        std::string expected;
    };
    // A null module name prints as an empty name, and a null text leaves nothing after the colon.
    Case const cases[] = {
        {"cam", "x", "module cam: x"},
        {nullptr, "x", "module : x"},
        {"cam", nullptr, "module cam: "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        DURVModule named(c.moduleName, false, false);
        // Severity and level pass through unchanged, and a module's own report is not marked
        // internal.
        named.Report(c.text, 1, 3);
        std::vector<HostKernel::ReportEntry> reports = TakeEntries();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, c.expected);
        EXPECT_EQ(reports[0].severity, 1);
        EXPECT_EQ(reports[0].level, 3);
        EXPECT_FALSE(reports[0].internal);
    }
}

// A module whose reports are kept, to show that Error reports through the virtual Report.
class KeepingModule : public DURVModule {
public:
    KeepingModule() : DURVModule("cam", false, false) {}
    const char* Kind() const override { return "component"; }
    // Records the text, severity, level and the module state at the moment of reporting (-1 when
    // there is no kernel), then forwards to the base Report so the host still gets the entry.
    void Report(const char* text, int severity, int level) override {
        kept.push_back(std::string(text) + " " + std::to_string(severity) + " " +
                       std::to_string(level) + " state " +
                       std::to_string(DURVPrivate::kernel == nullptr ? -1 : GetState()));
        DURVModule::Report(text, severity, level);
    }
    std::vector<std::string> kept;
};

TEST_F(DURVModuleLookupTest, ErrorPublishesTheStateReportsAndThrows) {
    KeepingModule keeping;
    // Error reports at severity 2 and level 1, and its last argument, 7, ends up in lastErrorCode.
    // The prefix "component" comes from the overridden Kind.
    EXPECT_EQ(ThrownBy([&] { keeping.Error("boom", 1, 7); }), DURVPrivate::ModuleError);
    int const state = DURVModule::StartedFlag | DURVModule::ErrorFlag;
    EXPECT_EQ(host.ComponentState("cam"), state);
    // The state recorded inside Report already has the Started and Error flags, so Error publishes
    // the state before it reports.
    EXPECT_EQ(keeping.kept, std::vector<std::string>{"boom 2 1 state " + std::to_string(state)});
    std::vector<HostKernel::ReportEntry> reports = TakeEntries();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "component cam: boom");
    EXPECT_EQ(reports[0].severity, 2);
    EXPECT_EQ(keeping.lastErrorCode, 7);
    EXPECT_EQ(keeping.lastErrorText, DURVStackedString<40>("boom"));
}

} // namespace
