// Reading diagram properties by full name, and the two small public records.
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "durv_engine_properties.h"
#include "durv_engine_records.h"
#include "durv_module.h"
#include "durv_property.h"
#include "durv_thrown_by.h"
#include "host_kernel.h"

namespace {

// Reads of a text go through the owner's get-callback, which answers "77"; with failGet set,
// the callbacks of the text and the enumeration throw ModuleError as a failing owner does.
struct OwnerAnswers {
    int textReads = 0;
    bool failGet = false;
};
OwnerAnswers answers;

void AnswerText(DURVProperty&, void* value) {
    ++answers.textReads;
    if (answers.failGet)
        throw -5;
    *static_cast<DURVStackedString<40>*>(value) = "77";
}

void AnswerChoice(DURVProperty&, void* value) {
    if (answers.failGet)
        throw -5;
    *static_cast<long*>(value) = 2;
}

class EnginePropertiesTest : public testing::Test {
protected:
    EnginePropertiesTest() {
        host.SetEcho(false);
        host.Install();
        // Each test starts from zero text reads and working callbacks, since answers is a global
        // shared by every test of the fixture.
        answers = OwnerAnswers();
        owner.reset(new DURVModule("cam", false, false));
        // The tests reach these as "cam.text", "cam.choice" and "cam.number". Only the text and
        // the enumeration get a get-callback, so "cam.number" is read from its stored value alone.
        owner->NewProperty(textDefinition, nullptr)->SetGetCallback(AnswerText);
        owner->NewProperty(choiceDefinition, nullptr)->SetGetCallback(AnswerChoice);
        owner->NewProperty(numberDefinition, nullptr);
    }

    // Only the name and the initial value vary between the three definitions; the other fields are
    // the same for each.
    static DURVPropertyDefinition Definition(char const* name, DURVPropertyValue* value) {
        return DURVPropertyDefinition{name, value, nullptr, 0, 1, 0, 0, 0};
    }

    HostKernel host;
    DURVPropertyDefinition textDefinition = Definition("text", new DURVPropertyValue("a text"));
    DURVPropertyDefinition choiceDefinition =
        Definition("choice", new DURVPropertyValue("p|q|r", 0));
    DURVPropertyDefinition numberDefinition = Definition("number", new DURVPropertyValue(5L));
    std::unique_ptr<DURVModule> owner;
};

TEST_F(EnginePropertiesTest, StringReadGoesThroughTheOwnerForStringsAndEnumerations) {
    bool found = false;
    // The text comes from AnswerText, not from the stored "a text".
    EXPECT_STREQ(DURV::GetStringProperty("cam.text", &found).data, "77");
    EXPECT_TRUE(found);
    found = false;
    // "p" is the choice at the stored index 0, not the index 2 that AnswerChoice gives. A text
    // read of an enumeration does not ask the owner's callback.
    EXPECT_STREQ(DURV::GetStringProperty("cam.choice", &found).data, "p");
    EXPECT_TRUE(found);
    // Two reads have run so far, but only the one of "cam.text" reached AnswerText.
    EXPECT_EQ(answers.textReads, 1);
    EXPECT_STREQ(DURV::GetStringProperty("cam.text", nullptr).data, "77");

    // The enumeration read does use AnswerChoice, so selected is 2, and Count is the three choices
    // of "p|q|r".
    DURVEnumStruct values = DURV::GetEnumsProperty("cam.choice", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(values.selected, 2);
    EXPECT_EQ(values.Count(), 3);
    // A depth of 0 shows that each lookup released the symbol lock, with or without a found flag.
    EXPECT_EQ(host.SymbolLockDepth(), 0);
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(EnginePropertiesTest, FailuresWithAFoundFlagAreQuietAndEmpty) {
    answers.failGet = true;
    // A property whose owner is gone cannot be read through it.
    DURVPropertyImplementation orphan;
    orphan.value = DURVPropertyValue("a text");
    ASSERT_TRUE(host.AddSymbol("orphan.p", nullptr, &orphan));
    char const* const names[] = {"cam.absent", "cam.number", "cam.text", "cam.choice", "orphan.p"};
    for (char const* name : names) {
        SCOPED_TRACE(name);
        // The flag starts true, so the check below proves that the call cleared it.
        bool found = true;
        // A text read of an enumeration does not ask the owner's callback.
        bool const answered = std::string(name) == "cam.choice";
        EXPECT_STREQ(DURV::GetStringProperty(name, &found).data, answered ? "p" : "");
        EXPECT_EQ(found, answered);
        found = true;
        DURVEnumStruct values = DURV::GetEnumsProperty(name, &found);
        // Every name fails here: an absent symbol, a number, a text that is not an enumeration, a
        // choice whose callback throws, and an orphan.
        EXPECT_FALSE(found);
        EXPECT_EQ(values.selected, -1);
        EXPECT_EQ(values.Count(), 0);
        EXPECT_EQ(host.SymbolLockDepth(), 0);
    }
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(EnginePropertiesTest, FailuresWithoutAFoundFlagReportAndThrowModuleError) {
    struct Case {
        char const* name;
        bool enumeration;
        // With a null report, the callback's -5 passes through unchanged and nothing is written.
        char const* report; // null: the owner's own exception, no report here
    };
    Case const cases[] = {
        {"cam.absent", false, "Can't get value of property cam.absent. The symbol is undefined."},
        {"cam.number", false,
         "Can't get string value of property cam.number. It is not a string or an enum."},
        {"cam.absent", true, "Can't get value of property cam.absent. The symbol is undefined."},
        {"cam.text", true, "Can't get string value of property cam.text. It is not an enum."},
        {"cam.text", false, nullptr},
        {"cam.choice", true, nullptr},
    };
    answers.failGet = true;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.enumeration ? " enum" : " string"));
        // Clearing before each case means the size check sees only that case's report.
        host.ClearReports();
        int const thrown = ThrownBy([&] {
            if (c.enumeration)
                DURV::GetEnumsProperty(c.name, nullptr);
            else
                DURV::GetStringProperty(c.name, nullptr);
        });
        // Both kinds of failure end in the same thrown value, whether it was reported here or came
        // from the owner.
        EXPECT_EQ(thrown, -5);
        EXPECT_EQ(host.SymbolLockDepth(), 0);
        auto reports = host.Reports();
        if (!c.report) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, c.report);
        EXPECT_EQ(reports[0].severity, 2);
        EXPECT_EQ(reports[0].level, 1);
        EXPECT_TRUE(reports[0].internal);
    }
}

TEST(DURVTimestampIndexed, SortsByTimestampOnly) {
    // The records hold pairs {index, timestamp}, and two of them share timestamp 10.
    DURVTimestampIndexed records[] = {{1, 30}, {2, 10}, {3, 20}, {4, 10}};
    std::qsort(records, 4, sizeof records[0], DURVTimestampIndexed::CompareDURVTimestampIndexed);
    // qsort is not stable, so the two records with timestamp 10 may come in either order, and only
    // the timestamps are checked.
    EXPECT_EQ(records[0].timestamp, 10);
    EXPECT_EQ(records[2].timestamp, 20);
    EXPECT_EQ(records[3].timestamp, 30);
    // Equal timestamps (10, 10) compare as 0, and the index is ignored.
    EXPECT_EQ(DURVTimestampIndexed::CompareDURVTimestampIndexed(&records[0], &records[1]), 0);
    // The first argument is larger here (30 against 20), so the answer is 1.
    EXPECT_EQ(DURVTimestampIndexed::CompareDURVTimestampIndexed(&records[3], &records[2]), 1);
    EXPECT_EQ(DURVTimestampIndexed::CompareDURVTimestampIndexed(&records[2], &records[3]), -1);
}

} // namespace
