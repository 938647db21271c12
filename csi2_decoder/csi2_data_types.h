// What the decoder knows of each CSI-2 data type, as csi2_data_types.def lists it: packing,
// image geometry and the text of the data-format enumeration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "csi2_frame_format.h"

// One data type: a packed group of groupBytes bytes holds groupPixels pixels; the image has
// depth bits per channel (8 when limited) and channels channels in the colour model colour.
struct DURVcsi2DataType {
    uint8_t code;
    char const* text; // its value of the data-format enumeration
    uint32_t groupBytes;
    uint32_t groupPixels;
    int32_t depth;
    char const* colour; // "YUV", "BGR" or "GRAY"
    uint32_t channels;
};

namespace DURVcsi2DataTypes {

constexpr uint32_t ChannelsOf(std::string_view colour) {
    return colour == "GRAY" ? 1 : 3;
}

// Every data type, in the order of the data-format enumeration behind "AUTO".
inline constexpr DURVcsi2DataType kAll[] = {
#define DURV_CSI2_DATA_TYPE(name, code, text, groupBytes, groupPixels, sampleBits, depth, colour,  \
                            full, limited, synthName)                                              \
    {code, text, groupBytes, groupPixels, depth, colour, ChannelsOf(colour)},
#include "csi2_data_types.def"
};

inline constexpr size_t kCount = sizeof kAll / sizeof kAll[0];

// The position of code's data type in kAll; kCount for AUTO and for a code outside the list.
// Compile-time checks compare this index, not a pointer: a sanitizer build's pointer checks make
// a pointer comparison no constant expression.
constexpr size_t IndexOf(uint8_t code) {
    size_t index = 0;
    while (index < kCount && kAll[index].code != code)
        ++index;
    return index;
}

// The data type of code; null for AUTO and for a code outside the list.
constexpr DURVcsi2DataType const* Find(uint8_t code) {
    size_t const index = IndexOf(code);
    return index < kCount ? &kAll[index] : nullptr;
}

// The data-format enumeration: "AUTO", then the text of every data type, separated by '|'.
inline constexpr char kFormatListStorage[] = "|AUTO"
#define DURV_CSI2_DATA_TYPE(name, code, text, ...) "|" text
#include "csi2_data_types.def"
    ;
inline constexpr char const* kFormatList = kFormatListStorage + 1;

// Whether index selects a value of the enumeration: "AUTO" or a data type.
constexpr bool IsFormatIndex(long index) {
    return index >= 0 && index <= long{kCount};
}

// The data type of a selected index of the enumeration (IsFormatIndex(index)); AUTO for 0.
constexpr uint8_t AtFormatIndex(long index) {
    return index == 0 ? uint8_t{CSI2_DT_AUTO} : kAll[index - 1].code;
}

} // namespace DURVcsi2DataTypes
