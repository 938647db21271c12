// Type filter test, pattern compilation and the 72 predefined filters.
#include "durv_type_filter.h"

#include <cstring>
#include <mutex>

#include "durv_regexp.h"

namespace {

// Serialises compiling and matching of pattern filters: a compiled expression keeps the
// results of its last match, so a match must not overlap another on the same expression.
// Constant-initialised, so it exists before any static initialiser can test a filter.
std::mutex patternLock;

// What a filter's destructor leaves in place of its compiled patterns. A model's filter is a
// static object: a thread may still test a type against it while the process runs its exit
// handlers, and it is then refused, never handed a freed pattern. Never dereferenced.
DURVRegExp* const ReleasedPattern = reinterpret_cast<DURVRegExp*>(&patternLock);

// Deletes a compiled pattern and marks it released. The caller holds patternLock.
void ReleasePattern(DURVRegExp*& compiled) {
    // Deleting a null pointer does nothing, and the sentinel is skipped. Releasing a field twice,
    // or releasing one that was never compiled, is therefore harmless.
    if (compiled != ReleasedPattern)
        delete compiled;
    compiled = ReleasedPattern;
}

// Compiles the pattern on first use and matches text against it; false when text is absent or
// the filter was destroyed. The caller holds patternLock.
bool MatchPattern(char const* pattern, DURVRegExp*& compiled, DURVStackedString<40> const* text) {
    // A destroyed filter holds the sentinel in both fields. Every later match that reaches a
    // pattern check fails here, before anything could be compiled again.
    if (compiled == ReleasedPattern) {
        return false;
    }
    // The expression is compiled lazily under patternLock, so threads testing a filter for the
    // first time build it only once per field. It is compiled even when the text turns out to be
    // absent.
    if (compiled == nullptr) {
        compiled = new DURVRegExp(pattern, 0);
    }
    // A type with no name or no unit fails a filter that has the matching pattern.
    if (text == nullptr) {
        return false;
    }
    return compiled->exec(text->data, text->length);
}

// Patterns compare by text, not by address. Two filters built from separate copies of the same
// text are equal, but a null pattern never equals a present one.
bool SamePattern(char const* a, char const* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return std::strcmp(a, b) == 0;
}

} // namespace

// The compiled expressions start null, so the copy compiles its own on its first match and two
// filters never delete the same DURVRegExp.
DURVTypeFilterBase::DURVTypeFilterBase(DURVTypeFilterBase const& other) noexcept
    : mustMask(other.mustMask), mustValue(other.mustValue), anyMask(other.anyMask),
      namePattern(other.namePattern), unitPattern(other.unitPattern), compiledName(nullptr),
      compiledUnit(nullptr) {}

DURVTypeFilterBase& DURVTypeFilterBase::operator=(DURVTypeFilterBase const& other) {
    // Without this check the filter would throw away its own compiled expressions and recompile
    // them on the next match.
    if (this == &other) {
        return *this;
    }
    // The old expressions belong to the old pattern texts. The next Match compiles fresh ones from
    // the texts copied below.
    delete compiledName;
    delete compiledUnit;
    compiledName = nullptr;
    compiledUnit = nullptr;
    mustMask = other.mustMask;
    mustValue = other.mustValue;
    anyMask = other.anyMask;
    namePattern = other.namePattern;
    unitPattern = other.unitPattern;
    return *this;
}

// Both fields are left holding ReleasedPattern rather than null, so a later Match refuses the type
// instead of compiling a new expression into a dead object.
DURVTypeFilterBase::~DURVTypeFilterBase() {
    // Under the lock of the matches: a match under way ends before its pattern goes.
    std::lock_guard<std::mutex> guard(patternLock);
    ReleasePattern(compiledName);
    ReleasePattern(compiledUnit);
}

bool DURVTypeFilterBase::Match(DURVTypeInfo const& type) const {
    uint64_t const code = type.code;
    // IgnoreNamePattern and IgnoreUnitPattern in the tested code switch the check off for that one
    // type. A filter without a pattern skips the check for every type.
    bool const checkName = (code & DURVType::IgnoreNamePattern) == 0 && namePattern != nullptr;
    bool const checkUnit = (code & DURVType::IgnoreUnitPattern) == 0 && unitPattern != nullptr;
    // The lock is taken only when a pattern check applies. Mask-only filters, such as every
    // predefined filter below, never touch it.
    if (checkName || checkUnit) {
        std::lock_guard<std::mutex> guard(patternLock);
        if (checkName && !MatchPattern(namePattern, compiledName, type.name)) {
            return false;
        }
        if (checkUnit && !MatchPattern(unitPattern, compiledUnit, type.unit)) {
            return false;
        }
    }
    // Example with FilterOneFloat32: code 0x10000 gives (0x10000 ^ 0x10000) & mustMask == 0 and
    // 0x10000 & 0xFFFFFFFF != 0, so it passes. The same code with the Vector bit,
    // 0x8000000000010000, keeps bit 63 after the xor and fails.
    return ((code ^ mustValue) & mustMask) == 0 && (code & anyMask) != 0;
}

bool DURVTypeFilterBase::operator==(DURVTypeFilterBase const& other) const {
    return mustMask == other.mustMask && anyMask == other.anyMask && mustValue == other.mustValue &&
           SamePattern(namePattern, other.namePattern) &&
           SamePattern(unitPattern, other.unitPattern);
}

// Gives the same result as filter.Match(type), with the same locking.
bool DURV::TypeFilter(DURVTypeInfo const& type, DURVTypeFilterBase const& filter) {
    return filter.Match(type);
}

namespace DURV {

// mustMask 0 requires nothing. anyMask 0xFFFFFFFF accepts any code with at least one of the low 32
// bits set, so code 0, or Vector alone, is rejected even here.
DURV_CONSTINIT DURVTypeFilterBase FilterAny(0, 0, 0xFFFFFFFF);
// 0x31000 is AudioSignal | Float32 | Stream8 from DURVType, and a code with any one of these bits
// passes.
DURV_CONSTINIT DURVTypeFilterBase FilterAudioSignals(0, 0, 0x31000);
DURV_CONSTINIT DURVTypeFilterBase FilterAudioSignal(0, 0, 0x20000);
DURV_CONSTINIT DURVTypeFilterBase FilterStream32(0, 0, 0x4000);
DURV_CONSTINIT DURVTypeFilterBase FilterStream16(0, 0, 0x2000);
DURV_CONSTINIT DURVTypeFilterBase FilterStream8(0, 0, 0x1000);
DURV_CONSTINIT DURVTypeFilterBase FilterTriangles3D(0, 0, 0x800);
DURV_CONSTINIT DURVTypeFilterBase FilterDrawingObjects(0, 0, 0x400);
DURV_CONSTINIT DURVTypeFilterBase FilterRealObjects(0, 0, 0x200);
DURV_CONSTINIT DURVTypeFilterBase FilterMatrix(0, 0, 0x100);
// 0x1080080 is CANUniFrame | CANFDFrame | CANFrame.
DURV_CONSTINIT DURVTypeFilterBase FilterAnyCANFrame(0, 0, 0x1080080);
DURV_CONSTINIT DURVTypeFilterBase FilterCANUniFrame(0, 0, 0x1000000);
DURV_CONSTINIT DURVTypeFilterBase FilterCANFDFrame(0, 0, 0x80000);
DURV_CONSTINIT DURVTypeFilterBase FilterCANFrame(0, 0, 0x80);
DURV_CONSTINIT DURVTypeFilterBase FilterDURVImage(0, 0, 0x40);
DURV_CONSTINIT DURVTypeFilterBase FilterIplImage(0, 0, 0x20);
// 0x60 is IplImage | DURVImage.
DURV_CONSTINIT DURVTypeFilterBase FilterImage(0, 0, 0x60);
// UTF16 and Unicode share one bit, as do UTF8 and Ascii, just as their DURVType aliases do, so
// each pair accepts the same codes.
DURV_CONSTINIT DURVTypeFilterBase FilterTextUTF16(0, 0, 0x10);
DURV_CONSTINIT DURVTypeFilterBase FilterTextUnicode(0, 0, 0x10);
DURV_CONSTINIT DURVTypeFilterBase FilterTextUTF8(0, 0, 0x8);
DURV_CONSTINIT DURVTypeFilterBase FilterTextAscii(0, 0, 0x8);
DURV_CONSTINIT DURVTypeFilterBase FilterCustomType(0, 0, 0x800000);
// Only bit 63 (Vector) must be clear, and anyMask 0x71F006 is the union of every integer and float
// bit. Any non-vector code with at least one number bit passes, whatever other bits it carries.
DURV_CONSTINIT DURVTypeFilterBase FilterOneNumber(0x8000000000000000, 0, 0x71F006);
// mustMask covers bit 63 and the low 32 bits, so Vector must be clear and the low word must equal
// mustValue exactly, while bits 32 to 62 are free. anyMask then only asks for a nonzero low word,
// which mustValue already ensures.
DURV_CONSTINIT DURVTypeFilterBase FilterOneFloat32(0x80000000FFFFFFFF, 0x10000, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneDouble(0x80000000FFFFFFFF, 0x4, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneFloat64(0x80000000FFFFFFFF, 0x4, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneUnsignedInteger64(0x80000000FFFFFFFF, 0x400000,
                                                             0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneUnsignedInteger32(0x80000000FFFFFFFF, 0x4000,
                                                             0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneUnsignedInteger16(0x80000000FFFFFFFF, 0x2000,
                                                             0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneUnsignedInteger8(0x80000000FFFFFFFF, 0x1000, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneInteger64(0x80000000FFFFFFFF, 0x8000, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneInteger32(0x80000000FFFFFFFF, 0x2, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneInteger16(0x80000000FFFFFFFF, 0x200000, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneInteger8(0x80000000FFFFFFFF, 0x100000, 0xFFFFFFFF);
// 0x407000 is UnsignedInteger64 | UnsignedInteger32 | UnsignedInteger16 | UnsignedInteger8. The
// last three are the Stream32, Stream16 and Stream8 bits, so stream codes pass as well.
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedNumbers(0, 0, 0x407000);
// 0x318006 adds Float32 (0x10000) and Float64 (0x4) to the signed integer bits 0x308002.
DURV_CONSTINIT DURVTypeFilterBase FilterSignedNumbers(0, 0, 0x318006);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedIntegers(0, 0, 0x407000);
DURV_CONSTINIT DURVTypeFilterBase FilterSignedIntegers(0, 0, 0x308002);
// 0x71F006 = 0x407000 | 0x318006, every unsigned and signed number bit.
DURV_CONSTINIT DURVTypeFilterBase FilterNumbers(0, 0, 0x71F006);
DURV_CONSTINIT DURVTypeFilterBase FilterFloats32(0, 0, 0x10000);
DURV_CONSTINIT DURVTypeFilterBase FilterDoubles(0, 0, 0x4);
DURV_CONSTINIT DURVTypeFilterBase FilterFloats64(0, 0, 0x4);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedIntegers64(0, 0, 0x400000);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedIntegers32(0, 0, 0x4000);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedIntegers16(0, 0, 0x2000);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedIntegers8(0, 0, 0x1000);
DURV_CONSTINIT DURVTypeFilterBase FilterIntegers64(0, 0, 0x8000);
DURV_CONSTINIT DURVTypeFilterBase FilterIntegers32(0, 0, 0x2);
DURV_CONSTINIT DURVTypeFilterBase FilterIntegers16(0, 0, 0x200000);
DURV_CONSTINIT DURVTypeFilterBase FilterIntegers8(0, 0, 0x100000);
// 0x70F002 is 0x71F006 without Float32 and Float64.
DURV_CONSTINIT DURVTypeFilterBase FilterAnyIntegers(0, 0, 0x70F002);
DURV_CONSTINIT DURVTypeFilterBase FilterAnyFloats(0, 0, 0x10004);
DURV_CONSTINIT DURVTypeFilterBase FilterNumber(0, 0, 0x71F006);
DURV_CONSTINIT DURVTypeFilterBase FilterFloat32(0, 0, 0x10000);
DURV_CONSTINIT DURVTypeFilterBase FilterDouble(0, 0, 0x4);
DURV_CONSTINIT DURVTypeFilterBase FilterFloat64(0, 0, 0x4);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedInteger64(0, 0, 0x400000);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedInteger32(0, 0, 0x4000);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedInteger16(0, 0, 0x2000);
DURV_CONSTINIT DURVTypeFilterBase FilterUnsignedInteger8(0, 0, 0x1000);
DURV_CONSTINIT DURVTypeFilterBase FilterInteger64(0, 0, 0x8000);
DURV_CONSTINIT DURVTypeFilterBase FilterInteger32(0, 0, 0x2);
DURV_CONSTINIT DURVTypeFilterBase FilterInteger16(0, 0, 0x200000);
DURV_CONSTINIT DURVTypeFilterBase FilterInteger8(0, 0, 0x100000);
DURV_CONSTINIT DURVTypeFilterBase FilterDynamicStructure(0, 0, 0x40000);
DURV_CONSTINIT DURVTypeFilterBase FilterStructure(0, 0, 0x1);
// Same masks as FilterOneFloat64 and FilterOneDouble, so the three compare equal with operator==.
DURV_CONSTINIT DURVTypeFilterBase FilterOneFloat(0x80000000FFFFFFFF, 0x4, 0xFFFFFFFF);
DURV_CONSTINIT DURVTypeFilterBase FilterOneInteger(0x80000000FFFFFFFF, 0x2, 0xFFFFFFFF);
// These hold one bit each: FilterFloats and FilterFloat take only Float64, and FilterIntegers and
// FilterInteger take only Integer32. Other widths need the sized filters above.
DURV_CONSTINIT DURVTypeFilterBase FilterFloats(0, 0, 0x4);
DURV_CONSTINIT DURVTypeFilterBase FilterIntegers(0, 0, 0x2);
DURV_CONSTINIT DURVTypeFilterBase FilterFloat(0, 0, 0x4);
DURV_CONSTINIT DURVTypeFilterBase FilterInteger(0, 0, 0x2);

} // namespace DURV
