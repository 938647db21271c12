// Type filters: which type codes, names and units an input accepts, and the predefined filters.
#pragma once

#include <cstdint>

#include "durv_layout.h"
#include "durv_type_info.h"

class DURVRegExp;

// Objects defined with this are initialised as constant data, before any static initialiser
// runs, so that definition tables built by other static initialisers can point at them.
#if defined(__clang__)
#define DURV_CONSTINIT [[clang::require_constant_initialization]]
#else
#define DURV_CONSTINIT __constinit
#endif

// Decides whether a type is acceptable: ((code ^ mustValue) & mustMask) == 0, (code & anyMask)
// != 0, and optional name and unit regular-expression patterns (bits 59 and 58 of a code switch
// the pattern checks off). Patterns are compiled on first use; a filter with patterns may be
// tested from any thread (one lock serialises compiling and matching), a filter without
// patterns takes no lock and writes nothing. A filter's destruction waits for a match under
// way; a model's static filter tested after it (a late thread while the process ends) refuses
// every type its patterns would check. Thread-safe.
class DURVTypeFilterBase {
public:
    constexpr DURVTypeFilterBase(uint64_t mustMaskBits, uint64_t mustValueBits,
                                 uint64_t anyMaskBits, char const* namePatternText = nullptr,
                                 char const* unitPatternText = nullptr) noexcept
        : mustMask(mustMaskBits), mustValue(mustValueBits), anyMask(anyMaskBits),
          namePattern(namePatternText), unitPattern(unitPatternText), compiledName(nullptr),
          compiledUnit(nullptr) {}
    // A copy shares the pattern texts but never the compiled expressions.
    DURVTypeFilterBase(DURVTypeFilterBase const& other) noexcept;
    DURVTypeFilterBase& operator=(DURVTypeFilterBase const& other);
    ~DURVTypeFilterBase();

    bool Match(DURVTypeInfo const& type) const;
    // Equal masks, and per pattern: both absent or both present with equal text.
    bool operator==(DURVTypeFilterBase const& other) const;

    uint64_t mustMask;
    uint64_t mustValue;
    uint64_t anyMask;
    char const* namePattern;
    char const* unitPattern;
    mutable DURVRegExp* compiledName;
    mutable DURVRegExp* compiledUnit;
};

namespace DURV {

// The filter test as a free function. Thread-safe.
bool TypeFilter(DURVTypeInfo const& type, DURVTypeFilterBase const& filter);

extern DURVTypeFilterBase FilterAny;
extern DURVTypeFilterBase FilterAudioSignals;
extern DURVTypeFilterBase FilterAudioSignal;
extern DURVTypeFilterBase FilterStream32;
extern DURVTypeFilterBase FilterStream16;
extern DURVTypeFilterBase FilterStream8;
extern DURVTypeFilterBase FilterTriangles3D;
extern DURVTypeFilterBase FilterDrawingObjects;
extern DURVTypeFilterBase FilterRealObjects;
extern DURVTypeFilterBase FilterMatrix;
extern DURVTypeFilterBase FilterAnyCANFrame;
extern DURVTypeFilterBase FilterCANUniFrame;
extern DURVTypeFilterBase FilterCANFDFrame;
extern DURVTypeFilterBase FilterCANFrame;
extern DURVTypeFilterBase FilterDURVImage;
extern DURVTypeFilterBase FilterIplImage;
extern DURVTypeFilterBase FilterImage;
extern DURVTypeFilterBase FilterTextUTF16;
extern DURVTypeFilterBase FilterTextUnicode;
extern DURVTypeFilterBase FilterTextUTF8;
extern DURVTypeFilterBase FilterTextAscii;
extern DURVTypeFilterBase FilterCustomType;
extern DURVTypeFilterBase FilterOneNumber;
extern DURVTypeFilterBase FilterOneFloat32;
extern DURVTypeFilterBase FilterOneDouble;
extern DURVTypeFilterBase FilterOneFloat64;
extern DURVTypeFilterBase FilterOneUnsignedInteger64;
extern DURVTypeFilterBase FilterOneUnsignedInteger32;
extern DURVTypeFilterBase FilterOneUnsignedInteger16;
extern DURVTypeFilterBase FilterOneUnsignedInteger8;
extern DURVTypeFilterBase FilterOneInteger64;
extern DURVTypeFilterBase FilterOneInteger32;
extern DURVTypeFilterBase FilterOneInteger16;
extern DURVTypeFilterBase FilterOneInteger8;
extern DURVTypeFilterBase FilterUnsignedNumbers;
extern DURVTypeFilterBase FilterSignedNumbers;
extern DURVTypeFilterBase FilterUnsignedIntegers;
extern DURVTypeFilterBase FilterSignedIntegers;
extern DURVTypeFilterBase FilterNumbers;
extern DURVTypeFilterBase FilterFloats32;
extern DURVTypeFilterBase FilterDoubles;
extern DURVTypeFilterBase FilterFloats64;
extern DURVTypeFilterBase FilterUnsignedIntegers64;
extern DURVTypeFilterBase FilterUnsignedIntegers32;
extern DURVTypeFilterBase FilterUnsignedIntegers16;
extern DURVTypeFilterBase FilterUnsignedIntegers8;
extern DURVTypeFilterBase FilterIntegers64;
extern DURVTypeFilterBase FilterIntegers32;
extern DURVTypeFilterBase FilterIntegers16;
extern DURVTypeFilterBase FilterIntegers8;
extern DURVTypeFilterBase FilterAnyIntegers;
extern DURVTypeFilterBase FilterAnyFloats;
extern DURVTypeFilterBase FilterNumber;
extern DURVTypeFilterBase FilterFloat32;
extern DURVTypeFilterBase FilterDouble;
extern DURVTypeFilterBase FilterFloat64;
extern DURVTypeFilterBase FilterUnsignedInteger64;
extern DURVTypeFilterBase FilterUnsignedInteger32;
extern DURVTypeFilterBase FilterUnsignedInteger16;
extern DURVTypeFilterBase FilterUnsignedInteger8;
extern DURVTypeFilterBase FilterInteger64;
extern DURVTypeFilterBase FilterInteger32;
extern DURVTypeFilterBase FilterInteger16;
extern DURVTypeFilterBase FilterInteger8;
extern DURVTypeFilterBase FilterDynamicStructure;
extern DURVTypeFilterBase FilterStructure;
extern DURVTypeFilterBase FilterOneFloat;
extern DURVTypeFilterBase FilterOneInteger;
extern DURVTypeFilterBase FilterFloats;
extern DURVTypeFilterBase FilterIntegers;
extern DURVTypeFilterBase FilterFloat;
extern DURVTypeFilterBase FilterInteger;

} // namespace DURV

DURV_ASSERT_SIZE(DURVTypeFilterBase, 56);
DURV_ASSERT_OFFSET(DURVTypeFilterBase, anyMask, 16)
DURV_ASSERT_OFFSET(DURVTypeFilterBase, namePattern, 24)
DURV_ASSERT_OFFSET(DURVTypeFilterBase, compiledName, 40)
