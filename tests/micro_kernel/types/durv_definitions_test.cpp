// Definition records: the output definition's deep copy and what definitions own.
#include <gtest/gtest.h>

#include "durv_definitions.h"

namespace {

// The target starts with other values and its own unit, so the assignment is seen to replace
// everything: it must take source's name, sizes and shareable flag, hold its own copy of the type
// name (same text, another pointer) and end with no unit, as source has none.
TEST(DURVDefinitions, OutputAssignmentCopiesTheTypeDeeply) {
    DURVOutputDefinition source{"out", 0, DURVTypeInfo(0x20), 1, 8, 2, 1};
    source.type.SetName("image");
    DURVOutputDefinition target{"old", 0, DURVTypeInfo(0x2), 4, 16, 1, 0};
    target.type.SetUnit("m");
    target = source;
    EXPECT_STREQ(target.name, "out");
    EXPECT_EQ(target.type.code, 0x20u);
    ASSERT_NE(target.type.name, nullptr);
    EXPECT_NE(target.type.name, source.type.name);
    EXPECT_STREQ(target.type.name->data, "image");
    EXPECT_EQ(target.type.unit, nullptr);
    EXPECT_EQ(target.fifoSize, 8);
    EXPECT_EQ(target.outputSubsampling, 2);
    EXPECT_EQ(target.shareable, 1);

    // Copy construction must also give the copy a type name of its own.
    DURVOutputDefinition const copy(source);
    EXPECT_NE(copy.type.name, source.type.name);
}

TEST(DURVDefinitions, DefinitionsFreeWhatTheyOwn) {
    // Run under AddressSanitizer: a leak or a double free fails the test.
    {
        // CopyWithoutDefault copies the name and the locked enumeration flag but leaves
        // defaultValue null, so only the original owns and frees the value it was built with.
        DURVPropertyDefinition const property{
            "mode", new DURVPropertyValue("a|b|c", 1), nullptr, 0, 1, 0, 1, 0};
        DURVPropertyDefinition copy{};
        copy.CopyWithoutDefault(property);
        EXPECT_STREQ(copy.name, "mode");
        EXPECT_EQ(copy.defaultValue, nullptr);
        EXPECT_EQ(copy.enumValuesLocked, 1);
    }
    // Both action definitions are destroyed at the end of the test, one with no callbacks to free
    // and one owning its callback record.
    DURVActionDefinition const withoutCallbacks{"noop", nullptr, false};
    DURVActionDefinition const withCallbacks{"run", new DURVActionFunction{nullptr, nullptr}, true};
}

} // namespace
