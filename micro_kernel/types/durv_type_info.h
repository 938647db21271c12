// Type codes of the data that travels on connections, and the type information records.
#pragma once

#include <cstdint>

#include "durv_layout.h"
#include "durv_string.h"

// One bit per kind of data, plus the vector flag and the two bits that switch off a filter's
// name and unit pattern checks.
namespace DURVType {
constexpr uint64_t Structure = 0x1;
constexpr uint64_t Integer32 = 0x2;
constexpr uint64_t Float64 = 0x4;
constexpr uint64_t TextAscii = 0x8;
constexpr uint64_t TextUTF8 = TextAscii;
constexpr uint64_t TextUnicode = 0x10;
constexpr uint64_t TextUTF16 = TextUnicode;
constexpr uint64_t IplImage = 0x20;
constexpr uint64_t DURVImage = 0x40;
constexpr uint64_t CANFrame = 0x80;
constexpr uint64_t Matrix = 0x100;
constexpr uint64_t RealObjects = 0x200;
constexpr uint64_t DrawingObjects = 0x400;
constexpr uint64_t Triangles3D = 0x800;
constexpr uint64_t Stream8 = 0x1000;
constexpr uint64_t UnsignedInteger8 = Stream8;
constexpr uint64_t Stream16 = 0x2000;
constexpr uint64_t UnsignedInteger16 = Stream16;
constexpr uint64_t Stream32 = 0x4000;
constexpr uint64_t UnsignedInteger32 = Stream32;
constexpr uint64_t Integer64 = 0x8000;
constexpr uint64_t Float32 = 0x10000;
constexpr uint64_t AudioSignal = 0x20000;
constexpr uint64_t DynamicStructure = 0x40000;
constexpr uint64_t CANFDFrame = 0x80000;
constexpr uint64_t Integer8 = 0x100000;
constexpr uint64_t Integer16 = 0x200000;
constexpr uint64_t UnsignedInteger64 = 0x400000;
constexpr uint64_t CustomType = 0x800000;
constexpr uint64_t CANUniFrame = 0x1000000;
constexpr uint64_t IgnoreUnitPattern = 0x0400000000000000;
constexpr uint64_t IgnoreNamePattern = 0x0800000000000000;
constexpr uint64_t Vector = 0x8000000000000000;
} // namespace DURVType

// The type of an output and of every element it writes: a type code with an optional name and
// unit. Definition tables initialise it as constant data (code only); copies are deep, and the
// record owns its two strings. Shared with the engine: the layout is fixed. Reentrant: an
// output's type changes only on the owning module's thread before it writes.
struct DURVTypeInfo {
    constexpr DURVTypeInfo(uint64_t typeCode = 0) noexcept
        : code(typeCode), name(nullptr), unit(nullptr) {}
    DURVTypeInfo(DURVTypeInfo const& other);
    // Copies the code; a text absent in the source becomes absent here, a present one is copied.
    DURVTypeInfo& operator=(DURVTypeInfo const& other);
    ~DURVTypeInfo();

    // Set the name or unit text, creating the string when absent; null gives an empty text.
    void SetName(char const* text);
    void SetUnit(char const* text);

    uint64_t code;
    DURVStackedString<40>* name;
    DURVStackedString<40>* unit;
};

DURV_ASSERT_SIZE(DURVTypeInfo, 24);
DURV_ASSERT_OFFSET(DURVTypeInfo, name, 8)
DURV_ASSERT_OFFSET(DURVTypeInfo, unit, 16)
