// Dynamic creation of elements: names and their checks, registration, special properties,
// output set-up and placement at the re-declaration cursor.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "durv_fastio.h"
#include "module_fixture.h"

namespace {

// Each test gets its own module named "cam" with both flags false, so element counts,
// registrations and list order start empty.
class DURVModuleElementsTest : public ModuleTest {
protected:
    // Gives the short names of the inputs in list order, so the re-declaration tests can check
    // which inputs were kept, dropped or inserted, and where.
    std::vector<std::string> InputNames() {
        std::vector<std::string> names;
        for (DURVInput* input : module.inputs)
            names.push_back(input->ShortName());
        return names;
    }

    // Every full name below is "cam." followed by the short name, and every error report is
    // prefixed with "module cam: ".
    DURVModule module{"cam", false, false};
};

// A name passed to a New call is validated, and the rules differ by kind: "a.b:c" is refused for
// an input but accepted for an output. With no name passed, the definition's own name is used
// unchecked.
TEST_F(DURVModuleElementsTest, NamesAreCheckedOnlyWhenGiven) {
    // The create field makes one element. The error field is the expected report, or null when the
    // call must succeed and report nothing.
    struct Case {
        std::function<void()> create;
        char const* error; // null: created
    };
    // "1st" starts with a digit like the refused "9in", yet it is created because no name argument
    // is passed.
    DURVInputDefinition const digitInput = InputDefinition("1st");
    DURVPropertyDefinition gain = PropertyDefinition("gain", new DURVPropertyValue(1L));
    DURVActionDefinition go{"go", nullptr, false};
    std::vector<Case> const cases = {
        {[&] { module.NewInput(digitInput, nullptr); }, nullptr},
        {[&] { module.NewInput(InputDefinition("in"), "9in"); },
         "Trying to create an input with an invalid name: 9in"},
        {[&] { module.NewInput(InputDefinition("in"), "a.b:c"); },
         "Trying to create an input with an invalid name: a.b:c"},
        {[&] { module.NewOutput(OutputDefinition("out"), "a.b:c"); }, nullptr},
        {[&] { module.NewOutput(OutputDefinition("out"), "_x"); },
         "Trying to create an output with an invalid name: _x"},
        {[&] { module.NewProperty(gain, "g-1"); },
         "Trying to create a property with an invalid name: g-1"},
        {[&] { module.NewAction(go, ""); }, "Trying to create an action with an invalid name: "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error != nullptr ? c.error : "created");
        // The sum over all four lists is taken before each call, so a refused creation can be
        // shown to add nothing to any of them.
        int const before =
            module.NbInputs() + module.NbOutputs() + module.NbProperties() + module.NbActions();
        if (c.error == nullptr) {
            c.create();
            EXPECT_TRUE(TakeReports().empty());
            continue;
        }
        // A refusal throws the ModuleError code and leaves exactly one report, which carries the
        // module prefix.
        EXPECT_EQ(ThrownBy(c.create), DURVPrivate::ModuleError);
        EXPECT_EQ(OneError(1), std::string("module cam: ") + c.error);
        EXPECT_EQ(module.NbInputs() + module.NbOutputs() + module.NbProperties() +
                      module.NbActions(),
                  before);
        // A depth of zero shows that the throwing path releases ioLock as well.
        EXPECT_EQ(module.ioLock.Depth(), 0);
    }
    // The output name "a.b:c" is registered under the module prefix exactly as given, with its dot
    // and colon.
    EXPECT_TRUE(host.HasSymbol("cam.1st"));
    EXPECT_TRUE(host.HasSymbol("cam.a.b:c"));
}

// A definition with a null name, or a property definition with no default value, is refused before
// anything is made. Once the module is dying, creation throws ModuleDeath rather than ModuleError.
TEST_F(DURVModuleElementsTest, BadDefinitionsAndDyingModulesCreateNothing) {
    DURVPropertyDefinition noDefault = PropertyDefinition("gain", nullptr);
    DURVActionDefinition unnamed{nullptr, nullptr, false};
    struct Case {
        std::function<void()> create;
        char const* error;
    };
    std::vector<Case> const cases = {
        {[&] { module.NewInput(InputDefinition(nullptr), "in"); },
         "Call to NewInput failed. Bad input definition."},
        {[&] { module.NewOutput(OutputDefinition(nullptr), nullptr); },
         "Call to NewOutput failed. Bad output definition."},
        {[&] { module.NewProperty(noDefault, nullptr); },
         "Call to NewProperty failed. Bad property definition."},
        {[&] { module.NewAction(unnamed, "go"); },
         "Call to NewAction failed. Bad action definition."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ThrownBy(c.create), DURVPrivate::ModuleError);
        EXPECT_EQ(OneError(2), std::string("module cam: ") + c.error);
    }
    // None of the five calls above created anything, so the zero count that follows covers the
    // refusals as well as the dying module.
    module.SetDyingState(true);
    EXPECT_EQ(ThrownBy([&] { module.NewInput(InputDefinition("in"), nullptr); }),
              DURVPrivate::ModuleDeath);
    EXPECT_EQ(module.NbInputs() + module.NbOutputs() + module.NbProperties() + module.NbActions(),
              0);
    EXPECT_EQ(module.ioLock.Depth(), 0);
}

// The last case shows that an input's own name can be free while one of its special properties is
// taken. The whole input is then refused, with a property error naming cam.y.subsampling.
TEST_F(DURVModuleElementsTest, TakenFullNamesAreRefusedAndTheElementDropped) {
    struct Case {
        std::function<void()> create;
        char const* taken;
        char const* error;
    };
    DURVPropertyDefinition gain = PropertyDefinition("x", new DURVPropertyValue(1L));
    DURVActionDefinition go{"x", nullptr, false};
    std::vector<Case> const cases = {
        {[&] { module.NewInput(InputDefinition("x"), nullptr); }, "cam.x",
         "Can't create input cam.x. The symbol already exists."},
        {[&] { module.NewOutput(OutputDefinition("x"), nullptr); }, "cam.x",
         "Can't create output cam.x. The symbol already exists."},
        {[&] { module.NewProperty(gain, nullptr); }, "cam.x",
         "Can't create property cam.x. The symbol already exists."},
        {[&] { module.NewAction(go, nullptr); }, "cam.x",
         "Can't create action cam.x. The symbol already exists."},
        {[&] { module.NewInput(InputDefinition("y"), nullptr); }, "cam.y.subsampling",
         "Can't create property cam.y.subsampling. The symbol already exists."},
    };
    // Registering the names directly in the host, with null values, takes them before any case
    // runs.
    ASSERT_TRUE(host.AddSymbol("cam.x", nullptr));
    ASSERT_TRUE(host.AddSymbol("cam.y.subsampling", nullptr));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ThrownBy(c.create), DURVPrivate::ModuleError);
        EXPECT_EQ(OneError(1), std::string("module cam: ") + c.error);
        EXPECT_EQ(module.ioLock.Depth(), 0);
    }
    EXPECT_EQ(module.NbInputs() + module.NbOutputs() + module.NbProperties() + module.NbActions(),
              0);
    // No registration survives from a refused element, including the ones made for its special
    // properties before the clash.
    EXPECT_EQ(module.registeredNames.count, 0);
}

// A special property whose name is taken refuses its whole element: nothing listed, registered
// or counted stays, and once the name is free the same element can be made.
TEST_F(DURVModuleElementsTest, RefusedSpecialPropertyLeavesTheModuleAsItWas) {
    struct Case {
        std::function<void*(DURVModule&)> create;
        char const* element;
        char const* taken;
    };
    std::vector<Case> const cases = {
        {[](DURVModule& m) { return m.NewInput(InputDefinition("i"), nullptr); }, "cam.i",
         "cam.i.subsampling"},
        {[](DURVModule& m) { return m.NewInput(InputDefinition("r"), nullptr); }, "cam.r",
         "cam.r.readerType"},
        {[](DURVModule& m) { return m.NewOutput(OutputDefinition("o"), nullptr); }, "cam.o",
         "cam.o.subsampling"},
        {[](DURVModule& m) { return m.NewOutput(OutputDefinition("f"), nullptr); }, "cam.f",
         "cam.f.fifosize"},
        {[](DURVModule& m) { return m.NewOutput(OutputDefinition("p"), nullptr); }, "cam.p",
         "cam.p.periodic"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.taken);
        // Each case uses a fresh module, so its counts start at zero. The host names differ
        // between cases, so registrations left by one case cannot clash with the next.
        DURVModule fresh{"cam", false, false};
        ASSERT_TRUE(host.AddSymbol(c.taken, nullptr));
        // A second attempt must fail in exactly the same way, which shows the first refusal left
        // no half-made element or registration behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(ThrownBy([&] { c.create(fresh); }), DURVPrivate::ModuleError);
            EXPECT_EQ(OneError(1), std::string("module cam: Can't create property ") + c.taken +
                                       ". The symbol already exists.");
            EXPECT_EQ(fresh.NbInputs() + fresh.NbOutputs() + fresh.NbProperties(), 0);
            EXPECT_EQ(fresh.nbStandardProperties, 0);
            EXPECT_EQ(fresh.registeredNames.count, 0);
            EXPECT_FALSE(host.HasSymbol(c.element));
            // Among the element's four possible special names, only the one taken beforehand is
            // still registered. Any special name the refused element had registered has been
            // withdrawn.
            for (char const* suffix : {".subsampling", ".readerType", ".fifosize", ".periodic"}) {
                std::string const special = std::string(c.element) + suffix;
                EXPECT_EQ(host.HasSymbol(special), special == c.taken) << special;
            }
            EXPECT_EQ(fresh.ioLock.Depth(), 0);
        }
        // Once the taken name is freed, the same call on the same module succeeds and registers
        // that special property itself.
        host.UnregisterSymbol(c.taken);
        ASSERT_NE(c.create(fresh), nullptr);
        EXPECT_TRUE(host.HasSymbol(c.taken));
        // The element's special properties are counted as standard properties, and here they are
        // the only properties the module has.
        EXPECT_EQ(fresh.NbProperties(), fresh.nbStandardProperties);
    }
}

// The name taken by another element of the module, as an output named with a dot can hold it:
// the output is refused until that element goes.
TEST_F(DURVModuleElementsTest, OutputWhoseFifoSizeNameAnotherOutputHoldsIsMadeOnceItGoes) {
    // Output "x" is given the name "out.fifosize", so it registers cam.out.fifosize, the name the
    // fifosize property of an output "out" needs.
    DURVOutput* holder = module.NewOutput(OutputDefinition("x"), "out.fifosize");
    int const properties = module.NbProperties();
    EXPECT_EQ(ThrownBy([&] { module.NewOutput(OutputDefinition("out"), nullptr); }),
              DURVPrivate::ModuleError);
    EXPECT_EQ(OneError(1),
              "module cam: Can't create property cam.out.fifosize. The symbol already exists.");
    EXPECT_EQ(module.NbOutputs(), 1);
    EXPECT_EQ(module.NbProperties(), properties);
    // The refusal also withdraws the output's own name and its other special properties.
    EXPECT_FALSE(host.HasSymbol("cam.out"));
    EXPECT_FALSE(host.HasSymbol("cam.out.subsampling"));
    {
        // RemoveOutput is called while the guard holds ioLock for this block.
        DURVMutexGuard guard(module.ioLock);
        module.RemoveOutput(holder);
    }
    ASSERT_NE(module.NewOutput(OutputDefinition("out"), nullptr), nullptr);
    // One output counts here because the holder is gone and "out" has been added.
    EXPECT_EQ(module.NbOutputs(), 1);
    EXPECT_TRUE(host.HasSymbol("cam.out.fifosize"));
}

// The input "s" (SamplingReader) gets only a subsampling property, while "f" (LastOrNextReader)
// also gets readerType. In ShortNames, the properties of the latest element come first.
TEST_F(DURVModuleElementsTest, InputsAndOutputsCarryTheirSpecialProperties) {
    module.NewInput(InputDefinition("s", SamplingReader, 2), nullptr);
    DURVInputImplementation& fifoReader = *static_cast<DURVInputImplementation*>(
        module.NewInput(InputDefinition("f", LastOrNextReader, 3), nullptr));
    module.NewOutput(OutputDefinition("o", 4, 5, 6), nullptr);
    EXPECT_EQ(ShortNames(module),
              (std::vector<std::string>{"o.periodic", "o.fifosize", "o.subsampling", "f.readerType",
                                        "f.subsampling", "s.subsampling"}));
    EXPECT_EQ(module.nbStandardProperties, 6);
    // The values follow the list order above. OutputDefinition("o", 4, 5, 6) gives periodic 0,
    // fifosize 5 and subsampling 6. Then come f's reader type and subsampling 3, and s's
    // subsampling 2.
    long const expected[] = {0, 5, 6, LastOrNextReader, 3, 2};
    for (int i = 0; i < 6; ++i) {
        DURVProperty& property = *module.Property(i);
        SCOPED_TRACE(property.Name().data);
        EXPECT_TRUE(host.HasSymbol(property.Name().data));
        EXPECT_EQ(property.Type(), i == 0 ? PropertyBool : PropertyInteger);
        // Index 0 is the boolean periodic property, so a mask of 0 compares only zero to zero. For
        // every other index, the mask of -1 keeps the whole integer.
        EXPECT_EQ(property.IntegerValue() & (i == 0 ? 0 : -1), expected[i]);
    }
    // The input keeps a pointer to its own readerType property.
    EXPECT_EQ(fifoReader.readerTypeProperty, module.Property("f.readerType"));
    EXPECT_EQ(fifoReader.ownerModule, &module);
    EXPECT_EQ(fifoReader.definition.subsampling, 3);
}

TEST_F(DURVModuleElementsTest, OutputsGetTheirFifoBuffersAndNotice) {
    // The vector field says whether the output's type carries the Vector flag. The buffer field
    // says whether a buffer block was allocated.
    struct Case {
        char const* name;
        int bufferSize;
        bool vector;
        bool buffer;
    };
    Case const cases[] = {
        {"zero", 0, true, false},
        {"one", 1, false, true},
        {"four", 4, true, true},
    };
    // The index is also the last number expected in the SignalNewModuleOutput call. That call
    // counts the outputs made so far: 0, 1, 2.
    for (int i = 0; i < 3; ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.name);
        auto& output = *static_cast<DURVOutputImplementation*>(
            module.NewOutput(OutputDefinition(c.name, c.bufferSize, 3, 2), nullptr));
        std::string const fullName = std::string("cam.") + c.name;
        EXPECT_EQ(output.Name(), DURVStackedString<40>(fullName.c_str()));
        EXPECT_EQ(output.secondName, output.Name());
        EXPECT_EQ((output.Type().code & DURVType::Vector) != 0, c.vector);
        EXPECT_EQ(output.bufferBlock != nullptr, c.buffer);
        ASSERT_NE(output.monitor, nullptr);
        // The slot count and the subsampling come from the third and fourth definition arguments,
        // 3 and 2.
        EXPECT_EQ(output.monitor->slots.count, 3);
        EXPECT_EQ(output.monitor->outputSubsampling, 2);
        EXPECT_EQ(output.monitor->moduleKillEvent, &module.killEvent);
        EXPECT_EQ(output.ownerModule, &module);
        EXPECT_EQ(output.periodic, 0);
        ASSERT_NE(output.timestampHistory, nullptr);
        EXPECT_EQ(output.timestampHistory[DURVOutputImplementation::HistorySize - 1], 0);
        // The host call carries the full name, the module name, the full name again and the
        // output's index.
        EXPECT_EQ(host.ElementCalls().back(), "SignalNewModuleOutput " + fullName + " cam " +
                                                  fullName + " " + std::to_string(i));
    }
}

TEST_F(DURVModuleElementsTest, RefusedOutputBuffersLeaveNoTrace) {
    // A negative size, and a slot of more bytes than an int counts.
    for (int const bufferSize : {-1, 1 << 29}) {
        SCOPED_TRACE(bufferSize);
        // A second attempt shows the first refusal left no output, property, registration or host
        // call behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(
                ThrownBy([&] { module.NewOutput(OutputDefinition("out", bufferSize), nullptr); }),
                DURVPrivate::ModuleError);
            EXPECT_EQ(TakeReports().size(), 1u);
            EXPECT_EQ(module.NbOutputs(), 0);
            EXPECT_EQ(module.NbProperties(), 0);
            EXPECT_EQ(module.registeredNames.count, 0);
            EXPECT_FALSE(host.HasSymbol("cam.out"));
            EXPECT_TRUE(host.ElementCalls().empty());
            EXPECT_EQ(module.ioLock.Depth(), 0);
        }
    }
    // After the refusals, a valid output under the same name is made normally.
    module.NewOutput(OutputDefinition("out"), nullptr);
    EXPECT_EQ(module.NbOutputs(), 1);
    EXPECT_TRUE(host.HasSymbol("cam.out"));
}

// A special property name that starts with a backslash is registered without the module prefix.
// The short name keeps the backslash. With a null name, the definition's name goes under "cam.".
TEST_F(DURVModuleElementsTest, SpecialPropertiesMayHaveAbsoluteNames) {
    DURVProperty* absolute =
        module.NewSpecialProperty(DURVModule::FifoSizePropertyDefinition, "\\Engine.size");
    EXPECT_EQ(absolute->Name(), DURVStackedString<40>("Engine.size"));
    EXPECT_EQ(absolute->ShortName(), DURVStackedString<40>("\\Engine.size"));
    EXPECT_TRUE(host.HasSymbol("Engine.size"));
    DURVProperty* plain =
        module.NewSpecialProperty(DURVModule::FifoSizePropertyDefinition, nullptr);
    EXPECT_EQ(plain->Name(), DURVStackedString<40>("cam.fifosize"));
    // The property made last sits at index 0.
    EXPECT_EQ(module.Property(0), plain);
    EXPECT_EQ(plain->Owner(), &module);
}

// Re-declarations of a Dynamic pass: the module holds ioLock and the cursor, as the pass does.
class RedeclarationTest : public DURVModuleElementsTest {
protected:
    // The constructor makes inputs p, q, r and t. It clears the host calls so tests see only the
    // calls made by re-declaration. It then puts the cursor at the first input, as a Dynamic pass
    // does when it begins.
    RedeclarationTest() {
        for (DURVInputDefinition const& definition : definitions)
            module.NewInput(definition, nullptr);
        host.ClearElementCalls();
        module.inputCursor = module.inputs.First();
    }

    // The definitions are kept as members so that re-declaring uses the same definition entries
    // that created the inputs.
    DURVInputDefinition const definitions[4] = {InputDefinition("p"), InputDefinition("q"),
                                                InputDefinition("r"), InputDefinition("t")};
};

// With the cursor at p, re-declaring r returns the same input and removes the skipped p and q
// together with their registrations. The cursor then moves to t. HasInput answers true for r but
// false for t, which is still listed.
TEST_F(RedeclarationTest, KeptElementsStayAndSkippedOnesGo) {
    DURVInput* r = module.Input("r");
    EXPECT_EQ(module.NewInput(definitions[2], nullptr), r);
    EXPECT_EQ(InputNames(), (std::vector<std::string>{"r", "t"}));
    EXPECT_EQ(module.inputCursor->value, module.Input("t"));
    EXPECT_FALSE(host.HasSymbol("cam.p"));
    EXPECT_FALSE(host.HasSymbol("cam.q.readerType"));
    EXPECT_TRUE(module.HasInput("r"));
    EXPECT_FALSE(module.HasInput("t"));

    // A new input is inserted before the cursor, between r and t, and the cursor stays on t.
    DURVInputDefinition const s = InputDefinition("s");
    module.NewInput(s, nullptr);
    EXPECT_EQ(InputNames(), (std::vector<std::string>{"r", "s", "t"}));
    EXPECT_EQ(module.inputCursor->value, module.Input("t"));
    // Six is three inputs (r, s and t) times two special properties each, subsampling and
    // readerType.
    EXPECT_EQ(module.nbStandardProperties, 6);
}

TEST_F(RedeclarationTest, AnotherDefinitionEntryReplacesTheElementInPlace) {
    // This array has the same text as the fixture's "p" but its own storage, so the replacement
    // entry is a different definition in every field.
    static char const otherP[] = "p";
    DURVInputDefinition const replacement = InputDefinition(otherP);
    DURVInput* old = module.Input("p");
    DURVInput* fresh = module.NewInput(replacement, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(InputNames(), (std::vector<std::string>{"p", "q", "r", "t"}));
    EXPECT_EQ(module.Input(0), fresh);
    EXPECT_EQ(module.inputCursor->value, module.Input("q"));
    EXPECT_TRUE(host.HasSymbol("cam.p"));
    std::vector<std::string> const calls = host.ElementCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SignalInputRemoval cam.p"), calls.end());
    // The count is four inputs times three names each: the input and its two special properties.
    // The old p's names were withdrawn, since the replacement registered the same three names
    // again.
    EXPECT_EQ(module.registeredNames.count, 4 * 3);
}

TEST_F(RedeclarationTest, KeptPropertiesKeepTheirValues) {
    DURVPropertyDefinition gain = PropertyDefinition("gain", new DURVPropertyValue(1L));
    DURVProperty* property = module.NewProperty(gain, nullptr);
    property->Set(5L);
    // The default is changed after creation, and the kept property still holds 5. Re-declaring
    // does not reset its value.
    gain.defaultValue->value.integerValue = 9;
    module.propertyCursor = module.properties.Last();
    EXPECT_EQ(module.NewProperty(gain, nullptr), property);
    EXPECT_EQ(property->IntegerValue(), 5);
    // Matching the last property leaves the cursor null.
    EXPECT_EQ(module.propertyCursor, nullptr);
}

// An action's index is its place in the list. Re-declaring b with the cursor at a removes a, so b
// takes index 0 and c takes index 1. The cursor is null after the last action.
TEST_F(DURVModuleElementsTest, ActionIndexesFollowTheirPlaces) {
    DURVActionDefinition const a{"a", nullptr, false};
    DURVActionDefinition const b{"b", nullptr, false};
    DURVActionDefinition const c{"c", nullptr, false};
    auto index = [](DURVAction* action) {
        return static_cast<DURVActionImplementation*>(action)->index;
    };
    EXPECT_EQ(index(module.NewAction(a, nullptr)), 0);
    EXPECT_EQ(index(module.NewAction(b, nullptr)), 1);
    EXPECT_EQ(index(module.NewAction(c, nullptr)), 2);
    module.actionCursor = module.actions.First();
    EXPECT_EQ(index(module.NewAction(b, nullptr)), 0);
    EXPECT_EQ(module.actionCursor->value, module.Action("c"));
    EXPECT_FALSE(host.HasSymbol("cam.a"));
    EXPECT_EQ(index(module.NewAction(c, nullptr)), 1);
    EXPECT_EQ(module.actionCursor, nullptr);
}

} // namespace
