// I/O element: typed access checks at check levels 0 and 1, and the byte-size rules.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "durv_io_elt.h"
#include "durv_ipl_image.h"
#include "durv_thrown_by.h"
#include "host_reports.h"
#include "virtual_slot.h"

namespace {

char const kTypingText[] = "Check error : Incorrect typing during I/O element access.";
char const kIndexText[] = "Check error : Bad vector index during I/O element access.";
char const kNullText[] = "Check error : A NULL I/O Element was disregarded by a component "
                         "(probably due a detachment not taken into account).";

class DURVIOEltAccessTest : public HostReportsTest {
protected:
    DURVIOEltAccessTest() {
        element.data = buffer.data();
        // bufferSize counts items, not bytes: with 4 here, indices 0 to 3 pass the level 1 index
        // check, and 4 or -1 are refused.
        element.bufferSize = 4;
        // Integer32 combined with the Vector flag. At level 1 the Integer32 and Integer accessors
        // accept it, while IplImage and Float64 are refused as wrong typing.
        element.type.code = DURVType::Integer32 | DURVType::Vector;
    }

    std::vector<int32_t> buffer = std::vector<int32_t>(4, 0);
    DURVIOEltImplementation element;
};

TEST_F(DURVIOEltAccessTest, LevelZeroComputesAddressesWithoutChecks) {
    host.SetCheckLevel(0);
    EXPECT_EQ(static_cast<void*>(element.IplImage()), element.data);
    // Index 4 is one past the four items, yet at level 0 only the address buffer.data() + 4 is
    // formed and no report is raised.
    EXPECT_EQ(&element.Integer32(4), buffer.data() + 4);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DURVIOEltAccessTest, LevelOneRefusesWrongTypeAndIndexOutsideTheBuffer) {
    host.SetCheckLevel(1);
    struct Case {
        char const* name;
        std::function<void()> access;
        char const* report;
    };
    // A null report marks an access that must pass silently; any other entry must be refused with
    // exactly that text. The last two cases call the static Check directly, once with a null
    // element and once with index 4 against an Integer32 filter, so the same checks hold outside
    // the typed accessors.
    Case const cases[] = {
        {"last index", [&] { element.Integer32(3); }, nullptr},
        {"Integer alias", [&] { element.Integer(0); }, nullptr},
        {"one past the end", [&] { element.Integer32(4); }, kIndexText},
        {"negative index", [&] { element.Integer32(-1); }, kIndexText},
        {"wrong type", [&] { element.IplImage(); }, kTypingText},
        {"wrong indexed type", [&] { element.Float64(0); }, kTypingText},
        {"null element", [] { DURVIOEltImplementation::Check(nullptr, DURV::FilterAny); },
         kNullText},
        {"static index check",
         [&] { DURVIOEltImplementation::Check(&element, DURV::FilterInteger32, 4); }, kIndexText},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Yields 0 for an access that returns normally, as the passing cases expect, and the
        // thrown code otherwise.
        int const thrown = ThrownBy(c.access);
        auto const reports = host.Reports();
        // Clearing after each case keeps one case's reports from being counted against the next.
        host.ClearReports();
        if (c.report == nullptr) {
            EXPECT_EQ(thrown, 0);
            EXPECT_TRUE(reports.empty());
            continue;
        }
        // Every refusal, whether for typing, index or a null element, throws the same code -5 and
        // raises one report at severity 2 and level 2.
        EXPECT_EQ(thrown, -5);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, c.report);
        EXPECT_EQ(reports[0].severity, 2);
        EXPECT_EQ(reports[0].level, 2);
    }
    // After all those refusals the element still serves a valid index: item 3 sits at
    // buffer.data() + 3.
    EXPECT_EQ(&element.Integer32(3), buffer.data() + 3);
}

TEST(DURVIOEltSize, PlainKindsByTypeAndCounts) {
    struct Case {
        uint64_t code;
        int32_t vectorSize;
        int32_t bufferSize;
        int used;
        int needed;
        bool plain;
    };
    // used is vectorSize items of the kind's byte size and needed is bufferSize items, so
    // Integer16 gives 3 × 2 = 6 and 8 × 2 = 16. Float64 combined with Integer32 is sized as
    // Integer32 (4 bytes). ASCII text counts one byte more, capped by the buffer: 3 gives 4, while
    // 10 stays 10. Structure counts bufferSize bytes for both sizes, and CustomType returns -1
    // with the plain flag cleared.
    Case const cases[] = {
        {DURVType::Integer8, 3, 8, 3, 8, true},
        {DURVType::Integer16, 3, 8, 6, 16, true},
        {DURVType::Integer32, 3, 8, 12, 32, true},
        {DURVType::Integer64 | DURVType::Vector, 3, 8, 24, 64, true},
        {DURVType::Float32, 2, 2, 8, 8, true},
        {DURVType::Float64 | DURVType::Integer32, 1, 2, 4, 8, true}, // Integer32 row first
        {DURVType::TextAscii, 10, 10, 10, 10, true},
        {DURVType::TextAscii, 3, 10, 4, 10, true},
        {DURVType::TextUnicode, 3, 10, 6, 20, true},
        {DURVType::CANFrame, 2, 4, 48, 96, true},
        {DURVType::CANFDFrame, 2, 4, 160, 320, true},
        {DURVType::CANUniFrame, 2, 4, 192, 384, true},
        {DURVType::RealObjects, 1, 2, 320, 640, true},
        {DURVType::DrawingObjects, 1, 2, 96, 192, true},
        {DURVType::Structure, 1, 7, 7, 7, true},
        {DURVType::CustomType, 1, 7, -1, -1, false},
        {DURVType::Integer32, -1, 8, -1, 32, true},                  // negative count refused
        {DURVType::Integer32, 1, -8, -1, -1, true},                  // negative capacity refused
        {DURVType::Integer64, 0x10000000, 0x10000000, -1, -1, true}, // 2 GiB does not fit
        {DURVType::Integer32, 0x1FFFFFFF, 0x1FFFFFFF, 0x7FFFFFFC, 0x7FFFFFFC, true},
    };
    std::vector<char> buffer(16);
    // Negative counts and byte totals that overflow a 32-bit int give -1. A negative vectorSize
    // spoils only used, and a negative bufferSize spoils both. 0x10000000 × 8 = 2^31 is refused,
    // while 0x1FFFFFFF × 4 = 0x7FFFFFFC just fits.
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code << std::dec << " vs "
                                        << c.vectorSize << " bs " << c.bufferSize);
        DURVIOEltImplementation element;
        element.type.code = c.code;
        element.vectorSize = c.vectorSize;
        element.bufferSize = c.bufferSize;
        // The flag starts opposite to the expected value, so the check below proves the call wrote
        // it.
        bool plain = !c.plain;
        EXPECT_EQ(element.IOEltNeededBufferSizeInBytes(&plain), c.needed);
        EXPECT_EQ(plain, c.plain);
        // With data still null both sizes are 0 whatever the type or counts; a null flag pointer
        // is accepted.
        EXPECT_EQ(element.IOEltUsedSizeInBytes(nullptr), 0); // no data yet
        EXPECT_EQ(element.IOEltBufferSizeInBytes(nullptr), 0);
        element.data = buffer.data();
        EXPECT_EQ(element.IOEltUsedSizeInBytes(nullptr), c.used);
        // Once data is set, the buffer size in bytes equals the needed size computed above.
        EXPECT_EQ(element.IOEltBufferSizeInBytes(nullptr), c.needed);
    }
}

// DynamicStructure has no rule for used bytes, so that call returns -1, while needed falls back to
// bufferSize taken as bytes (12). In both calls the flag keeps whatever value it had.
TEST(DURVIOEltSize, UnknownKindLeavesTheFlagAlone) {
    DURVIOEltImplementation element;
    element.type.code = DURVType::DynamicStructure;
    element.bufferSize = 12;
    char byte = 0;
    element.data = &byte;
    bool plain = true;
    EXPECT_EQ(element.IOEltUsedSizeInBytes(&plain), -1);
    EXPECT_EQ(element.IOEltNeededBufferSizeInBytes(&plain), 12);
    EXPECT_TRUE(plain);
    plain = false;
    element.IOEltNeededBufferSizeInBytes(&plain);
    EXPECT_FALSE(plain);
}

TEST(DURVIOEltSize, HeaderKindsReadTheirHeader) {
    alignas(8) unsigned char payload[256] = {};
    DURVIOEltImplementation element;
    element.data = payload;
    element.bufferSize = 10;
    element.vectorSize = 2;
    auto used = [&](uint64_t code) {
        element.type.code = code;
        return element.IOEltUsedSizeInBytes(nullptr);
    };
    auto needed = [&](uint64_t code) {
        element.type.code = code;
        return element.IOEltNeededBufferSizeInBytes(nullptr);
    };
    auto* const matrix = reinterpret_cast<DURVMatrix*>(payload);
    matrix->m = 2;
    matrix->n = 3;
    matrix->real = reinterpret_cast<double*>(payload + 40);
    // m × n = 6 doubles of real part after a 40-byte header give 40 + 48 = 88. An imaginary
    // pointer adds another 48 (136), and a negative dimension gives -1.
    EXPECT_EQ(used(DURVType::Matrix), 88);
    matrix->imaginary = matrix->real;
    EXPECT_EQ(used(DURVType::Matrix), 136);
    matrix->m = -2;
    EXPECT_EQ(used(DURVType::Matrix), -1);
    // needed reserves a real and an imaginary double for each of the 10 buffer items after the
    // header.
    EXPECT_EQ(needed(DURVType::Matrix), 40 + 16 * 10);

    std::fill(std::begin(payload), std::end(payload), 0);
    auto* const image = reinterpret_cast<IplImage*>(payload);
    image->imageSize = 100;
    // With no pixel pointer only the 144-byte header counts, even though imageSize is 100. An ROI
    // pointer adds 20 bytes and imageData adds imageSize: 144 + 20 + 100 = 264.
    EXPECT_EQ(used(DURVType::IplImage), 144);
    image->roi = reinterpret_cast<IplROI*>(payload + 144);
    image->imageData = reinterpret_cast<char*>(payload + 164);
    EXPECT_EQ(used(DURVType::IplImage), 264);
    // needed is header, ROI and bufferSize bytes of pixels: 144 + 20 + 10 = 174.
    EXPECT_EQ(needed(DURVType::IplImage), 174);

    std::fill(std::begin(payload), std::end(payload), 0);
    auto* const own = reinterpret_cast<DURVImage*>(payload);
    own->dataSize = 30;
    // The 48-byte header counts alone until data is set, and then dataSize is added (78). needed
    // adds bufferSize bytes instead (58).
    EXPECT_EQ(used(DURVType::DURVImage), 48);
    own->data = payload + 48;
    EXPECT_EQ(used(DURVType::DURVImage), 78);
    EXPECT_EQ(needed(DURVType::DURVImage), 58);

    std::fill(std::begin(payload), std::end(payload), 0);
    reinterpret_cast<DURVAudioSignal*>(payload)->dataSize = 0xFFFFFFFFu;
    EXPECT_EQ(used(DURVType::AudioSignal), -1); // does not fit in 32 bits
    reinterpret_cast<DURVAudioSignal*>(payload)->dataSize = 16;
    EXPECT_EQ(used(DURVType::AudioSignal), 40); // counted even without a sample pointer
    // needed is the 24-byte header plus bufferSize bytes: 24 + 10 = 34.
    EXPECT_EQ(needed(DURVType::AudioSignal), 34);

    std::fill(std::begin(payload), std::end(payload), 0);
    auto* const triangles = reinterpret_cast<DURVTriangles3D*>(payload);
    // Each non-null array pointer adds its per-item size times vectorSize to the 48-byte header:
    // array2 adds 24 per item, and array1 and array3 together add another 32.
    EXPECT_EQ(used(DURVType::Triangles3D), 48);
    triangles->array2 = payload;
    EXPECT_EQ(used(DURVType::Triangles3D), 48 + 24 * 2);
    triangles->array1 = triangles->array3 = payload;
    EXPECT_EQ(used(DURVType::Triangles3D), 48 + 56 * 2);
    // needed counts all three arrays for bufferSize items, 56 bytes each, whatever pointers are
    // set.
    EXPECT_EQ(needed(DURVType::Triangles3D), 48 + 56 * 10);
}

// The engine calls elements through their virtual table.
TEST(DURVIOElt, OperationsSitInTheirSlots) {
    using E = DURVIOElt;
    using Deserializer = int (E::*)(void*, bool);
    // Each entry pairs an operation with its expected index in DURVIOElt's virtual table.
    // Inserting, removing or reordering a virtual function shifts these indices and fails here.
    // The cast picks the Deserialize overload taking (void*, bool).
    ExpectSlots({
        {"Data", 0, SlotOf(&E::Data)},
        {"TimeOfIssue", 1, SlotOf(&E::TimeOfIssue)},
        {"Timestamp", 2, SlotOf(&E::Timestamp)},
        {"VectorSize", 3, SlotOf(&E::VectorSize)},
        {"BufferSize", 4, SlotOf(&E::BufferSize)},
        {"Frequency", 5, SlotOf(&E::Frequency)},
        {"Quality", 6, SlotOf(&E::Quality)},
        {"Type", 7, SlotOf(&E::Type)},
        {"BufferItemSize", 8, SlotOf(&E::BufferItemSize)},
        {"Integer", 9, SlotOf(&E::Integer)},
        {"Integer32", 10, SlotOf(&E::Integer32)},
        {"Integer64", 11, SlotOf(&E::Integer64)},
        {"Float64", 12, SlotOf(&E::Float64)},
        {"Float32", 13, SlotOf(&E::Float32)},
        {"Text", 14, SlotOf(&E::Text)},
        {"TextAscii", 15, SlotOf(&E::TextAscii)},
        {"TextUnicode", 16, SlotOf(&E::TextUnicode)},
        {"IplImage", 17, SlotOf(&E::IplImage)},
        {"DURVImage", 18, SlotOf(&E::DURVImage)},
        {"CANFrame", 19, SlotOf(&E::CANFrame)},
        {"Matrix", 20, SlotOf(&E::Matrix)},
        {"RealObject", 21, SlotOf(&E::RealObject)},
        {"DrawingObject", 22, SlotOf(&E::DrawingObject)},
        {"Triangles3D", 23, SlotOf(&E::Triangles3D)},
        {"Stream8", 24, SlotOf(&E::Stream8)},
        {"Stream16", 25, SlotOf(&E::Stream16)},
        {"Stream32", 26, SlotOf(&E::Stream32)},
        {"AudioSignal", 27, SlotOf(&E::AudioSignal)},
        {"Misc1", 28, SlotOf(&E::Misc1)},
        {"Misc2", 29, SlotOf(&E::Misc2)},
        {"Misc3", 30, SlotOf(&E::Misc3)},
        {"IOEltBufferSizeInBytes", 31, SlotOf(&E::IOEltBufferSizeInBytes)},
        {"IOEltUsedSizeInBytes", 32, SlotOf(&E::IOEltUsedSizeInBytes)},
        {"Serialize", 33, SlotOf(&E::Serialize)},
        {"Deserialize", 34, SlotOf(static_cast<Deserializer>(&E::Deserialize))},
    });
}

} // namespace
