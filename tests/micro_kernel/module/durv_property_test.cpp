// Property objects: changed flag and event, mutability, delegation to the owner, enumeration
// views and renaming.
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_property.h"
#include "owner_double.h"
#include "virtual_slot.h"

namespace {

class DURVPropertyTest : public ::testing::Test {
protected:
    // The owner double stands in for the module, so typed Set and Get calls are logged there. The
    // names give Rename and ShortName something to work on.
    DURVPropertyTest() {
        property.owner = owner.AsModule();
        property.fullName = "cam.level";
        property.shortName = "level";
    }

    // Swapping the log out empties it, so each check sees only the calls made since the previous
    // one.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(owner.calls);
        return calls;
    }

    // Declared before property, so the owner is built before the property and destroyed after it.
    OwnerDouble owner;
    DURVPropertyImplementation property;
};

TEST_F(DURVPropertyTest, ChangedFlagAndEventFollowSetsAndAcknowledges) {
    // A fresh property reports changed before any Set.
    EXPECT_TRUE(property.PropertyChanged());
    property.AcknowledgePropertyChanged();
    EXPECT_FALSE(property.PropertyChanged());
    EXPECT_EQ(property.PropertyChangedEvent().Wait(0), -3);

    property.Set(true);
    EXPECT_TRUE(property.PropertyChanged());
    // Set goes through the owner double, which raises both the flag and the event.
    // GetPropertyChangedEvent and PropertyChangedEvent reach the same event, since one sees the
    // Set and the other the acknowledge.
    EXPECT_EQ(property.GetPropertyChangedEvent().Wait(0), 0);
    property.AcknowledgePropertyChanged();
    EXPECT_FALSE(property.PropertyChanged());
    EXPECT_EQ(property.PropertyChangedEvent().Wait(0), -3);
}

TEST_F(DURVPropertyTest, ReadOnlyDefinitionIsNeverMutable) {
    EXPECT_TRUE(property.IsMutable());
    // The return value is the mutability the property ends with, not whether the call succeeded in
    // changing it. A read-only definition forces false whatever is asked.
    EXPECT_FALSE(property.SetMutable(false));
    EXPECT_TRUE(property.SetMutable(true));
    property.definition.readOnly = 1;
    EXPECT_FALSE(property.SetMutable(true));
    EXPECT_FALSE(property.IsMutable());
}

TEST_F(DURVPropertyTest, TypedAccessIsHandedToTheOwner) {
    // A null text reaches the owner as an empty text, shown as "[]" in the log. Set(-3) is logged
    // as Set(long), so int values travel as long.
    property.Set(static_cast<char const*>(nullptr));
    property.Set("on");
    property.Set(-3);
    property.Set(7L);
    property.Set(DURVEnumStruct("a|b", 1));
    property.Set(DURVStackedString<40>("x|y"), 1);
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"Set(text) []", "Set(text) [on]", "Set(long) -3",
                                        "Set(long) 7", "Set(enum) 2|1|a|b", "Set(list) x|y 1"}));

    // Get(int&) reads through Get(long): (1<<32)+5 keeps only its low 32 bits and gives 5, while
    // -1 passes through as -1.
    owner.integer = (1L << 32) + 5;
    int narrow = 0;
    property.Get(narrow);
    EXPECT_EQ(narrow, 5);
    owner.integer = -1;
    property.Get(narrow);
    EXPECT_EQ(narrow, -1);

    owner.enumeration = DURVEnumStruct("p|q|r", 2);
    DURVArray<DURVStackedString<40>> texts;
    int selected = 0;
    // Get(texts, selected) reads through Get(enum), copying the 3 texts "p|q|r" and the selection
    // 2.
    property.Get(texts, selected);
    ASSERT_EQ(texts.count, 3);
    EXPECT_STREQ(texts[2].data, "r");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Get(long)", "Get(long)", "Get(enum)"}));
}

TEST_F(DURVPropertyTest, PropertyValueAsksTheOwnerOnlyWithAGetCallback) {
    property.value = DURVPropertyValue(1L);
    owner.integer = 42;
    // With no get callback the stored value, 1, is returned and the owner is never asked.
    EXPECT_EQ(property.PropertyValue().value.integerValue, 1);
    EXPECT_TRUE(TakeCalls().empty());
    property.SetGetCallback([](DURVProperty&, void*) {});
    // Once a get callback is set, the owner is asked by the stored value's type: a long gives 42,
    // and a text gives "42" through Get(text).
    EXPECT_EQ(property.PropertyValue().value.integerValue, 42);
    property.value = DURVPropertyValue("text");
    EXPECT_STREQ(property.PropertyValue().value.stringValue->data, "42");
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Get(long)", "Get(text)"}));
}

TEST_F(DURVPropertyTest, EnumerationSelectionViews) {
    property.value = DURVPropertyValue("a|b|c", 1);
    struct Case {
        int selected;
        long integer;
        char const* text;
        int count; // of the value texts after the read
    };
    // An in-range selection gives its index and text. A negative one keeps the integer but gives
    // an empty text and leaves the texts alone. A selection equal to the count grows the texts by
    // one empty entry. One past the count by more than MostAddedTexts gives an empty text and no
    // growth.
    Case const cases[] = {
        {1, 1, "b", 3},
        {-1, -1, "", 3},
        {INT_MIN, INT_MIN, "", 3},
        {3, 3, "", 4}, // at the count: the texts grow by one empty text
        // Far out (the bound past the count of 4 and beyond): an empty text at once, the texts
        // as they were.
        {4 + DURVPropertyImplementation::MostAddedTexts,
         4 + DURVPropertyImplementation::MostAddedTexts, "", 4},
        {1 << 30, 1 << 30, "", 4},
        {INT_MAX, INT_MAX, "", 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selected);
        property.value.value.enumValue->selected = c.selected;
        EXPECT_EQ(property.IntegerValue(), c.integer);
        EXPECT_STREQ(property.StringValue().data, c.text);
        EXPECT_EQ(property.EnumValues().values->count, c.count);
    }
    // Past the count: the texts grow up to the selection, and a write lands in the new slot.
    property.value.value.enumValue->selected = 5;
    property.StringValue() = "f";
    DURVArray<DURVStackedString<40>>& texts = *property.EnumValues().values;
    ASSERT_EQ(texts.count, 6);
    EXPECT_STREQ(texts[4].data, "");
    EXPECT_STREQ(texts[5].data, "f");
    // Six plus MostAddedTexts lies past the bound from the count of 6, so the read gives an empty
    // text and the texts stay at 6.
    property.value.value.enumValue->selected = 6 + DURVPropertyImplementation::MostAddedTexts;
    EXPECT_STREQ(property.StringValue().data, "");
    EXPECT_EQ(texts.count, 6);
    // Filled one selection at a time, the texts grow past the bound and keep every write.
    constexpr int Filled = 2 * DURVPropertyImplementation::MostAddedTexts + 10;
    for (int i = 6; i < Filled; ++i) {
        property.value.value.enumValue->selected = i;
        property.StringValue() = std::to_string(i).c_str();
    }
    ASSERT_EQ(texts.count, Filled);
    EXPECT_STREQ(texts[Filled - 1].data, std::to_string(Filled - 1).c_str());

    // A value that is not an enumeration reports no enum texts and an empty string.
    property.value = DURVPropertyValue(2.5);
    EXPECT_EQ(property.EnumValues().values->count, 0);
    EXPECT_STREQ(property.StringValue().data, "");
}

TEST_F(DURVPropertyTest, RenameReplacesTheModulePrefix) {
    // Only a leading name equal to oldName, up to the first dot, is replaced: "ca" leaves
    // "cam.level" alone. A null newName gives an empty prefix. A null oldName matches the empty
    // prefix of ".level". A name with no dot is never changed. ShortName stays "level" because
    // Rename leaves it untouched.
    RenameCase const cases[] = {
        {"cam.level", "cam", "front", "front.level"},
        {"cam.level", "ca", "front", "cam.level"},
        {"cam.level", "cam", nullptr, ".level"},
        {"cam.in.subsampling", "cam", "a", "a.in.subsampling"},
        {".level", nullptr, "cam", "cam.level"},
        {"cam", "cam", "front", "cam"},
    };
    for (RenameCase const& c : cases) {
        SCOPED_TRACE(c.fullName);
        property.fullName = c.fullName;
        property.Rename(c.oldName, c.newName);
        EXPECT_STREQ(property.Name().data, c.renamed);
        EXPECT_STREQ(property.ShortName().data, "level");
    }
}

// The engine calls properties through their virtual table.
TEST(DURVProperty, OperationsSitInTheirSlots) {
    using P = DURVProperty;
    using Text = DURVStackedString<40>;
    // Each entry pairs a name, the slot the engine expects and the slot the compiler gave.
    // Inserting or reordering a virtual in DURVProperty shifts later slots and fails here.
    ExpectSlots({
        {"IntegerValue", 0, SlotOf(&P::IntegerValue)},
        {"StringValue", 1, SlotOf(&P::StringValue)},
        {"BoolValue", 2, SlotOf(&P::BoolValue)},
        {"FloatValue", 3, SlotOf(&P::FloatValue)},
        {"EnumValues", 4, SlotOf(&P::EnumValues)},
        {"Name", 5, SlotOf(&P::Name)},
        {"ShortName", 6, SlotOf(&P::ShortName)},
        {"Unit", 7, SlotOf(&P::Unit)},
        {"Owner", 8, SlotOf(&P::Owner)},
        {"Type", 9, SlotOf(&P::Type)},
        {"SubType", 10, SlotOf(&P::SubType)},
        {"IsMutable", 11, SlotOf(&P::IsMutable)},
        {"SetMutable", 12, SlotOf(&P::SetMutable)},
        {"PropertyChanged", 13, SlotOf(&P::PropertyChanged)},
        {"AcknowledgePropertyChanged", 14, SlotOf(&P::AcknowledgePropertyChanged)},
        {"GetPropertyChangedEvent", 15, SlotOf(&P::GetPropertyChangedEvent)},
        {"PropertyChangedEvent", 16, SlotOf(&P::PropertyChangedEvent)},
        {"Set(bool)", 17, SlotOf(static_cast<void (P::*)(bool)>(&P::Set))},
        {"Set(long)", 18, SlotOf(static_cast<void (P::*)(long)>(&P::Set))},
        {"Set(int)", 19, SlotOf(static_cast<void (P::*)(int)>(&P::Set))},
        {"Set(double)", 20, SlotOf(static_cast<void (P::*)(double)>(&P::Set))},
        {"Set(char const*)", 21, SlotOf(static_cast<void (P::*)(char const*)>(&P::Set))},
        {"Set(text)", 22, SlotOf(static_cast<void (P::*)(Text const&)>(&P::Set))},
        {"Set(enum)", 23, SlotOf(static_cast<void (P::*)(DURVEnumStruct)>(&P::Set))},
        {"Set(list, selected)", 24, SlotOf(static_cast<void (P::*)(Text const&, int)>(&P::Set))},
        {"Get(bool&)", 25, SlotOf(static_cast<void (P::*)(bool&)>(&P::Get))},
        {"Get(long&)", 26, SlotOf(static_cast<void (P::*)(long&)>(&P::Get))},
        {"Get(int&)", 27, SlotOf(static_cast<void (P::*)(int&)>(&P::Get))},
        {"Get(double&)", 28, SlotOf(static_cast<void (P::*)(double&)>(&P::Get))},
        {"Get(text&)", 29, SlotOf(static_cast<void (P::*)(Text&)>(&P::Get))},
        {"Get(enum&)", 30, SlotOf(static_cast<void (P::*)(DURVEnumStruct&)>(&P::Get))},
        {"Get(texts&, selected&)", 31,
         SlotOf(static_cast<void (P::*)(DURVArray<Text>&, int&)>(&P::Get))},
        {"SetSetCallback", 32, SlotOf(&P::SetSetCallback)},
        {"SetGetCallback", 33, SlotOf(&P::SetGetCallback)},
        {"Lock", 34, SlotOf(&P::Lock)},
    });
}

} // namespace
