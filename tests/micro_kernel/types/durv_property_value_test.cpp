// Property values and enumerations: text form, reports on malformed texts, deep copies.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_property_value.h"
#include "host_reports.h"

namespace {

// Copies each stored value by its data and length, in order, so empty entries come back as empty
// strings. It reads e.values->count, so e.values must not be null.
std::vector<std::string> Values(DURVEnumStruct const& e) {
    std::vector<std::string> texts;
    for (int i = 0; i < e.values->count; ++i) {
        texts.emplace_back((*e.values)[i].data, (*e.values)[i].length);
    }
    return texts;
}

// Reports for ill-formed text end with the received text followed by ].
char const kIllFormedPrefix[] = "DURVEnumStruct::FromString: Ill-formed enum string "
                                "[expected:nbVal|selected|val0|val1|val2...] [received:";
char const kSelectionReport[] =
    "DURVEnumStruct::FromString: Selected value incompatible with enum values for property. "
    "Selected property is set to 0.";
char const kMismatchReport[] = "DURVEnumStruct::FromString: Declared size of enum struct does "
                               "not match the number of given elements.";

using DURVEnumStructTest = HostReportsTest;

TEST_F(DURVEnumStructTest, FromStringOnThreeValuesAtSelectionOne) {
    struct Case {
        char const* text;
        bool selectionOnly;
        std::vector<std::string> values;
        int selected;
        std::vector<std::string> reports;
    };
    std::vector<std::string> const abc = {"a", "b", "c"};
    // Each text is nbVal|selected|val.... A selection outside the new values keeps them, sets 0
    // and reports, while -1 is taken silently. A trailing separator yields one value more than
    // declared, which empties the list and sets -1. With selectionOnly the count is ignored and
    // only the selection is applied to a|b|c: -2 is kept, but 3 is refused. Non-numbers, a missing
    // selection, a space before a separator, or numbers beyond int range leave the element
    // untouched; leading spaces are accepted.
    Case const cases[] = {
        {"3|2|x|y|z", false, {"x", "y", "z"}, 2, {}},
        {"2|5|x|y", false, {"x", "y"}, 0, {kSelectionReport}},
        {"2|1|x|y|", false, {}, -1, {kMismatchReport}},
        {"0|0", false, {}, -1, {}},
        {"2|-1|x|y", false, {"x", "y"}, -1, {}},
        {"7|1", true, abc, 1, {}},
        {"7|-2", true, abc, -2, {}},
        {"7|3", true, abc, 0, {kSelectionReport}},
        {"abc", false, abc, 1, {std::string(kIllFormedPrefix) + "abc]"}},
        {"3", false, abc, 1, {std::string(kIllFormedPrefix) + "3]"}},
        {"3 |1|a|b|c", false, abc, 1, {std::string(kIllFormedPrefix) + "3 |1|a|b|c]"}},
        {" 3| 0|p|q|r", false, {"p", "q", "r"}, 0, {}},
        {"99999999999|0|a", false, abc, 1, {std::string(kIllFormedPrefix) + "99999999999|0|a]"}},
        {"1|-99999999999|a", false, abc, 1, {std::string(kIllFormedPrefix) + "1|-99999999999|a]"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh a|b|c selected at 1 for each case. The reports taken next are discarded, so only
        // those of FromString are compared.
        DURVEnumStruct e("a|b|c", 1);
        TakeReports();
        e.FromString(DURVStackedString<40>(c.text), c.selectionOnly);
        EXPECT_EQ(Values(e), c.values);
        EXPECT_EQ(e.selected, c.selected);
        EXPECT_EQ(TakeReports(), c.reports);
    }
}

TEST_F(DURVEnumStructTest, ListConstructorSplitsAndChecksTheSelection) {
    struct Case {
        char const* list;
        int selected;
        std::vector<std::string> values;
        int expectedSelection;
        bool reported;
    };
    // A trailing separator keeps an empty last value, and an empty or null list gives no values
    // and selection -1 whatever was asked. An out-of-range selection becomes 0 with a report that
    // has no FromString prefix and no final period. Here this includes -1, unlike in FromString.
    Case const cases[] = {
        {"a|b|", 2, {"a", "b", ""}, 2, false},
        {"", 0, {}, -1, false},
        {nullptr, 0, {}, -1, false},
        {"low|medium|high", 3, {"low", "medium", "high"}, 0, true},
        {"low|medium|high", -1, {"low", "medium", "high"}, 0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "(null)");
        DURVEnumStruct const e(c.list, c.selected);
        EXPECT_EQ(Values(e), c.values);
        EXPECT_EQ(e.selected, c.expectedSelection);
        std::vector<std::string> const expected =
            c.reported ? std::vector<std::string>{"Selected value incompatible with enum values "
                                                  "for property. Selected property is set to 0"}
                       : std::vector<std::string>{};
        EXPECT_EQ(TakeReports(), expected);
    }
}

TEST_F(DURVEnumStructTest, ToStringAndSelect) {
    DURVEnumStruct e("low|medium|high", 1);
    // ToString writes count, selection and values joined by |; with no values the selection reads
    // -1.
    EXPECT_STREQ(e.ToString().data, "3|1|low|medium|high");
    EXPECT_STREQ(DURVEnumStruct("", 0).ToString().data, "0|-1");

    DURVEnumStruct withEmpty("a||b", 0);
    // Select matches by text, empty text included; on no match it sets -1 and returns false.
    EXPECT_TRUE(withEmpty.Select(DURVStackedString<40>("")));
    EXPECT_EQ(withEmpty.selected, 1);
    EXPECT_FALSE(withEmpty.Select(DURVStackedString<40>("c")));
    EXPECT_EQ(withEmpty.selected, -1);

    EXPECT_TRUE(DURVEnumStruct::IsEnumString(DURVStackedString<40>("2|0|x|y")));
    EXPECT_FALSE(DURVEnumStruct::IsEnumString(DURVStackedString<40>("3 apples")));
    // A count beyond the 32-bit range makes the text no enum string.
    EXPECT_FALSE(DURVEnumStruct::IsEnumString(DURVStackedString<40>("4294967296|0")));
}

TEST_F(DURVEnumStructTest, CopyIsDeepAndSafeOnItself) {
    DURVEnumStruct source("a|b", 1);
    DURVEnumStruct target("x|y|z", 2);
    // After Copy, target has its own list, so appending to source changes nothing in it. Copy onto
    // itself and self-assignment leave the values intact.
    target.Copy(source);
    source.values->Append(DURVStackedString<40>("c"));
    EXPECT_EQ(Values(target), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(target.selected, 1);
    target.Copy(target);
    DURVEnumStruct const& alias = target;
    target = alias;
    EXPECT_EQ(Values(target), (std::vector<std::string>{"a", "b"}));
}

using DURVPropertyValueTest = HostReportsTest;

TEST_F(DURVPropertyValueTest, TextConstructorChoosesStringOrEnumeration) {
    // Text that reads as an enum string gives PropertyEnum with the parsed values and selection;
    // any other text, null included, gives PropertyString.
    DURVPropertyValue const enumeration("3|1|a|b|c");
    ASSERT_EQ(enumeration.type, PropertyEnum);
    EXPECT_EQ(Values(*enumeration.value.enumValue), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(enumeration.value.enumValue->selected, 1);

    DURVPropertyValue const text("3 apples");
    ASSERT_EQ(text.type, PropertyString);
    EXPECT_STREQ(text.value.stringValue->data, "3 apples");

    DURVPropertyValue const empty(static_cast<char const*>(nullptr));
    ASSERT_EQ(empty.type, PropertyString);
    EXPECT_EQ(empty.value.stringValue->length, 0);

    // A null list with selection 3 yields an enumeration with no values and selection 0, and
    // raises no report.
    DURVPropertyValue const noList(nullptr, 3);
    ASSERT_EQ(noList.type, PropertyEnum);
    EXPECT_EQ(noList.value.enumValue->values->count, 0);
    EXPECT_EQ(noList.value.enumValue->selected, 0);
    EXPECT_TRUE(TakeReports().empty());

    DURVPropertyValue const negative(-7);
    EXPECT_EQ(negative.value.integerValue, -7L);
}

TEST_F(DURVPropertyValueTest, CopyIsDeepAndSafeOnItself) {
    DURVPropertyValue value("2|0|on|off");
    value.Copy(value);
    ASSERT_EQ(value.type, PropertyEnum);
    EXPECT_EQ(Values(*value.value.enumValue), (std::vector<std::string>{"on", "off"}));

    // The copy holds its own enumeration and its own value list, not the source's pointers.
    DURVPropertyValue copy(value);
    EXPECT_NE(copy.value.enumValue, value.value.enumValue);
    EXPECT_NE(copy.value.enumValue->values, value.value.enumValue->values);

    DURVPropertyValue text("hello");
    copy = text; // frees the enumeration, copies the text
    ASSERT_EQ(copy.type, PropertyString);
    EXPECT_NE(copy.value.stringValue, text.value.stringValue);
    EXPECT_STREQ(copy.value.stringValue->data, "hello");

    // Assigning a temporary replaces the text with a float value and type.
    copy = DURVPropertyValue(2.5);
    EXPECT_EQ(copy.type, PropertyFloat);
    EXPECT_EQ(copy.value.floatValue, 2.5);
}

} // namespace
