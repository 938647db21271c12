// The decoder's model as the engine reads it: registration, tables, defaults, enumerations.
#include <gtest/gtest.h>
#include <string>

#include "durv_csi2ipl.h"
#include "durv_module_registry.h"
#include "durv_property_value.h"

namespace {

// Counts entries up to the first whose name is null, so every table passed in must end with such
// an entry; without it the loop reads past the array.
template <typename Entry> int CountEntries(Entry const* table) {
    int count = 0;
    while (table[count].name != nullptr)
        ++count;
    return count;
}

} // namespace

// Checks that the registry finds the model under its class name and kind, points at the static
// definition and has no factory of its own, and that the definition's fields and table sizes hold
// the values the engine reads.
TEST(Csi2iplDefinition, RegistersTheModelWithItsTables) {
    DURVModuleDefinition* registered =
        DURVModuleManagement::FindModule("DURVcsi2ipl", "DURVComponent", false);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->data, &DURVcsi2ipl::s_componentDefinition);
    EXPECT_EQ(registered->factory, nullptr);

    DURVComponentDefinition const& model = DURVcsi2ipl::s_componentDefinition;
    EXPECT_STREQ(model.modelName, "csi2ipl_cpu");
    EXPECT_STREQ(model.version, "1.1");
    EXPECT_EQ(model.factory, &DURVcsi2ipl::Instantiate);
    EXPECT_EQ(model.priority, 128);
    EXPECT_EQ(model.threadingModels, 1);
    EXPECT_TRUE(model.threaded);
    // Each count stops at the terminating null-name entry, so these counts exclude the terminator:
    // one input, one output, ten properties, no actions.
    EXPECT_EQ(CountEntries(model.inputs), 1);
    EXPECT_EQ(CountEntries(model.outputs), 1);
    EXPECT_EQ(CountEntries(model.properties), 10);
    EXPECT_EQ(CountEntries(model.actions), 0);

    DURVInputDefinition const& input = model.inputs[0];
    EXPECT_STREQ(input.name, "raw_image");
    EXPECT_EQ(input.readerType, 0);
    EXPECT_EQ(input.subsampling, 1);
    ASSERT_NE(input.typeFilter, nullptr);

    DURVOutputDefinition const& output = model.outputs[0];
    EXPECT_STREQ(output.name, "ipl_image");
    EXPECT_EQ(output.type.code, 0x20u);
    ASSERT_NE(output.type.name, nullptr);
    ASSERT_NE(output.type.unit, nullptr);
    EXPECT_STREQ(output.type.name->data, "");
    EXPECT_STREQ(output.type.unit->data, "");
    EXPECT_EQ(output.bufferSize, 0);
    EXPECT_EQ(output.fifoSize, 16);
    EXPECT_EQ(output.outputSubsampling, 1);
    EXPECT_EQ(output.shareable, 1);
    // The entry after the only output is the terminator, seen here by its null type name.
    EXPECT_EQ(model.outputs[1].type.name, nullptr);
}

// Compares the property table with the cases by position, so the cases must stay in the table's
// order; an inserted or reordered property fails at the first shifted index.
TEST(Csi2iplDefinition, PropertiesCarryTheirDefaults) {
    struct Case {
        char const* name;
        int kind;         // DURVPropertyType
        bool boolDefault; // bool properties
        int enumCount;    // enumerations
        int changeable;
    } const cases[] = {
        {"CSI2_Dataformat", PropertyEnum, false, 11, 0},
        {"overwrite_CSI2_Decoder", PropertyBool, false, 0, 0},
        {"overwrite_CSI2_Dataformat_as", PropertyEnum, false, 11, 0},
        {"limit_depth_to_8", PropertyBool, false, 0, 0},
        {"limit_depth_to_8_Bitshift", PropertyEnum, false, 13, 1},
        {"print_debug", PropertyBool, false, 0, 1},
        {"skip_first_frames", PropertyBool, true, 0, 0},
        {"benchmark_component", PropertyBool, false, 0, 0},
        {"decoding_implementation", PropertyEnum, false, 2, 0},
        {"enable_frame_size_check", PropertyBool, true, 0, 0},
    };
    DURVPropertyDefinition const* table = DURVcsi2ipl::propertiesDefinition;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.name);
        // The shared fields are expected to be the same for every property; only kind, default and
        // changeability differ between cases.
        DURVPropertyDefinition const& entry = table[i];
        EXPECT_STREQ(entry.name, c.name);
        EXPECT_EQ(entry.unit, nullptr);
        EXPECT_EQ(entry.mustBeSet, 0);
        EXPECT_EQ(entry.readOnly, 0);
        EXPECT_EQ(entry.enumValuesLocked, 1);
        EXPECT_EQ(entry.subType, 0);
        EXPECT_EQ(entry.changeableWhileRunning, c.changeable);
        ASSERT_NE(entry.defaultValue, nullptr);
        ASSERT_EQ(entry.defaultValue->type, c.kind);
        // A bool default is checked by value; an enumeration only by its length and by its first
        // entry being selected.
        if (c.kind == PropertyBool) {
            EXPECT_EQ(entry.defaultValue->value.boolValue, c.boolDefault);
        } else {
            DURVEnumStruct const& enumeration = *entry.defaultValue->value.enumValue;
            EXPECT_EQ(enumeration.Count(), c.enumCount);
            EXPECT_EQ(enumeration.selected, 0);
        }
    }
    // Spot-checks one name in each enumeration: the last data format (index 10 of 11) and the
    // second implementation.
    DURVEnumStruct const& formats = *table[0].defaultValue->value.enumValue;
    EXPECT_STREQ((*formats.values)[10].data, "0x1E_YUV422_8Bit_Y_U_swapped");
    DURVEnumStruct const& implementations = *table[8].defaultValue->value.enumValue;
    EXPECT_STREQ((*implementations.values)[1].data, "CPU_LEGACY");
}

// Saved diagrams keep the selected index of "CSI2_Dataformat": a data type added to the list
// goes at its end, so that every index saved before it still names the same data type. Adding one
// makes the list longer than this one, which stays as it is.
TEST(Csi2iplDefinition, DataFormatListOnlyGrowsAtItsEnd) {
    std::string const saved = "AUTO|0x1E_YUV422_8Bit|0x1F_YUV422_10Bit|0x24_RGB888|0x2a_RAW8|"
                              "0x2b_RAW10|0x2c_RAW12|0x2e_RAW16|0x2f_RAW20|0x27_RAW24|"
                              "0x1E_YUV422_8Bit_Y_U_swapped";
    DURVEnumStruct const& formats =
        *DURVcsi2ipl::propertiesDefinition[0].defaultValue->value.enumValue;
    // Joins the current names with '|' so the saved list can be compared as one string.
    std::string joined;
    for (int i = 0; i < formats.Count(); ++i)
        joined += (i == 0 ? "" : "|") + std::string((*formats.values)[i].data);
    EXPECT_EQ(joined.substr(0, saved.size()), saved);
    // The prefix check alone would pass if the last saved name were extended in place (say
    // "..._swapped2"), so the character after the prefix must be the end or a separator.
    EXPECT_TRUE(joined.size() == saved.size() || joined[saved.size()] == '|') << joined;
}

// Each index of the list maps to the data type at the same position in `expected`; the length of
// `expected` sets how many indexes are tried.
TEST(Csi2iplDefinition, DataFormatIndexesTranslateToDataTypes) {
    uint8_t const expected[] = {0x00, 0x1E, 0x1F, 0x24, 0x2A, 0x2B, 0x2C, 0x2E, 0x2F, 0x27, 0xFE};
    for (long index = 0; index < static_cast<long>(sizeof expected); ++index) {
        SCOPED_TRACE(index);
        // The result starts at 0xFF so that a successful call which wrote nothing would not match
        // the expected zero at index 0.
        uint8_t dataType = 0xFF;
        EXPECT_TRUE(DURVcsi2ipl::GetEnumCSI2Property(index, dataType));
        EXPECT_EQ(dataType, expected[index]);
    }
    // An index outside the list names no data type, and leaves the result alone.
    for (long index : {-1L, 11L, 12L, 1000L}) {
        uint8_t dataType = 0xAB;
        EXPECT_FALSE(DURVcsi2ipl::GetEnumCSI2Property(index, dataType)) << index;
        EXPECT_EQ(dataType, 0xAB);
    }
}

// The expected sizes follow (height - 1) * pitch + (width / 2) * groupBytes: for RAW12, 1079 *
// 2890 + 960 * 3 = 3121190; for 63x2, 100 + 31 * 4 = 224, the odd pixel dropped by the halving;
// height 0 gives 0.
TEST(Csi2iplPipelineInput, SpanRunsFromTheFirstPayloadToTheLastPixelGroup) {
    struct Case {
        int32_t width;
        int32_t height;
        uint16_t pitch;
        uint32_t groupBytes;
        uint64_t bytes;
    } const cases[] = {
        {1920, 1080, 2890, 3, 3121190}, // RAW12
        {1920, 1080, 3850, 4, 4157990}, // YUV422 8-bit
        {64, 1, 0, 3, 96},              // a single line
        {64, 0, 200, 3, 0},             // no line
        {63, 2, 100, 4, 224},           // an odd pixel is not read
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DURVcsi2ipl::PackedLinesBytes(c.width, c.height, c.pitch, c.groupBytes), c.bytes);
    }
}
