// Removal of elements with their special properties, connections and registrations, and the
// renaming of a module.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "heap_in_use.h"
#include "module_fixture.h"

namespace {

// Members are built before the constructor body runs, so clearing the host's record here drops the
// calls made while building both modules; each test then sees only the calls its own steps cause.
class DURVModuleRemovalTest : public ModuleTest {
protected:
    DURVModuleRemovalTest() { host.ClearElementCalls(); }

    // Each call makes a new output named "out" on the "up" module, as a source for this module's
    // inputs; the cast takes the returned output as its implementation type to reach its
    // connection list and monitor.
    DURVOutputImplementation& SourceOutput() {
        return *static_cast<DURVOutputImplementation*>(
            upstream.NewOutput(OutputDefinition("out"), nullptr));
    }

    DURVModule upstream{"up", false, false};
    DURVModule module{"cam", false, false};
};

// One structure-change bracket holds the whole removal. The detach comes first, then the special
// properties' symbols, then the input's own symbol, then the removal signal.
TEST_F(DURVModuleRemovalTest, ConnectedInputIsDetachedBeforeAnythingElse) {
    DURVInput* input = module.NewInput(InputDefinition("in"), nullptr);
    DURVOutputImplementation& source = SourceOutput();
    ASSERT_TRUE(host.Attach(source, *input));
    host.ClearElementCalls();
    module.RemoveInput(input);
    EXPECT_EQ(host.ElementCalls(),
              (std::vector<std::string>{
                  "BeginStructureChange Removing an input", "Detach up.out cam.in",
                  "UnregisterSymbol cam.in.subsampling", "UnregisterSymbol cam.in.readerType",
                  "UnregisterSymbol cam.in", "SignalInputRemoval cam.in", "EndStructureChange"}));
    // Afterwards the source counts no connected input and no registered reader, and the module is
    // left with no inputs, properties or registered names.
    EXPECT_EQ(source.connectedInputs.count, 0);
    EXPECT_EQ(source.monitor->registeredReaders, 0u);
    EXPECT_EQ(module.NbInputs() + module.NbProperties() + module.nbStandardProperties, 0);
    EXPECT_EQ(module.registeredNames.count, 0);
}

TEST_F(DURVModuleRemovalTest, SpecialPropertiesGoWithTheirElement) {
    // specials is how many special properties an input of that reader type gets: two (subsampling
    // and readerType) for Fifo and LastOrNext readers, one (subsampling) for the others.
    struct Case {
        int readerType;
        int specials;
    };
    Case const cases[] = {
        {FifoReader, 2}, {LastOrNextReader, 2}, {Wait4NextReader, 1}, {SamplingReader, 1}};
    // This Sampling input stays throughout and keeps one special property, so while "in" exists
    // the count is 1 plus its specials, for example 1 + 2 = 3 for a FifoReader.
    module.NewInput(InputDefinition("keep", SamplingReader), nullptr);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.readerType);
        DURVInput* input = module.NewInput(InputDefinition("in", c.readerType), nullptr);
        EXPECT_EQ(module.nbStandardProperties, 1 + c.specials);
        host.ClearElementCalls();
        module.RemoveInput(input);
        int specials = 0;
        for (std::string const& call : host.ElementCalls())
            specials += call.rfind("UnregisterSymbol cam.in.", 0) == 0 ? 1 : 0;
        EXPECT_EQ(specials, c.specials);
        EXPECT_EQ(module.nbStandardProperties, 1);
        EXPECT_EQ(ShortNames(module), std::vector<std::string>{"keep.subsampling"});
    }
    module.NewOutput(OutputDefinition("out"), nullptr);
    // An output brings three special properties (subsampling, fifosize and periodic), so the count
    // goes from 1 to 4 and back to 1 on removal.
    EXPECT_EQ(module.nbStandardProperties, 4);
    module.RemoveOutput(module.Output("out"));
    EXPECT_EQ(module.nbStandardProperties, 1);
    EXPECT_EQ(module.NbOutputs(), 0);
    EXPECT_FALSE(host.HasSymbol("cam.out.periodic"));
}

TEST_F(DURVModuleRemovalTest, OutputIsDetachedFromEveryInputAtTheHead) {
    DURVOutput* output = module.NewOutput(OutputDefinition("o"), nullptr);
    std::vector<DURVInput*> readers;
    for (char const* name : {"a", "b", "c"}) {
        readers.push_back(upstream.NewInput(InputDefinition(name), nullptr));
        ASSERT_TRUE(host.Attach(*output, *readers.back()));
    }
    host.ClearElementCalls();
    module.RemoveOutput(output);
    std::vector<std::string> const calls = host.ElementCalls();
    // Only the first four calls have a fixed order: the bracket's start, then one detach per
    // reader, in the order a, b, c in which they were attached.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(calls.begin(), calls.begin() + 4),
        (std::vector<std::string>{"BeginStructureChange Removing an output", "Detach cam.o up.a",
                                  "Detach cam.o up.b", "Detach cam.o up.c"}));
    // The removal signal comes just before the last call.
    EXPECT_EQ(calls[calls.size() - 2], "SignalOutputRemoval cam.o");
    for (DURVInput* reader : readers)
        EXPECT_FALSE(reader->IsConnected());
}

TEST_F(DURVModuleRemovalTest, FailedSpecialLookupStopsTheRemovalAndClosesTheBracket) {
    DURVInput* input = module.NewInput(InputDefinition("in"), nullptr);
    // Removing the input's subsampling property first makes the lookup of that special fail during
    // RemoveInput.
    module.RemoveProperty(module.Property("in.subsampling"));
    // The removal throws ModuleError and reports the unknown property, yet the bracket is closed
    // (depth 0) and the input is still there.
    EXPECT_EQ(ThrownBy([&] { module.RemoveInput(input); }), DURVPrivate::ModuleError);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{
                                 "Trying to access unknown property in.subsampling of module cam"});
    EXPECT_EQ(host.StructureChangeDepth(), 0);
    EXPECT_EQ(module.NbInputs(), 1);
}

TEST_F(DURVModuleRemovalTest, EachRemovalTakesOneRegisteredName) {
    DURVActionDefinition go{"go", nullptr, false};
    DURVAction* action = module.NewAction(go, nullptr);
    // A second entry "cam.go" is added by hand, next to the one NewAction registered; after the
    // removal exactly one copy is left.
    module.registeredNames.Append(DURVStackedString<40>("cam.go"));
    module.RemoveAction(action);
    ASSERT_EQ(module.registeredNames.count, 1);
    EXPECT_EQ(module.registeredNames.First()->value, DURVStackedString<40>("cam.go"));
    EXPECT_EQ(module.NbActions(), 0);
    // Empties the hand-added entry before the module is destroyed.
    module.registeredNames.Clear();
}

TEST_F(DURVModuleRemovalTest, ListRemovalLeavesForeignElementsAlone) {
    DURVPropertyDefinition gain = PropertyDefinition("gain", new DURVPropertyValue(1L));
    DURVProperty* own = module.NewProperty(gain, nullptr);
    DURVPropertyImplementation foreign;
    // A property that is not in the module's list leaves the count at 1; only the module's own
    // property is taken out.
    module.RemovePropertyX(&foreign);
    EXPECT_EQ(module.NbProperties(), 1);
    module.RemovePropertyX(own);
    EXPECT_EQ(module.NbProperties(), 0);
    // The list removal leaves the registration to its caller.
    EXPECT_TRUE(host.HasSymbol("cam.gain"));
}

TEST_F(DURVModuleRemovalTest, RenameMovesElementsAndRegisteredNames) {
    DURVModule m("m", false, false);
    m.NewInput(InputDefinition("x"), nullptr);
    m.NewOutput(OutputDefinition("o"), nullptr);
    DURVActionDefinition go{"go", nullptr, false};
    m.NewAction(go, nullptr);
    // "m" and "mx" are added after the elements' names. After the rename "m" becomes "n", while
    // "mx" keeps its text: it is neither the old name nor starts with "m.".
    m.registeredNames.Append(DURVStackedString<40>("m"));
    m.registeredNames.Append(DURVStackedString<40>("mx"));
    m.Rename("m", "n");
    EXPECT_STREQ(m.name, "n");
    EXPECT_EQ(m.Input("x")->Name(), DURVStackedString<40>("n.x"));
    EXPECT_EQ(m.Output("o")->Name(), DURVStackedString<40>("n.o"));
    EXPECT_EQ(m.Property("o.fifosize")->Name(), DURVStackedString<40>("n.o.fifosize"));
    EXPECT_EQ(m.Action("go")->Name(), DURVStackedString<40>("n.go"));
    std::vector<std::string> names;
    for (DURVStackedString<40>& entry : m.registeredNames)
        names.push_back(entry.data);
    // Names stay in list order: each element's name, followed by its special properties' names in
    // creation order.
    EXPECT_EQ(names, (std::vector<std::string>{"n.x", "n.x.subsampling", "n.x.readerType", "n.o",
                                               "n.o.subsampling", "n.o.fifosize", "n.o.periodic",
                                               "n.go", "n", "mx"}));
    // Rename calls no engine operation: the engine renames its symbols itself.
    EXPECT_TRUE(host.HasSymbol("m.x"));
}

// A rename publishes each new name in a block of its own, for short names (inline at first) and
// long ones (on the heap), renamed once and twice. (The engine's symbols keep the first names:
// each case has names of its own.)
TEST_F(DURVModuleRemovalTest, RenameGivesEveryNameItsNewText) {
    // The cases cover short to short, short to long (61 characters) and long to short. Each is
    // renamed twice, so the second rename starts from a name that has already changed.
    std::string const longName(60, 'm');
    struct Case {
        std::string first;
        std::string second;
        std::string third;
    } const cases[] = {
        {"a", "b", "c"}, {"d", longName + "e", longName + "f"}, {longName, "g", "h"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        DURVModule m(c.first.c_str(), false, false);
        auto& input = *static_cast<DURVInputImplementation*>(m.NewInput(InputDefinition("x"), "x"));
        auto& output =
            *static_cast<DURVOutputImplementation*>(m.NewOutput(OutputDefinition("o"), "o"));
        DURVActionDefinition go{"go", nullptr, false};
        DURVAction& action = *m.NewAction(go, nullptr);
        DURVProperty& property = *m.Property("x.subsampling");
        m.Rename(c.first.c_str(), c.second.c_str());
        EXPECT_EQ(output.Name(), DURVStackedString<40>((c.second + ".o").c_str()));
        m.Rename(c.second.c_str(), c.third.c_str());
        EXPECT_EQ(input.Name(), DURVStackedString<40>((c.third + ".x").c_str()));
        EXPECT_EQ(output.Name(), DURVStackedString<40>((c.third + ".o").c_str()));
        // The output's second name follows the rename just as its main name does.
        EXPECT_EQ(output.secondName, DURVStackedString<40>((c.third + ".o").c_str()));
        EXPECT_EQ(action.Name(), DURVStackedString<40>((c.third + ".go").c_str()));
        EXPECT_EQ(property.Name(), DURVStackedString<40>((c.third + ".x.subsampling").c_str()));
        EXPECT_STREQ(m.name, c.third.c_str());
    }
}

// The texts a module's names showed stay readable, as they were, until the module is deleted:
// the engine may hold a pointer it loaded before a rename. Its deletion gives every kept text
// back. Long and short names, new ones and now and then the first one again.
TEST_F(DURVModuleRemovalTest, RenamedTextsStayUntilTheModuleIsDeleted) {
    constexpr int Renames = 300;
    // Every seventh index gives "m" again; the others give "m" plus the index plus 0, 50 or 100
    // extra 'm's by index modulo 3. For example, 5 gives "m5" followed by 100 'm's.
    auto nameAt = [](int i) {
        return i % 7 == 0 ? std::string("m")
                          : "m" + std::to_string(i) + std::string(i % 3 * 50, 'm');
    };
    auto m = std::make_unique<DURVModule>(nameAt(0).c_str(), false, false);
    DURVInput& input = *m->NewInput(InputDefinition("x"), "x");
    auto& output =
        *static_cast<DURVOutputImplementation*>(m->NewOutput(OutputDefinition("o"), "o"));
    std::vector<std::pair<char const*, std::string>> shown;
    size_t const beforeRenames = HeapInUse();
    for (int i = 1; i <= Renames; ++i) {
        // The pointers are taken before each rename, so every text the module showed at any step
        // is checked later.
        char const* const texts[] = {m->NameText(), input.Name().data, output.secondName.data};
        for (char const* text : texts)
            shown.emplace_back(text, text);
        m->Rename(nameAt(i - 1).c_str(), nameAt(i).c_str());
    }
    // After all renames each old pointer still reads its first text.
    for (auto const& [text, copy] : shown)
        ASSERT_EQ(text, copy);
    // The final name is nameAt(300): 300 modulo 7 is 6 and 300 modulo 3 is 0, so it is "m300" with
    // no extra 'm's.
    EXPECT_EQ(output.Name().data, nameAt(Renames) + ".o");
    shown.clear();
    // Frees the vector's own buffer so that it does not count against the heap bound.
    shown.shrink_to_fit();
    m.reset();

    // The renames kept some 450 KB; the engine's record of the deletion's calls stays.
    EXPECT_LT(HeapInUse(), beforeRenames + (16u << 10));
}

// A module renamed again and again round a few long names keeps a bounded heap: a rename back to
// a name it had shows the texts kept from before. Fewer renames under the sanitizers, whose
// allocators are slow.
TEST_F(DURVModuleRemovalTest, RenamesRoundAFewNamesKeepABoundedHeap) {
#ifdef DURV_SANITIZER_HEAP
    constexpr int Renames = 10000;
#else
    constexpr int Renames = 100000;
#endif
    constexpr size_t MaxKeptBytes = 64u << 10;
    // Index modulo 3 cycles among three names of about 70 characters, so each rename goes back to
    // a name the module had before.
    auto moduleName = [](int i) {
        return "module_" + std::to_string(i % 3) + std::string(60, 'm');
    };
    DURVModule m(moduleName(0).c_str(), false, false);
    m.NewInput(InputDefinition("x"), "x");
    m.NewOutput(OutputDefinition("o"), "o");
    DURVActionDefinition go{"go", nullptr, false};
    m.NewAction(go, nullptr);
    size_t const before = HeapInUse();
    for (int i = 1; i <= Renames; ++i)
        m.Rename(moduleName(i - 1).c_str(), moduleName(i).c_str());
    size_t const after = HeapInUse();

    // Both counts of renames leave 1 as the remainder modulo 3, so the last name is the one for 1.
    EXPECT_EQ(std::string(m.name), moduleName(Renames));
    // A heap that shrank counts as zero growth, which keeps the unsigned subtraction from
    // wrapping.
    EXPECT_LT(after > before ? after - before : 0, MaxKeptBytes);
}

} // namespace
