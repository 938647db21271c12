// Typed property access: refusals and their texts, enumeration selections, path checks,
// callbacks, DirectSet and the reads under a module's locks.
#include <functional>
#include <string>
#include <vector>

#include "durv_property_callbacks.h"
#include "module_fixture.h"

namespace {

// What the callbacks saw; plain functions cannot capture.
struct CallbackLog {
    // Tests typed Get, Set and DirectSet of DURVModule on properties built by Make. Each property
    // has counting callbacks whose calls are tallied in the global callbackLog, and it starts with
    // its changed flag acknowledged. The fixture resets the log and puts the module in the stopped
    // state, so a test sees refusals only from the rule it sets up. Refused calls throw
    // DURVPrivate::ModuleError and leave one error report prefixed "module cam: ", which OneError
    // returns. Lock depths are checked after a callback throws and after the static locked reads,
    // to show that each call leaves ioLock and valueLock released.
    int sets = 0;
    int gets = 0;
    // When set, CountingSet throws ModuleError after counting, so a test can see what a failing
    // set callback leaves behind.
    bool throwOnSet = false;
    // When set, CountingGet writes 42 through the value pointer as a long.
    bool writeOnGet = false;
};
// Shared by all tests; the fixture constructor resets it to its defaults.
CallbackLog callbackLog;

void CountingSet(DURVProperty&) {
    ++callbackLog.sets;
    if (callbackLog.throwOnSet)
        throw DURVPrivate::ModuleError;
}

void CountingGet(DURVProperty&, void* value) {
    ++callbackLog.gets;
    if (callbackLog.writeOnGet)
        *static_cast<long*>(value) = 42;
}

// A callback of the kind that needs ioLock: it says so first, then looks up an input.
void LooksUpAnInput(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    // The lock check comes before the count, so when it throws, sets stays 0 and HasInput is never
    // reached.
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    ++callbackLog.sets;
    owner.HasInput("in");
}

class DURVModulePropertiesTest : public ModuleTest {
protected:
    DURVModulePropertiesTest() {
        // The module starts stopped, so "can't be modified after start" applies only when a case
        // starts it.
        callbackLog = CallbackLog();
        module.SetStartedState(false);
    }

    DURVPropertyImplementation& Make(char const* name, DURVPropertyValue* value,
                                     bool changeableWhileRunning = true, bool readOnly = false,
                                     int subType = 0) {
        // The definitions are owned by the fixture, so they last for the whole test alongside the
        // properties made from them.
        definitions.emplace_back(new DURVPropertyDefinition(
            PropertyDefinition(name, value, changeableWhileRunning, readOnly, subType)));
        auto* property = static_cast<DURVPropertyImplementation*>(
            module.NewProperty(*definitions.back(), nullptr));
        property->SetSetCallback(CountingSet);
        property->SetGetCallback(CountingGet);
        // Acknowledging here makes PropertyChanged start false, so later checks see only the
        // test's own change.
        property->AcknowledgePropertyChanged();
        return *property;
    }

    DURVPropertyImplementation& Enum(char const* list, int selected) {
        return Make("choice", new DURVPropertyValue(list, selected));
    }

    std::vector<std::unique_ptr<DURVPropertyDefinition>> definitions;
    DURVModule module{"cam", false, false};
};

TEST_F(DURVModulePropertiesTest, SetRefusalsComeInTheirOrder) {
    DURVProperty& fixed = Make("fixed", new DURVPropertyValue(1L), false);
    DURVProperty& readOnly = Make("ro", new DURVPropertyValue(1L), true, true);
    DURVProperty& locked = Make("locked", new DURVPropertyValue(1L));
    locked.SetMutable(false);
    struct Case {
        bool started;
        std::function<void()> set;
        char const* text; // null: accepted
    };
    // A started module refuses an unchangeable property before the value's kind is looked at, so
    // even a double fails with that text. Stopped, the same property accepts the value. Read-only
    // and non-mutable properties are refused whatever the state.
    std::vector<Case> const cases = {
        {true, [&] { module.Set(fixed, 2.5); },
         "Failure while trying to set value of property cam.fixed. This property can't be "
         "modified after start."},
        {false, [&] { module.Set(fixed, 2L); }, nullptr},
        {false, [&] { module.Set(readOnly, 2L); },
         "Failure while trying to set value of property cam.ro. This property is read only."},
        {false, [&] { module.Set(locked, 2L); },
         "Failure while trying to set value of property cam.locked. This property is not "
         "mutable."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "accepted");
        module.SetStartedState(c.started);
        // Every refusal sets ErrorFlag, so it is cleared before each case to let the check below
        // see only that case's refusal.
        module.SetErrorState(false);
        callbackLog.sets = 0;
        if (c.text == nullptr) {
            c.set();
            EXPECT_EQ(callbackLog.sets, 1);
            continue;
        }
        EXPECT_EQ(ThrownBy(c.set), DURVPrivate::ModuleError);
        EXPECT_EQ(OneError(1), std::string("module cam: ") + c.text);
        EXPECT_NE(module.GetState() & DURVModule::ErrorFlag, 0);
        EXPECT_EQ(callbackLog.sets, 0);
    }
    long value = 0;
    // A read-only property can still be read.
    module.Get(readOnly, value);
    EXPECT_EQ(value, 1);
}

TEST_F(DURVModulePropertiesTest, WrongKindsAreRefusedWithTheirTexts) {
    DURVProperty& flag = Make("flag", new DURVPropertyValue(true));
    DURVProperty& number = Make("number", new DURVPropertyValue(3L));
    DURVProperty& ratio = Make("ratio", new DURVPropertyValue(0.5));
    DURVStackedString<40> text;
    DURVEnumStruct enumeration;
    bool b = false;
    long l = 0;
    double d = 0;
    struct Case {
        std::function<void()> access;
        char const* text;
    };
    // The words in the texts differ between Get and Set ("floating point" versus "float", "values"
    // for enums), so each must match exactly.
    std::vector<Case> const cases = {
        {[&] { module.Get(number, b); }, "Can't get boolean value from property cam.number"},
        {[&] { module.Get(ratio, l); }, "Can't get integer value from property cam.ratio"},
        {[&] { module.Get(number, d); }, "Can't get floating point value from property cam.number"},
        {[&] { module.Get(flag, text); }, "Can't get string value from property cam.flag"},
        {[&] { module.Get(number, enumeration); },
         "Can't get enum values from property cam.number"},
        {[&] { module.Set(number, true); }, "Can't set boolean value for property cam.number"},
        {[&] { module.Set(ratio, 1L); }, "Can't set integer value for property cam.ratio"},
        {[&] { module.Set(number, 1.0); }, "Can't set float value for property cam.number"},
        {[&] { module.Set(number, "x"); }, "Can't set string value for property cam.number"},
        {[&] { module.Set(flag, enumeration); }, "Can't set enum values for property cam.flag"},
        {[&] { module.Set(flag, DURVStackedString<40>("1|0|a"), 0); },
         "Can't set enum values for property cam.flag"},
        {[&] { module.DirectSet(ratio, 1L); }, "Can't set integer value for property cam.ratio"},
        {[&] { module.DirectSet(flag, DURVStackedString<40>("x")); },
         "Can't set string value for property cam.flag"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ThrownBy(c.access), DURVPrivate::ModuleError);
        EXPECT_EQ(OneError(1), std::string("module cam: ") + c.text);
    }
    // A refused Get leaves the output unchanged, and no callback runs for any refused access.
    EXPECT_EQ(l, 0);
    EXPECT_EQ(callbackLog.sets + callbackLog.gets, 0);
}

TEST_F(DURVModulePropertiesTest, EnumIndexesOutOfRangeAreReportedAndStillNotified) {
    struct Case {
        char const* list;
        int selected;
        long index;
        int expected;
        char const* report; // null: none
    };
    // The range text is [0..2] for three values, [0] for one and [-1] for none. With no values, -1
    // is the only index accepted without a report.
    Case const cases[] = {
        {"a|b|c", 1, 3, 1, "Index 3 not among possible values for enum property cam.choice [0..2]"},
        {"a|b|c", 1, 2, 2, nullptr},
        {"a", 0, 5, 0, "Index 5 not among possible values for enum property cam.choice [0]"},
        {nullptr, 0, -1, -1, nullptr},
        {nullptr, 0, 2, -1, "Index 2 not among possible values for enum property cam.choice [-1]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.index);
        DURVPropertyImplementation& choice = Enum(c.list, c.selected);
        // mustBeSet is raised to show that even a refused index clears it.
        choice.definition.mustBeSet = 1;
        callbackLog.sets = 0;
        // An index out of range is reported but not thrown: the selection stays as it was, yet the
        // callback, the changed flag and the change event all still fire.
        module.Set(choice, c.index);
        std::vector<std::string> reports = TakeReports();
        if (c.report != nullptr)
            EXPECT_EQ(reports, std::vector<std::string>{std::string("module cam: ") + c.report});
        else
            EXPECT_TRUE(reports.empty());
        EXPECT_EQ(choice.EnumValues().selected, c.expected);
        EXPECT_EQ(choice.definition.mustBeSet, 0);
        EXPECT_EQ(callbackLog.sets, 1);
        EXPECT_TRUE(choice.PropertyChanged());
        EXPECT_EQ(choice.PropertyChangedEvent().Wait(0), 0);
        // Each case builds a fresh "choice" and removes it, so the cases don't share a property.
        module.RemoveProperty(&choice);
    }
}

TEST_F(DURVModulePropertiesTest, EnumTextsSelectOrReplaceTheValues) {
    DURVPropertyImplementation& choice = Enum("x|y|z", 0);
    // A text containing '|' replaces the whole list, and ToString gives the same text back.
    module.Set(choice, "2|1|a|b");
    EXPECT_EQ(choice.EnumValues().ToString(), DURVStackedString<40>("2|1|a|b"));

    // A text without '|' selects by value. An unknown value is reported and leaves the selection
    // at -1.
    module.Set(choice, "z");
    EXPECT_EQ(OneError(0),
              "module cam: z does not match any of the possible values for property cam.choice");
    EXPECT_EQ(choice.EnumValues().selected, -1);

    // The separate index overrides the selection, even past the number of values, without a
    // report.
    module.Set(choice, DURVStackedString<40>("2|0|a|b"), 7);
    EXPECT_EQ(choice.EnumValues().selected, 7);
    EXPECT_TRUE(TakeReports().empty());

    choice.Lock(true);
    // Set leaves a locked property unchanged, while DirectSet below still replaces its list.
    module.Set(choice, "3|1|p|q|r");
    EXPECT_EQ(choice.EnumValues().ToString(), DURVStackedString<40>("2|1|a|b"));
    module.DirectSet(choice, DURVStackedString<40>("3|2|p|q|r"));
    EXPECT_EQ(choice.EnumValues().ToString(), DURVStackedString<40>("3|2|p|q|r"));

    // DirectSet with a plain value also selects by value: q is at position 1 among p, q and r.
    module.DirectSet(choice, DURVStackedString<40>("q"));
    EXPECT_EQ(choice.EnumValues().selected, 1);
    // Unlike Set, DirectSet reports an unknown value in quotes and keeps the old selection.
    module.DirectSet(choice, DURVStackedString<40>("z"));
    EXPECT_EQ(OneError(0),
              "module cam: \"z\" not among possible values for enum property cam.choice");
    EXPECT_EQ(choice.EnumValues().selected, 1);
}

TEST_F(DURVModulePropertiesTest, EnumWithoutValuesRefusesTexts) {
    DURVPropertyImplementation& choice = Enum(nullptr, 0);
    module.Set(choice, "a");
    EXPECT_EQ(OneError(0), "module cam: No possible value for property cam.choice");
    // Acknowledging between the two calls makes the final check reflect DirectSet alone, which
    // marks nothing changed when it refuses.
    choice.AcknowledgePropertyChanged();
    module.DirectSet(choice, DURVStackedString<40>("a"));
    EXPECT_EQ(OneError(0), "module cam: No possible value for enum property cam.choice");
    EXPECT_FALSE(choice.PropertyChanged());
}

TEST_F(DURVModulePropertiesTest, PathTextsAreCheckedOnlyWhenAskedAndAlwaysStored) {
    struct Case {
        int subType;
        char const* text;
        char const* report; // null: none
    };
    // As the cases show, 0x50 reports a path that can't be read, 0x60 also reports one that is not
    // a directory, 0x10 checks nothing and an empty text is never checked. The reports have level
    // 0 and no module prefix.
    Case const cases[] = {
        {0x50, "/nonexistent/durv", "/nonexistent/durv does not exist or is not readable."},
        {0x50, "", nullptr},
        {0x10, "/nonexistent/durv", nullptr},
        {0x60, "/proc/self/status", "/proc/self/status is not a directory."},
        {0x60, "/tmp", nullptr},
        {0x50, "/proc/self/status", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        DURVPropertyImplementation& path =
            Make("path", new DURVPropertyValue("old"), true, false, c.subType);
        module.Set(path, c.text);
        std::vector<HostKernel::ReportEntry> reports = TakeEntries();
        if (c.report != nullptr) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].text, c.report);
            EXPECT_EQ(reports[0].level, 0);
        } else {
            EXPECT_TRUE(reports.empty());
        }
        // The text is stored whether or not the check reported it.
        EXPECT_EQ(path.StringValue(), DURVStackedString<40>(c.text));
        module.RemoveProperty(&path);
    }
}

TEST_F(DURVModulePropertiesTest, GetCallbacksRunAsTheirKindSays) {
    DURVPropertyImplementation& choice = Enum("a|b|c", 2);
    DURVStackedString<40> text;
    // Reading an enum as text does not run the get callback; reading it as an integer does.
    module.Get(choice, text);
    EXPECT_EQ(text, DURVStackedString<40>("c"));
    EXPECT_EQ(callbackLog.gets, 0);
    long index = 0;
    module.Get(choice, index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(callbackLog.gets, 1);
    // The enum's selection comes from the callback, 0 when it writes nothing.
    DURVEnumStruct copy;
    module.Get(choice, copy);
    EXPECT_EQ(copy.selected, 0);
    callbackLog.writeOnGet = true;
    module.Get(choice, copy);
    EXPECT_EQ(copy.selected, 42);
    EXPECT_EQ(copy.Count(), 3);
    // The struct read is a copy: the property's own selection stays 2.
    EXPECT_EQ(choice.EnumValues().selected, 2);
}

TEST_F(DURVModulePropertiesTest, ThrowingSetCallbackKeepsTheValueAndFreesTheLock) {
    DURVPropertyImplementation& number = Make("number", new DURVPropertyValue(1L));
    number.definition.mustBeSet = 1;
    callbackLog.throwOnSet = true;
    // The value is written and mustBeSet is cleared before the callback throws. The changed flag
    // is not raised, and valueLock is released again.
    EXPECT_EQ(ThrownBy([&] { number.Set(9L); }), DURVPrivate::ModuleError);
    EXPECT_EQ(number.IntegerValue(), 9);
    EXPECT_EQ(number.definition.mustBeSet, 0);
    EXPECT_FALSE(number.PropertyChanged());
    EXPECT_EQ(module.valueLock.Depth(), 0);
}

// A callback that looks up the module's elements needs ioLock, which the Set or Get takes before
// valueLock only for the callbacks whose standard property says so. One installed without that
// runs under valueLock alone: it is reported and stopped before it takes ioLock out of order.
TEST_F(DURVModulePropertiesTest, ACallbackWithoutTheLocksItNeedsIsStopped) {
    DURVPropertyImplementation& number = Make("number", new DURVPropertyValue(1L));
    number.SetSetCallback(LooksUpAnInput);
    EXPECT_EQ(ThrownBy([&] { number.Set(9L); }), DURVPrivate::ModuleError);
    EXPECT_EQ(
        OneError(1),
        "The callback of property cam.number runs without its module's ioLock and valueLock.");
    EXPECT_EQ(callbackLog.sets, 0);
    // After the refusal both locks are back at depth 0, so the thrown error left no lock held.
    EXPECT_EQ(module.ioLock.Depth(), 0);
    EXPECT_EQ(module.valueLock.Depth(), 0);

    // The SDK's own callbacks get their locks on whichever property they are installed.
    number.SetSetCallback(DURVModule::SetProcessorProperty);
    number.SetGetCallback(DURVModule::GetPerfMonProperties);
    long value = 0;
    EXPECT_EQ(ThrownBy([&] { number.Set(3L); }), 0);
    EXPECT_EQ(ThrownBy([&] { number.Get(value); }), 0);
    // These callbacks run on a property they weren't made for, and the value set is still the one
    // read back.
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(TakeEntries().empty());
}

TEST_F(DURVModulePropertiesTest, DirectSetSkipsTestsAndCallbacks) {
    DURVPropertyImplementation& counter = Make("counter", new DURVPropertyValue(0L), false, true);
    counter.definition.mustBeSet = 1;
    module.SetStartedState(true);
    // DirectSet writes a read-only, unchangeable property on a started module. It leaves mustBeSet
    // as it was and runs no callback, but still marks the property changed.
    module.DirectSet(counter, 5);
    EXPECT_EQ(counter.IntegerValue(), 5);
    EXPECT_EQ(counter.definition.mustBeSet, 1);
    EXPECT_EQ(callbackLog.sets, 0);
    EXPECT_TRUE(counter.PropertyChanged());
}

TEST_F(DURVModulePropertiesTest, LockedReadsAcceptOnlyTheirKinds) {
    DURVProperty& ratio = Make("ratio", new DURVPropertyValue(0.5));
    DURVProperty& choice = Enum("a|b", 1);
    // The get callback is removed so the reads return the stored values.
    choice.SetGetCallback(nullptr);
    bool flag = true;
    // The static Get returns false for a kind it can't read, leaves the output untouched (flag
    // stays true) and reports nothing.
    EXPECT_FALSE(DURVModule::Get(module, ratio, flag));
    EXPECT_TRUE(flag);
    double value = 0;
    EXPECT_TRUE(DURVModule::Get(module, ratio, value));
    EXPECT_EQ(value, 0.5);
    DURVStackedString<40> text;
    EXPECT_TRUE(DURVModule::Get(module, choice, text));
    EXPECT_EQ(text, DURVStackedString<40>("b"));
    DURVEnumStruct enumeration;
    EXPECT_FALSE(DURVModule::Get(module, ratio, enumeration));
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(module.ioLock.Depth(), 0);
    EXPECT_EQ(module.valueLock.Depth(), 0);
}

TEST_F(DURVModulePropertiesTest, ConvenienceFormsNarrowAndCopy) {
    DURVProperty& number = Make("number", new DURVPropertyValue(0L));
    number.SetGetCallback(nullptr);
    module.DirectSet(number, -7);
    int narrow = 0;
    // The long value -7 is read into an int.
    module.Get(number, narrow);
    EXPECT_EQ(narrow, -7);
    DURVProperty& text = Make("text", new DURVPropertyValue("x"));
    module.Set(text, "y");
    EXPECT_EQ(text.StringValue(), DURVStackedString<40>("y"));
    DURVProperty& choice = Enum("a|b|c", 1);
    choice.SetGetCallback(nullptr);
    DURVArray<DURVStackedString<40>> values;
    int selected = -1;
    // The list form copies every value into the array and gives the selection separately.
    module.Get(choice, values, selected);
    ASSERT_EQ(values.count, 3);
    EXPECT_EQ(values[2], DURVStackedString<40>("c"));
    EXPECT_EQ(selected, 1);
}

} // namespace
