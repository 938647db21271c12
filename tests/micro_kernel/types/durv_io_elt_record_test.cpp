// I/O element binary record: layout, round trips of every kind, refusals, truncated and mutated
// records.
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "durv_folder.h"
#include "durv_io_elt.h"
#include "durv_io_elt_size.h"
#include "durv_ipl_image.h"
#include "host_reports.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An element with a buffer of its own laid out as the output's allocation lays it out.
struct Sample {
    // Shown by SCOPED_TRACE, so a failure names the kind it came from.
    char const* name;
    DURVIOEltImplementation element;
    // Whole 64-bit words keep the payload aligned for the headers laid into its start.
    std::unique_ptr<uint64_t[]> storage;

    unsigned char* Payload() { return reinterpret_cast<unsigned char*>(storage.get()); }
};

// Byte i gets seed + 7 * i, taken modulo 256; for example, seed 1 gives 1, 8, 15 and so on, so
// samples of different seeds differ byte by byte.
void Fill(unsigned char* bytes, int count, int seed) {
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + 7 * i);
    }
}

// A sample of the given type, buffer size bs and vector size vs with patterned contents; header
// kinds get every part present.
std::unique_ptr<Sample> MakeSample(char const* name, uint64_t code, int bs, int vs, int seed) {
    auto sample = std::make_unique<Sample>();
    sample->name = name;
    DURVIOEltImplementation& e = sample->element;
    e.type.code = code;
    e.bufferSize = bs;
    e.vectorSize = vs;
    // The needed size follows from type, bs and vs; bytes / 8 + 1 zeroed words always cover it (80
    // bytes take 11 words, 88 bytes).
    int const bytes = e.IOEltNeededBufferSizeInBytes(nullptr);
    sample->storage.reset(new uint64_t[static_cast<size_t>(bytes) / 8 + 1]());
    unsigned char* const p = sample->Payload();
    e.data = p;
    // Seed-dependent times let two samples of one kind be told apart; the other fields are fixed
    // values that a round trip must bring back.
    e.timestamp = 1000 + seed;
    e.timeOfIssue = 2000 + seed;
    e.frequency = 25;
    e.quality = 3;
    e.misc1 = 11;
    e.misc2 = -12;
    e.misc3 = 13;
    // Dropping the Vector flag gives vector and single codes of one kind the same layout.
    switch (code & ~DURVType::Vector) {
    // A 40-byte header is followed by bs doubles of real part and bs doubles of imaginary part;
    // only the 4 items of the 2 x 2 matrix (32 bytes each part) are filled.
    case DURVType::Matrix: {
        auto* m = reinterpret_cast<DURVMatrix*>(p);
        m->m = 2;
        m->n = 2;
        m->real = reinterpret_cast<double*>(p + 40);
        m->imaginary = reinterpret_cast<double*>(p + 40 + 8 * bs);
        Fill(p + 40, 32, seed);
        Fill(p + 40 + 8 * bs, 32, seed + 1);
        break;
    }
    // A 144-byte header, the 20-byte region of interest right behind it at 144, then bs - 4 pixel
    // bytes at 164 (bs 104 gives the 100 pixel bytes of the layout test).
    case DURVType::IplImage: {
        auto* image = reinterpret_cast<IplImage*>(p);
        image->nSize = 144;
        image->width = 5;
        image->roi = reinterpret_cast<IplROI*>(p + 144);
        image->imageData = reinterpret_cast<char*>(p + 164);
        image->imageSize = bs - 4;
        Fill(p + 144, 20, seed);
        Fill(p + 164, bs - 4, seed + 2);
        break;
    }
    // A 48-byte header is followed by bs data bytes, all in use.
    case DURVType::DURVImage: {
        auto* image = reinterpret_cast<DURVImage*>(p);
        image->width = 3;
        image->dataSize = bs;
        image->data = p + 48;
        Fill(p + 48, bs, seed);
        break;
    }
    // A 24-byte header is followed by samples, of which bs / 2 bytes are counted and filled.
    case DURVType::AudioSignal: {
        auto* audio = reinterpret_cast<DURVAudioSignal*>(p);
        audio->model[0] = 44100;
        audio->dataSize = static_cast<uint32_t>(bs / 2);
        audio->samples = p + 24;
        Fill(p + 24, bs / 2, seed);
        break;
    }
    // Three arrays of 16, 24 and 16 bytes per item, each with room for bs items; only the vs items
    // in use are filled.
    case DURVType::Triangles3D: {
        auto* t = reinterpret_cast<DURVTriangles3D*>(p);
        t->array1 = p + 48;
        t->array2 = p + 48 + 16 * bs;
        t->array3 = p + 48 + 40 * bs;
        Fill(p + 48, 16 * vs, seed);
        Fill(p + 48 + 16 * bs, 24 * vs, seed + 1);
        Fill(p + 48 + 40 * bs, 16 * vs, seed + 2);
        break;
    }
    case DURVType::TextAscii:
        Fill(p, bytes, seed);
        // The terminator at vs marks the end of the text in use.
        p[vs] = 0; // a reader terminates the text there
        break;
    default:
        Fill(p, bytes, seed);
        break;
    }
    return sample;
}

// Gives one sample of each kind, with vectorSize 0 for the matrix and header kinds without the
// Vector flag; only the Integer32 sample gets a unit and a name, so the optional strings take part
// in every round trip.
std::vector<std::unique_ptr<Sample>> EveryKind(int seed) {
    std::vector<std::unique_ptr<Sample>> samples;
    samples.push_back(MakeSample("Integer8", DURVType::Integer8 | DURVType::Vector, 8, 5, seed));
    samples.push_back(MakeSample("Integer32", DURVType::Integer32 | DURVType::Vector, 8, 3, seed));
    samples.push_back(MakeSample("Float64", DURVType::Float64 | DURVType::Vector, 4, 4, seed));
    samples.push_back(MakeSample("TextAscii", DURVType::TextAscii | DURVType::Vector, 16, 4, seed));
    samples.push_back(
        MakeSample("TextUnicode", DURVType::TextUnicode | DURVType::Vector, 6, 2, seed));
    samples.push_back(
        MakeSample("CANFDFrame", DURVType::CANFDFrame | DURVType::Vector, 2, 1, seed));
    samples.push_back(
        MakeSample("DrawingObjects", DURVType::DrawingObjects | DURVType::Vector, 2, 2, seed));
    samples.push_back(MakeSample("Structure", DURVType::Structure | DURVType::Vector, 12, 1, seed));
    samples.push_back(MakeSample("Matrix", DURVType::Matrix | DURVType::Vector, 6, 0, seed));
    samples.push_back(MakeSample("IplImage", DURVType::IplImage, 40, 1, seed));
    samples.push_back(MakeSample("DURVImage", DURVType::DURVImage, 24, 1, seed));
    samples.push_back(MakeSample("AudioSignal", DURVType::AudioSignal, 32, 1, seed));
    samples.push_back(
        MakeSample("Triangles3D", DURVType::Triangles3D | DURVType::Vector, 4, 3, seed));
    samples[1]->element.type.SetUnit("m");
    samples[1]->element.type.SetName("distance");
    return samples;
}

// The first call, with no buffer, answers the size needed; the second must write exactly that many
// bytes into a buffer of that size.
Bytes Record(DURVIOElt& element) {
    int const size = element.Serialize(nullptr, 0);
    EXPECT_GT(size, 0);
    Bytes record(static_cast<size_t>(size));
    EXPECT_EQ(element.Serialize(record.data(), static_cast<unsigned int>(size)), size);
    return record;
}

// The payload parts of an element as bytes, following its header's pointers.
Bytes PayloadBytes(DURVIOEltImplementation& e) {
    // Header fields that hold pointers are left out, as they differ between any two buffers; only
    // sizes, counts and the bytes the pointers reach are compared.
    Bytes out;
    auto append = [&](void const* from, int64_t count) {
        auto const* b = static_cast<unsigned char const*>(from);
        // A part whose pointer is null adds nothing, so elements with unset parts still compare.
        if (from != nullptr) {
            out.insert(out.end(), b, b + count);
        }
    };
    unsigned char* const p = static_cast<unsigned char*>(e.data);
    switch (e.type.code & ~DURVType::Vector) {
    case DURVType::Matrix: {
        auto* m = reinterpret_cast<DURVMatrix*>(p);
        // For a matrix, the 8 bytes at offset 8 are the m and n counts, followed by m * n doubles
        // of each part.
        append(p + 8, 8);
        append(m->real, 8 * m->m * m->n);
        append(m->imaginary, 8 * m->m * m->n);
        return out;
    }
    case DURVType::IplImage: {
        auto* image = reinterpret_cast<IplImage*>(p);
        // The first 48 image header bytes come before the pointer to the region of interest, which
        // the record keeps at header offset 48.
        append(p, 48);
        append(image->roi, 20);
        append(image->imageData, image->imageSize);
        return out;
    }
    case DURVType::DURVImage: {
        auto* image = reinterpret_cast<DURVImage*>(p);
        append(p, 32);
        append(image->data, image->dataSize);
        return out;
    }
    case DURVType::AudioSignal: {
        auto* audio = reinterpret_cast<DURVAudioSignal*>(p);
        append(p, 16);
        append(audio->samples, audio->dataSize);
        return out;
    }
    case DURVType::Triangles3D: {
        auto* t = reinterpret_cast<DURVTriangles3D*>(p);
        append(t->array1, 16 * e.vectorSize);
        append(t->array2, 24 * e.vectorSize);
        append(t->array3, 16 * e.vectorSize);
        return out;
    }
    default:
        // Only the items in use are compared, not the whole buffer.
        append(p, e.IOEltUsedSizeInBytes(nullptr));
        return out;
    }
}

// An element that gives back the buffer a successful read allocated for it.
struct ReadTarget {
    // A read with allocation set puts a new shared buffer into data; freeing it here lets each
    // test read into fresh targets without leaking.
    DURVIOEltImplementation element;
    ~ReadTarget() { DURV::DeallocSharedMemory(element.data); }
};

void ExpectSameElement(DURVIOEltImplementation& read, DURVIOEltImplementation& source) {
    // bufferSize and timeOfIssue are left to the callers, because a read into an existing buffer
    // keeps the element's own, and a read never takes timeOfIssue from the record.
    EXPECT_EQ(read.vectorSize, source.vectorSize);
    EXPECT_EQ(read.timestamp, source.timestamp);
    EXPECT_EQ(read.type.code, source.type.code);
    EXPECT_EQ(read.frequency, source.frequency);
    EXPECT_EQ(read.quality, source.quality);
    EXPECT_EQ(read.misc1, source.misc1);
    EXPECT_EQ(read.misc2, source.misc2);
    EXPECT_EQ(read.misc3, source.misc3);
    // The unit must be present on both sides or on neither; names are compared only when both have
    // one.
    EXPECT_EQ((read.type.unit != nullptr), (source.type.unit != nullptr));
    if (read.type.unit != nullptr && source.type.unit != nullptr) {
        EXPECT_STREQ(read.type.unit->data, source.type.unit->data);
    }
    if (read.type.name != nullptr && source.type.name != nullptr) {
        EXPECT_STREQ(read.type.name->data, source.type.name->data);
    }
    EXPECT_EQ(PayloadBytes(read), PayloadBytes(source));
}

// Whether the type code of a record (where its version puts it) is of no known kind, which a
// read refuses without a report.
bool OfNoKnownKind(Bytes const& record) {
    // Records too short to hold a version or a type code count as known here, because a read of
    // them must be refused with a report.
    int32_t version = 0;
    if (record.size() < sizeof version) {
        return false;
    }
    std::memcpy(&version, record.data(), sizeof version);
    // A version 100 record lacks the 8-byte timeOfIssue, so its code sits at 20 instead of 28.
    size_t const at = version <= 100 ? 20 : 28;
    uint64_t code = 0;
    if (record.size() < at + sizeof code) {
        return false;
    }
    std::memcpy(&code, record.data() + at, sizeof code);
    return DURVPrivate::KindOf(DURVTypeInfo(code)) == DURVPrivate::PayloadKind::None;
}

using DURVIOEltRecordTest = HostReportsTest;

// With bs 8 and vs 3, the record is a 68-byte fixed part plus only the 3 items in use (12 bytes),
// giving 80; a buffer of 79 is refused without a report.
TEST_F(DURVIOEltRecordTest, LayoutOfAnInteger32Record) {
    auto sample = MakeSample("Integer32", DURVType::Integer32 | DURVType::Vector, 8, 3, 0);
    DURVIOEltImplementation& e = sample->element;
    EXPECT_EQ(e.Serialize(nullptr, 0), 80);
    Bytes record(80);
    EXPECT_EQ(e.Serialize(record.data(), 79), -1);
    EXPECT_TRUE(TakeReports().empty());
    ASSERT_EQ(e.Serialize(record.data(), 80), 80);
    // Reads, from the given offset of the record, a value of the type of the second argument.
    auto at = [&](size_t offset, auto value) {
        std::memcpy(&value, record.data() + offset, sizeof value);
        return value;
    };
    // Fixed part: version 102, buffer and vector sizes, timestamp, timeOfIssue, type code, unit
    // and name lengths (0 with no strings), an 8-byte frequency, quality, the three misc values,
    // then the payload at 68.
    EXPECT_EQ(at(0, uint32_t{}), 102u);
    EXPECT_EQ(at(4, int32_t{}), 8);
    EXPECT_EQ(at(8, int32_t{}), 3);
    EXPECT_EQ(at(12, int64_t{}), e.timestamp);
    EXPECT_EQ(at(20, int64_t{}), e.timeOfIssue);
    EXPECT_EQ(at(28, uint64_t{}), e.type.code);
    EXPECT_EQ(at(36, int32_t{}), 0);
    EXPECT_EQ(at(40, int32_t{}), 0);
    EXPECT_EQ(at(44, int64_t{}), 25);
    EXPECT_EQ(at(52, int32_t{}), 3);
    EXPECT_EQ(at(56, int32_t{}), 11);
    EXPECT_EQ(at(60, int32_t{}), -12);
    EXPECT_EQ(at(64, int32_t{}), 13);
    EXPECT_EQ(std::memcmp(record.data() + 68, e.data, 12), 0);

    // Each string is written as its length and then its bytes with the terminator: "m" takes 4 + 2
    // bytes and "dist" 4 + 5, which moves frequency from 44 to 51 and grows the record from 80 to
    // 87 bytes.
    e.type.SetUnit("m");
    e.type.SetName("dist");
    record = Record(e);
    ASSERT_EQ(record.size(), 87u);
    EXPECT_EQ(at(36, int32_t{}), 1);
    EXPECT_EQ(std::memcmp(record.data() + 40, "m", 2), 0);
    EXPECT_EQ(at(42, int32_t{}), 4);
    EXPECT_EQ(std::memcmp(record.data() + 46, "dist", 5), 0);
    EXPECT_EQ(at(51, int64_t{}), 25);

    // An element with no data still records its sizes, but without any payload, giving 68 bytes.
    DURVIOEltImplementation empty;
    empty.type.code = DURVType::Integer32;
    empty.bufferSize = 5;
    empty.vectorSize = 2;
    record = Record(empty);
    ASSERT_EQ(record.size(), 68u);
    EXPECT_EQ(at(4, int32_t{}), 5);
    EXPECT_EQ(at(8, int32_t{}), 2);
}

// In the record, the header's pointers to the region of interest and to the pixels point inside
// the record's own payload: at 144 and 164 past its start, which is 68 + 144 + 20 + 100 = 332
// bytes in all.
TEST_F(DURVIOEltRecordTest, IplImageRecordRewritesPartPointers) {
    auto sample = MakeSample("IplImage", DURVType::IplImage, 104, 1, 0);
    Bytes const record = Record(sample->element);
    ASSERT_EQ(record.size(), 68u + 264u); // header, region of interest, 100 pixel bytes
    unsigned char const* const payload = record.data() + 68;
    void* roi = nullptr;
    void* pixels = nullptr;
    std::memcpy(&roi, payload + 48, sizeof roi);
    std::memcpy(&pixels, payload + 88, sizeof pixels);
    EXPECT_EQ(roi, payload + 144);
    EXPECT_EQ(pixels, payload + 164);
}

// Targets share the sources' shapes but hold seed-50 contents. A read into a new buffer must
// allocate the source's bufferSize and keep timeOfIssue 77; a read into an existing buffer must
// keep that buffer and its timeOfIssue; neither may report.
TEST_F(DURVIOEltRecordTest, EveryKindRoundTripsIntoNewAndExistingBuffers) {
    auto sources = EveryKind(1);
    auto targets = EveryKind(50);
    for (size_t i = 0; i < sources.size(); ++i) {
        DURVIOEltImplementation& source = sources[i]->element;
        SCOPED_TRACE(sources[i]->name);
        Bytes const record = Record(source);

        ReadTarget fresh;
        fresh.element.timeOfIssue = 77;
        ASSERT_EQ(fresh.element.Deserialize(record.data(), record.size(), true), 0);
        EXPECT_EQ(fresh.element.bufferSize, source.bufferSize);
        EXPECT_EQ(fresh.element.timeOfIssue, 77);
        ExpectSameElement(fresh.element, source);

        DURVIOEltImplementation& existing = targets[i]->element;
        void* const ownData = existing.data;
        int64_t const ownTimeOfIssue = existing.timeOfIssue;
        ASSERT_EQ(existing.Deserialize(const_cast<unsigned char*>(record.data()), false), 0);
        EXPECT_EQ(existing.data, ownData);
        EXPECT_EQ(existing.timeOfIssue, ownTimeOfIssue);
        ExpectSameElement(existing, source);
        EXPECT_TRUE(TakeReports().empty());
    }
}

// The record carries 4 payload bytes; with 64 MiB of room, a buffer size of 64 MiB + 4 is the
// largest allowed, and the refusal table shows + 5 refused.
TEST_F(DURVIOEltRecordTest, NewBufferTakesUpTo64MiBOfRoomBeyondThePayload) {
    auto source = MakeSample("Integer8", DURVType::Integer8 | DURVType::Vector, 8, 4, 0);
    source->element.bufferSize = (64 << 20) + 4;
    Bytes const record = Record(source->element);
    ReadTarget fresh;
    ASSERT_EQ(fresh.element.Deserialize(record.data(), record.size(), true), 0);
    EXPECT_EQ(fresh.element.bufferSize, (64 << 20) + 4);
    EXPECT_EQ(std::memcmp(fresh.element.data, source->element.data, 4), 0);
    EXPECT_TRUE(TakeReports().empty());
}

// The 16-byte target holds seed-9 bytes, so the read must itself put a terminator after the 4 text
// bytes.
TEST_F(DURVIOEltRecordTest, TextReadIntoALargerBufferIsTerminated) {
    auto source = MakeSample("text", DURVType::TextAscii, 4, 4, 0);
    std::memcpy(source->element.data, "abcd", 4);
    Bytes const record = Record(source->element);
    auto target = MakeSample("target", DURVType::TextAscii, 16, 0, 9);
    ASSERT_EQ(target->element.Deserialize(record.data(), record.size(), false), 0);
    EXPECT_STREQ(static_cast<char*>(target->element.data), "abcd");
}

// Built by hand in the old layout, with no timeOfIssue, so the code is at 20 and the unit length
// at 28; a unit length of 2 covers "hz" and its terminator.
TEST_F(DURVIOEltRecordTest, Version100RecordHasNoTimeOfIssue) {
    Bytes record;
    auto put = [&](auto value) {
        auto const* b = reinterpret_cast<unsigned char const*>(&value);
        record.insert(record.end(), b, b + sizeof value);
    };
    put(uint32_t{100});
    put(int32_t{2});                    // buffer size
    put(int32_t{2});                    // vector size
    put(int64_t{555});                  // timestamp
    put(uint64_t{DURVType::Integer16}); // type code at offset 20
    put(int32_t{2});                    // unit length at 28
    record.insert(record.end(), {'h', 'z', 0});
    put(int32_t{0});    // name length
    put(int64_t{50});   // frequency
    put(int32_t{4});    // quality
    put(int32_t{1});    // misc1
    put(int32_t{2});    // misc2
    put(int32_t{3});    // misc3
    put(int16_t{-300}); // payload
    put(int16_t{300});
    ReadTarget target;
    // The read leaves timeOfIssue untouched, so this 9 must survive.
    target.element.timeOfIssue = 9;
    ASSERT_EQ(target.element.Deserialize(record.data(), record.size(), true), 0);
    DURVIOEltImplementation const& e = target.element;
    EXPECT_EQ(e.type.code, DURVType::Integer16);
    EXPECT_EQ(e.timestamp, 555);
    EXPECT_EQ(e.timeOfIssue, 9);
    ASSERT_NE(e.type.unit, nullptr);
    EXPECT_STREQ(e.type.unit->data, "hz");
    EXPECT_EQ(e.type.name, nullptr);
    EXPECT_EQ(e.frequency, 50);
    EXPECT_EQ(e.misc3, 3);
    EXPECT_EQ(static_cast<int16_t const*>(e.data)[0], -300);
    EXPECT_EQ(static_cast<int16_t const*>(e.data)[1], 300);
}

// Each case records a source of recordCode and recordBs with vector size recordBs / 2, may mutate
// the record, then reads it into a fresh element (targetCode 0) or a patterned target. The read
// must return -1, give exactly the expected report (none when it is empty) and leave data, sizes,
// code and payload as they were.
TEST_F(DURVIOEltRecordTest, RefusalsAreReportedAndLeaveTheElementUnchanged) {
    std::string const impossible = "DURVIOElt deserialization impossible : ";
    auto const setVersion = [](Bytes& r, uint32_t v) { std::memcpy(r.data(), &v, 4); };
    auto const setBufferSize = [](Bytes& r, int32_t v) { std::memcpy(r.data() + 4, &v, 4); };
    auto const setVectorSize = [](Bytes& r, int32_t v) { std::memcpy(r.data() + 8, &v, 4); };
    auto const setCode = [](Bytes& r, uint64_t v) { std::memcpy(r.data() + 28, &v, 8); };
    auto const setUnitLength = [](Bytes& r, int32_t v) { std::memcpy(r.data() + 36, &v, 4); };

    struct Case {
        char const* name;
        uint64_t recordCode;
        int recordBs;
        uint64_t targetCode; // 0: a target without data
        int targetBs;
        bool allocate;
        std::function<void(Bytes&)> mutate;
        std::string report; // empty: refused without a report
    };
    Case const cases[] = {
        {"version 103", DURVType::Integer32, 4, 0, 0, true, [&](Bytes& r) { setVersion(r, 103); },
         "Wrong binary format version for DURVIOElt, received = 103, current = 102"},
        {"not allocated", DURVType::Integer32, 4, 0, 0, false, nullptr,
         impossible + "destination is not allocated properly."},
        {"buffer size above the element's", DURVType::Integer32, 10, DURVType::Integer32, 8, false,
         nullptr, impossible + "deserialized buffer size is bigger than allocated buffer size."},
        {"vector size above the element's", DURVType::Integer32, 8, DURVType::Integer32, 8, false,
         [&](Bytes& r) { setVectorSize(r, 9); },
         impossible + "deserialized vector size is bigger than allocated buffer size."},
        {"custom type", DURVType::Integer32, 4, 0, 0, true,
         [&](Bytes& r) { setCode(r, DURVType::CustomType); },
         "DURVIOElt deserialization not supported for custom types."},
        {"no known kind, refused silently", DURVType::Integer32, 4, 0, 0, true,
         [&](Bytes& r) { setCode(r, DURVType::DynamicStructure); }, ""},
        {"no kind at all, refused silently", DURVType::Integer32, 4, DURVType::Integer32, 4, false,
         [&](Bytes& r) { setCode(r, 0); }, ""},
        {"negative buffer size", DURVType::Integer32, 4, 0, 0, true,
         [&](Bytes& r) { setBufferSize(r, -1); },
         impossible + "negative buffer size -1 or vector size 2."},
        {"negative unit length", DURVType::Integer32, 4, 0, 0, true,
         [&](Bytes& r) { setUnitLength(r, -3); }, impossible + "negative unit length -3."},
        {"Integer64 into Integer8 of equal count", DURVType::Integer64, 8, DURVType::Integer8, 8,
         false, nullptr, impossible + "the record needs 64 bytes, the element's buffer holds 8."},
        {"image into a matrix buffer", DURVType::DURVImage, 8, DURVType::Matrix, 8, false, nullptr,
         impossible + "the record's payload kind differs from the element's buffer."},
        {"plain record into an image buffer", DURVType::Integer8, 8, DURVType::IplImage, 8, false,
         nullptr, impossible + "the record's payload kind differs from the element's buffer."},
        {"matrix larger than the buffer", DURVType::Matrix, 6, DURVType::Matrix, 3, false,
         [&](Bytes& r) {
             // A 2 x 2 matrix needs 4 items, more than the buffer size of 3 that the record now
             // claims.
             setBufferSize(r, 3);
             setVectorSize(r, 0);
         },
         impossible + "a matrix part of 4 items does not fit in a buffer size of 3."},
        // A new buffer gets at most 64 MiB of room beyond the payload that the record carries.
        {"new buffer's room beyond 64 MiB", DURVType::Integer8, 8, 0, 0, true,
         [&](Bytes& r) { setBufferSize(r, (64 << 20) + 5); },
         impossible + "a buffer size of 67108869 needs 67108869 bytes, more than the 4 payload "
                      "bytes of the record and 67108864 bytes of room."},
        {"largest buffer size for a short record", DURVType::Integer8, 8, 0, 0, true,
         [&](Bytes& r) { setBufferSize(r, 0x7FFFFFFF); },
         impossible + "a buffer size of 2147483647 needs 2147483647 bytes, more than the 4 "
                      "payload bytes of the record and 67108864 bytes of room."},
        {"image buffer's room beyond 64 MiB", DURVType::IplImage, 40, 0, 0, true,
         [&](Bytes& r) { setBufferSize(r, 1 << 30); },
         impossible + "a buffer size of 1073741824 needs 1073741988 bytes, more than the 200 "
                      "payload bytes of the record and 67108864 bytes of room."},
        {"buffer size beyond 32 bits", DURVType::Integer64, 4, 0, 0, true,
         [&](Bytes& r) { setBufferSize(r, 0x7FFFFFFF); },
         impossible + "a buffer of 2147483647 items of this type does not fit in 32 bits."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // For example, the matrix case gives bs 6 and vs 3, and Integer8 with bs 8 gives vs 4,
        // which leaves the 4 payload bytes named in the room reports.
        auto source = MakeSample("source", c.recordCode, c.recordBs, c.recordBs / 2, 3);
        // The 2 x 2 shape makes the 4 items that the matrix refusal case counts on.
        if (c.recordCode == DURVType::Matrix) {
            auto* m = static_cast<DURVMatrix*>(source->element.data);
            m->n = 2; // 2 x 2 items
        }
        Bytes record = Record(source->element);
        if (c.mutate) {
            c.mutate(record);
        }
        std::unique_ptr<Sample> target;
        DURVIOEltImplementation fresh;
        DURVIOEltImplementation* element = &fresh;
        if (c.targetCode != 0) {
            target = MakeSample("target", c.targetCode, c.targetBs, 1, 9);
            element = &target->element;
        }
        // A copy taken before the read, to check afterwards that a refusal changed nothing.
        DURVIOEltImplementation const before = *element;
        Bytes const payloadBefore = element->data != nullptr ? PayloadBytes(*element) : Bytes{};
        // Reports left over from building the samples are cleared, so only the read's own report
        // is compared.
        TakeReports();
        EXPECT_EQ(element->Deserialize(record.data(), record.size(), c.allocate), -1);
        EXPECT_EQ(TakeReports(), c.report.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.report});
        EXPECT_EQ(element->data, before.data);
        EXPECT_EQ(element->vectorSize, before.vectorSize);
        EXPECT_EQ(element->bufferSize, before.bufferSize);
        EXPECT_EQ(element->type.code, before.type.code);
        if (element->data != nullptr) {
            EXPECT_EQ(PayloadBytes(*element), payloadBefore);
        }
    }
    // A null source is refused with its own report.
    DURVIOEltImplementation e;
    EXPECT_EQ(e.Deserialize(nullptr, true), -1);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{impossible + "source pointer is NULL"});
}

TEST_F(DURVIOEltRecordTest, SerializeRefusesElementsItCannotWrite) {
    // All the headers of the cases fit in 24 words; zeroing it before each case leaves every part
    // pointer null, apart from the one a case sets.
    uint64_t header[24]; // room for any header
    Bytes record(256);
    struct Case {
        uint64_t code;
        int vectorSize;
        char const* report;
        size_t sizeOffset = 0; // header part: an int32 size of 2 and a part pointer behind it
        size_t pointerOffset = 0;
    };
    Case const cases[] = {
        {DURVType::CustomType, -1, "DURVIOElt serialization not supported for custom types."},
        {DURVType::DynamicStructure, -1,
         "DURVIOElt serialization impossible : unknown type for DURVIOElt."},
        {DURVType::Integer32, -1,
         "DURVIOElt serialization impossible : the payload size cannot be computed (buffer size "
         "1, vector size -1)."},
        // More items in use than the buffer holds: writing them would read past the buffer.
        {DURVType::Integer8, 2,
         "DURVIOElt serialization impossible : vector size 2 is bigger than buffer size 1."},
        {DURVType::Triangles3D, 2,
         "DURVIOElt serialization impossible : vector size 2 is bigger than buffer size 1."},
        {DURVType::Matrix, 0,
         "DURVIOElt serialization impossible : matrix size 2 is bigger than buffer size 1.", 8, 16},
        {DURVType::IplImage, 0,
         "DURVIOElt serialization impossible : image size 2 is bigger than buffer size 1.", 80, 88},
        {DURVType::DURVImage, 0,
         "DURVIOElt serialization impossible : data size 2 is bigger than buffer size 1.", 8, 32},
        {DURVType::AudioSignal, 0,
         "DURVIOElt serialization impossible : data size 2 is bigger than buffer size 1.", 12, 16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.report);
        DURVIOEltImplementation e;
        e.type.code = c.code;
        // With bs 1, a part size of 2 always exceeds the buffer. Each offset case writes that size
        // of 2 and a non-null pointer at the header offsets of the kind (the matrix gets n = 1 at
        // 12, so m x n = 2).
        e.bufferSize = 1;
        e.vectorSize = c.vectorSize;
        std::memset(header, 0, sizeof header);
        if (c.pointerOffset != 0) {
            int32_t const size = 2;
            void* const part = header;
            std::memcpy(reinterpret_cast<char*>(header) + c.sizeOffset, &size, sizeof size);
            std::memcpy(reinterpret_cast<char*>(header) + c.pointerOffset, &part, sizeof part);
            if (c.code == DURVType::Matrix) { // m = 2, n = 1
                int32_t const one = 1;
                std::memcpy(reinterpret_cast<char*>(header) + 12, &one, sizeof one);
            }
        }
        e.data = header;
        // Sizing alone fails silently; only the call that would write reports.
        EXPECT_EQ(e.Serialize(nullptr, 0), -1);
        EXPECT_TRUE(TakeReports().empty());
        EXPECT_EQ(e.Serialize(record.data(), 256), -1);
        EXPECT_EQ(TakeReports(), std::vector<std::string>{c.report});
    }
    // IsDeserializable answers true for any bytes, with a report that says so.
    EXPECT_TRUE(DURVIOElt::IsDeserializable(record.data()));
    EXPECT_EQ(TakeReports(),
              std::vector<std::string>{
                  "DURVIOElt::IsDeserializable not implemented yet. Returns always true."});
}

// Every proper prefix, from empty up to one byte short, must fail with exactly one report and
// leave no buffer behind.
TEST_F(DURVIOEltRecordTest, EveryPrefixOfAValidRecordIsRefused) {
    auto sources = EveryKind(5);
    for (auto& source : sources) {
        SCOPED_TRACE(source->name);
        Bytes const record = Record(source->element);
        for (size_t length = 0; length < record.size(); ++length) {
            SCOPED_TRACE(length);
            Bytes const prefix(record.begin(), record.begin() + static_cast<long>(length));
            ReadTarget fresh;
            EXPECT_EQ(fresh.element.Deserialize(prefix.data(), prefix.size(), true), -1);
            EXPECT_EQ(fresh.element.data, nullptr);
            EXPECT_EQ(TakeReports().size(), 1u);
        }
    }
}

TEST_F(DURVIOEltRecordTest, MutatedRecordsAreReadOrRefusedWithAReport) {
    // A fixed seed makes the same 400 rounds every run.
    std::mt19937 random(20240611);
    auto sources = EveryKind(7);
    auto targets = EveryKind(70);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        size_t const which = random() % sources.size();
        Bytes record = Record(sources[which]->element);
        int const flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            // Mostly the fixed fields and headers, where sizes and pointers live.
            size_t const span = std::min<size_t>(record.size(), random() % 2 ? 72 : 256);
            // Replaces a byte within the first 72 bytes (fixed part and start of the payload) or
            // within the first 256.
            record[random() % span] = static_cast<unsigned char>(random());
        }
        if (random() % 4 == 0) {
            // One round in four also cuts the record short.
            record.resize(random() % record.size());
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " " << sources[which]->name);
        ReadTarget fresh;
        int const newResult = fresh.element.Deserialize(record.data(), record.size(), true);
        size_t const newReports = TakeReports().size();
        // The only case where a refusal may come without a report: the mutated type code has no
        // known kind.
        bool const silent = OfNoKnownKind(record);
        EXPECT_TRUE((newResult == 0 && newReports == 0) ||
                    (newResult == -1 && (newReports == 1 || (silent && newReports == 0))));

        // The same record is also read into an existing buffer of the source's shape, which must
        // meet the same rule.
        auto& existing = targets[which]->element;
        int const oldResult = existing.Deserialize(record.data(), record.size(), false);
        size_t const oldReports = TakeReports().size();
        EXPECT_TRUE((oldResult == 0 && oldReports == 0) ||
                    (oldResult == -1 && (oldReports == 1 || (silent && oldReports == 0))));
        refused += (newResult == -1) + (oldResult == -1);
    }
    // More than 100 refusals over 800 reads, so the mutations really reach the checks rather than
    // all passing.
    EXPECT_GT(refused, 100); // the mutations do reach the checks
}

// Reads the header laid directly behind the element. A DURVImage counts 48 header bytes, plus
// dataSize 30 only once its data pointer is set (78).
TEST(DURVIOEltSerializedSize, ReadsTheHeaderBehindTheElement) {
    struct ElementWithImage {
        DURVIOEltImplementation element;
        DURVImage header;
    } withImage{};
    withImage.element.type.code = DURVType::DURVImage;
    withImage.element.bufferSize = 100;
    withImage.header.dataSize = 30;
    EXPECT_EQ(DURVIOElt::SerializedIOEltSizeInBytes(&withImage), 48);
    withImage.header.data = &withImage;
    EXPECT_EQ(DURVIOElt::SerializedIOEltSizeInBytes(&withImage), 78);

    struct ElementWithMatrix {
        DURVIOEltImplementation element;
        DURVMatrix header;
    } withMatrix{};
    withMatrix.element.type.code = DURVType::Matrix;
    withMatrix.element.bufferSize = 10;
    withMatrix.header.real = reinterpret_cast<double*>(&withMatrix);
    // 40 header bytes plus 10 doubles of the real part give 120; the null imaginary part adds
    // nothing.
    EXPECT_EQ(DURVIOElt::SerializedIOEltSizeInBytes(&withMatrix), 120);

    DURVIOEltImplementation plain;
    plain.vectorSize = 3;
    plain.bufferSize = 9;
    struct Case {
        uint64_t code;
        int size;
    };
    // With vectorSize 3, counted kinds give 3 items times the item size (3 × 96 = 288 for
    // CANUniFrame); Structure, RealObjects and AudioSignal come to the buffer size, 9; CustomType
    // and a null element give -1.
    Case const cases[] = {
        {DURVType::Integer32, 12},    {DURVType::TextAscii, 3},   {DURVType::Float64, 24},
        {DURVType::CANUniFrame, 288}, {DURVType::AudioSignal, 9}, {DURVType::Structure, 9},
        {DURVType::RealObjects, 9},   {DURVType::CustomType, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        plain.type.code = c.code;
        EXPECT_EQ(DURVIOElt::SerializedIOEltSizeInBytes(&plain), c.size);
    }
    EXPECT_EQ(DURVIOElt::SerializedIOEltSizeInBytes(nullptr), -1);
}

} // namespace
