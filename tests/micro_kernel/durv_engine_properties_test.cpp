// Reading diagram properties by full name, and the two small public records.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_engine_properties.h"
#include "durv_engine_records.h"
#include "durv_property.h"
#include "host_kernel.h"
#include "owner_double.h"

namespace {

class EnginePropertiesTest : public testing::Test {
protected:
    // An ASSERT inside Add only returns from Add, so SetUp goes on to register the next property
    // even if one registration fails.
    void SetUp() override {
        host.SetEcho(false);
        host.Install();
        // Reads go through the owner double. The string read of cam.text gives the owner's integer
        // 77, not the stored "a text". The enumeration read gives the owner's "p|q|r" with 2
        // selected.
        owner.integer = 77;
        owner.enumeration = DURVEnumStruct("p|q|r", 2);
        Add(text, "cam.text", DURVPropertyValue("a text"));
        Add(choice, "cam.choice", DURVPropertyValue("p|q|r", 2));
        Add(number, "cam.number", DURVPropertyValue(5L));
    }
    void Add(DURVPropertyImplementation& property, char const* name,
             DURVPropertyValue const& value) {
        property.owner = owner.AsModule();
        property.fullName = name;
        property.value = value;
        ASSERT_TRUE(host.AddSymbol(name, owner.AsModule(), &property));
    }
    // The thrown int, 0 when nothing was thrown.
    template <typename Read> int Thrown(Read read) {
        try {
            read();
        } catch (int value) {
            return value;
        }
        return 0;
    }

    HostKernel host;
    OwnerDouble owner;
    DURVPropertyImplementation text, choice, number;
};

TEST_F(EnginePropertiesTest, StringReadGoesThroughTheOwnerForStringsAndEnumerations) {
    bool found = false;
    EXPECT_STREQ(DURV::GetStringProperty("cam.text", &found).data, "77");
    EXPECT_TRUE(found);
    found = false;
    DURV::GetStringProperty("cam.choice", &found);
    EXPECT_TRUE(found);
    // Both string reads, of the text and of the enumeration, reach the owner as its text getter.
    // The enumeration's string form therefore also comes from the owner.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"Get(text)", "Get(text)"}));
    // A null found pointer changes nothing when the read succeeds.
    EXPECT_STREQ(DURV::GetStringProperty("cam.text", nullptr).data, "77");

    DURVEnumStruct values = DURV::GetEnumsProperty("cam.choice", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(values.selected, 2);
    EXPECT_EQ(values.Count(), 3);
    // Each successful read leaves the symbol lock fully released and reports nothing.
    EXPECT_EQ(host.SymbolLockDepth(), 0);
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(EnginePropertiesTest, FailuresWithAFoundFlagAreQuietAndEmpty) {
    // failGet makes the owner's getter fail, so cam.text and cam.choice fail inside the owner.
    // cam.absent is not registered at all. cam.number holds a long, which neither read accepts.
    owner.failGet = true;
    // A property whose owner is gone cannot be read through it.
    DURVPropertyImplementation orphan;
    orphan.value = DURVPropertyValue("a text");
    ASSERT_TRUE(host.AddSymbol("orphan.p", nullptr, &orphan));
    char const* const names[] = {"cam.absent", "cam.number", "cam.text", "cam.choice", "orphan.p"};
    for (char const* name : names) {
        SCOPED_TRACE(name);
        // found starts as true so the test can see the failed read clear it.
        bool found = true;
        EXPECT_EQ(DURV::GetStringProperty(name, &found).length, 0);
        EXPECT_FALSE(found);
        found = true;
        DURVEnumStruct values = DURV::GetEnumsProperty(name, &found);
        EXPECT_FALSE(found);
        // The empty enumeration result has selected -1 and no values.
        EXPECT_EQ(values.selected, -1);
        EXPECT_EQ(values.Count(), 0);
        EXPECT_EQ(host.SymbolLockDepth(), 0);
    }
    EXPECT_TRUE(host.Reports().empty());
}

// Without a found flag every failure throws -5. Failures detected by the read itself report once
// at severity 2, level 1, with the internal flag set. Failures inside the owner pass on without a
// report.
TEST_F(EnginePropertiesTest, FailuresWithoutAFoundFlagReportAndThrowModuleError) {
    struct Case {
        char const* name;
        bool enumeration;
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
    owner.failGet = true;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.enumeration ? " enum" : " string"));
        // Cleared on each case, so the size check below counts only this case's reports.
        host.ClearReports();
        int const thrown = Thrown([&] {
            if (c.enumeration)
                DURV::GetEnumsProperty(c.name, nullptr);
            else
                DURV::GetStringProperty(c.name, nullptr);
        });
        EXPECT_EQ(thrown, -5);
        // The symbol lock is released on the throwing paths too.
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

// Only the timestamp (the second field) is compared. qsort is not stable, so the two records with
// timestamp 10 may end up in either order. That is why index 1 is not checked and records 0 and 1
// must compare equal.
TEST(DURVTimestampIndexed, SortsByTimestampOnly) {
    DURVTimestampIndexed records[] = {{1, 30}, {2, 10}, {3, 20}, {4, 10}};
    std::qsort(records, 4, sizeof records[0], DURVTimestampIndexed::CompareDURVTimestampIndexed);
    EXPECT_EQ(records[0].timestamp, 10);
    EXPECT_EQ(records[2].timestamp, 20);
    EXPECT_EQ(records[3].timestamp, 30);
    EXPECT_EQ(DURVTimestampIndexed::CompareDURVTimestampIndexed(&records[0], &records[1]), 0);
    // The comparator returns exactly 1 or -1 for unequal timestamps, not just any positive or
    // negative value.
    EXPECT_EQ(DURVTimestampIndexed::CompareDURVTimestampIndexed(&records[3], &records[2]), 1);
    EXPECT_EQ(DURVTimestampIndexed::CompareDURVTimestampIndexed(&records[2], &records[3]), -1);
}

} // namespace
