// Binary record of an I/O element (format version 102): writing, validated reading and sizes.
#include <cstring>
#include <string>

#include "durv_folder.h"
#include "durv_io_elt.h"
#include "durv_io_elt_size.h"
#include "durv_payload_layout.h"
#include "durv_report.h"

using DURVPrivate::PayloadKind;

namespace {

// Serialize always writes this version, so every record it writes carries a time of issue;
// Deserialize accepts this version and any lower one, and refuses higher ones before it reads
// further.
constexpr int32_t kRecordVersion = 102;
// Records of this version and below carry no time of issue.
constexpr int32_t kLastVersionWithoutTimeOfIssue = 100;
// Fixed bytes of a version-102 record besides the unit and name texts.
constexpr int64_t kFixedRecordBytes = 68;
// A new buffer is sized by the record's buffer size, which nothing in the record vouches for
// beyond the payload it carries: a read gives a new buffer at most this much room besides it.
constexpr int64_t kLargestSpareRoom = int64_t{64} << 20;

// The pointer fields inside the headers are rewritten by a record to mark presence.
namespace Layout = DURVPrivate::PayloadLayout;

// Prefix shared by the refusals of Deserialize and its helpers, so each message starts the same
// and Refuse only adds the detail.
char const kImpossible[] = "DURVIOElt deserialization impossible : ";

// Reports at level 0 and returns; it never throws, so each caller must return -1 or false itself
// after a refusal.
void Refuse(std::string const& text) {
    DURV::ReportError(text.c_str(), 0);
}

// Reads through memcpy, so a field at any byte offset of a record or header is read without
// alignment or type-punning concerns.
template <typename T> T LoadAt(void const* base, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<unsigned char const*>(base) + offset, sizeof value);
    return value;
}

// The write counterpart of LoadAt; used to rewrite pointer fields inside a header copy.
template <typename T> void StoreAt(void* base, size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &value, sizeof value);
}

// An absent text and an empty one both count as length 0, so a record cannot tell them apart;
// TakeText maps length 0 back without creating a string.
int32_t TextLength(DURVStackedString<40> const* text) {
    return text != nullptr ? text->length : 0;
}

// The items of a payload that its element's buffer size bounds, and what they are called: the
// vector size of the item kinds and of triangles, the size of the present part of the other
// header kinds. -1 where the buffer size bounds nothing (texts, structures, absent parts).
int64_t ItemsInUse(PayloadKind kind, void const* data, int32_t vectorSize, char const*& what) {
    // The default name covers the item kinds and triangles; the header cases below replace it
    // before returning.
    what = "vector size";
    switch (kind) {
    case PayloadKind::TextAscii:
    case PayloadKind::Structure:
        return -1;
    case PayloadKind::Matrix: {
        what = "matrix size";
        // The matrix counts as present when either its real or imaginary pointer is set; m and n
        // are widened to 64 bits, so 3 x 4 gives 12 and large sizes cannot overflow the product.
        bool const present = LoadAt<void const*>(data, Layout::MatrixRealOffset) != nullptr ||
                             LoadAt<void const*>(data, Layout::MatrixImaginaryOffset) != nullptr;
        return present ? int64_t{LoadAt<int32_t>(data, offsetof(DURVMatrix, m))} *
                             LoadAt<int32_t>(data, offsetof(DURVMatrix, n))
                       : -1;
    }
    // Without pixel data the image size bounds nothing, so -1 lets Serialize skip the comparison.
    case PayloadKind::IplImage:
        what = "image size";
        return LoadAt<void const*>(data, Layout::IplImageDataOffset) != nullptr
                   ? LoadAt<int32_t>(data, Layout::IplImageSizeOffset)
                   : -1;
    case PayloadKind::DURVImage:
        what = "data size";
        return LoadAt<void const*>(data, Layout::ImageDataOffset) != nullptr
                   ? LoadAt<int32_t>(data, Layout::ImageDataSizeOffset)
                   : -1;
    // The audio data size is read as unsigned 32-bit, so a large value stays positive once
    // widened.
    case PayloadKind::AudioSignal:
        what = "data size";
        return LoadAt<void const*>(data, Layout::AudioSamplesOffset) != nullptr
                   ? int64_t{LoadAt<uint32_t>(data, Layout::AudioDataSizeOffset)}
                   : -1;
    // Triangles are a header kind, but their three arrays are sized by the vector size, so that is
    // what the buffer size bounds.
    case PayloadKind::Triangles3D:
        return vectorSize;
    // Kinds with a positive item size count their items by the vector size; any other kind bounds
    // nothing.
    default:
        return DURVPrivate::ItemSize(kind) > 0 ? vectorSize : -1;
    }
}

// ---- Writing ----

class RecordWriter {
public:
    // The writer checks no bounds: Serialize creates it only after checking the record size
    // against the caller's capacity.
    explicit RecordWriter(unsigned char* destination) : start(destination), cursor(destination) {}

    // The width written is sizeof T, so the argument's type fixes the field width: Put<char>(0)
    // writes one byte, Put(bufferSize) four.
    template <typename T> void Put(T value) { PutBytes(&value, sizeof value); }
    void PutBytes(void const* bytes, size_t count) {
        if (count > 0) {
            std::memcpy(cursor, bytes, count);
        }
        cursor += count;
    }
    // Writes a text with its length and, when not empty, its bytes and a zero byte.
    void PutText(DURVStackedString<40> const* text) {
        // Example: the text "mV" writes length 2, then 'm', 'V' and a zero byte, 7 bytes in all;
        // an empty or absent text writes only the 4-byte length, which ReadText matches.
        int32_t const length = TextLength(text);
        Put(length);
        if (length > 0) {
            PutBytes(text->data, static_cast<size_t>(length));
            Put<char>(0);
        }
    }
    // Lets WriteHeaderPayload note where the header copy starts and where each part lands.
    unsigned char* Here() const { return cursor; }
    int Written() const { return static_cast<int>(cursor - start); }

private:
    unsigned char* start;
    unsigned char* cursor;
};

// Copies a header from data into the record, then each present part behind it, rewriting the
// header copy's pointer to where the part was written.
struct HeaderPart {
    // Offset of the part's pointer inside the header.
    size_t pointerOffset;
    // Bytes copied from that pointer when the part is present.
    int64_t bytes;
};

// The header is copied first and the present parts are appended in the order given; the reader
// takes them in the same order, so this order and TakeParts' must agree.
void WriteHeaderPayload(RecordWriter& writer, void const* data, size_t headerBytes,
                        HeaderPart const* parts, int partCount) {
    // Captured before the header is written, so the pointer fields of this copy can be patched
    // after each part is placed.
    unsigned char* const header = writer.Here();
    writer.PutBytes(data, headerBytes);
    for (int i = 0; i < partCount; ++i) {
        void const* const part = LoadAt<void const*>(data, parts[i].pointerOffset);
        // An absent part is skipped, and its null pointer stays in the header copy: that null is
        // how the reader knows the part is missing.
        if (part == nullptr) {
            continue;
        }
        // The reader only tests this pointer for null, and PlaceParts replaces it on reading, so
        // only its being non-null carries meaning.
        StoreAt<void*>(header, parts[i].pointerOffset, writer.Here());
        writer.PutBytes(part, static_cast<size_t>(parts[i].bytes));
    }
}

// ---- Reading ----

// Reads from a record of known length; every read first checks the bytes left.
class RecordReader {
public:
    // The length comes from the caller; the length-unaware Deserialize passes SIZE_MAX.
    RecordReader(unsigned char const* record, size_t length) : start(record), size(length) {}

    // Takes count bytes; null (and a report) when fewer are left.
    unsigned char const* Take(int64_t count, char const* what) {
        // Written as count > size - offset rather than offset + count > size, so the sum cannot
        // wrap; offset never exceeds size because every advance passed this test. Example: size
        // 100, offset 90, count 16 is refused with "16 bytes at offset 90, 10 are left".
        if (count < 0 || static_cast<uint64_t>(count) > size - offset) {
            Refuse(std::string(kImpossible) + "the record is truncated: " + what + " needs " +
                   std::to_string(count) + " bytes at offset " + std::to_string(offset) + ", " +
                   std::to_string(size - offset) + " are left.");
            return nullptr;
        }
        unsigned char const* const here = start + offset;
        // The offset moves only on success; after a refusal every caller stops reading.
        offset += static_cast<size_t>(count);
        return here;
    }
    // Copies into value, so fields at unaligned offsets read correctly; returns false after Take
    // has reported.
    template <typename T> bool Get(T& value, char const* what) {
        unsigned char const* const bytes = Take(sizeof value, what);
        if (bytes != nullptr) {
            std::memcpy(&value, bytes, sizeof value);
        }
        return bytes != nullptr;
    }

private:
    unsigned char const* start;
    size_t size;
    size_t offset = 0;
};

// The bytes point into the record and are copied only by TakeText after every check has passed;
// length 0 leaves bytes null.
struct RecordText {
    int32_t length = 0;
    char const* bytes = nullptr;
};

// The fields of a record, taken apart and checked before anything of the element changes.
struct ParsedRecord {
    int32_t version = 0;
    int32_t bufferSize = 0;
    int32_t vectorSize = 0;
    int64_t timestamp = 0;
    // Read as 8 bytes and turned into a DURVTypeInfo to find the payload kind.
    uint64_t code = 0;
    RecordText unit;
    RecordText name;
    int64_t frequency = 0;
    int32_t quality = 0;
    int32_t misc[3] = {0, 0, 0};
};

// Mirrors PutText: a length, then for a non-empty text its bytes and the zero byte.
bool ReadText(RecordReader& reader, RecordText& text, char const* what) {
    if (!reader.Get(text.length, what)) {
        return false;
    }
    // A negative length is refused here, since length + 1 could otherwise turn a corrupt -1 into a
    // zero-byte take.
    if (text.length < 0) {
        Refuse(std::string(kImpossible) + "negative " + what + " " + std::to_string(text.length) +
               ".");
        return false;
    }
    if (text.length == 0) {
        return true;
    }
    // Widened before adding 1, so a length of INT32_MAX cannot overflow; the extra byte is the
    // zero byte the writer appends.
    text.bytes = reinterpret_cast<char const*>(reader.Take(int64_t{text.length} + 1, what));
    return text.bytes != nullptr;
}

// The fields are read in the order Serialize writes them; any change to one side must be made to
// the other.
bool ReadFields(RecordReader& reader, ParsedRecord& record) {
    int64_t timeOfIssue = 0;
    if (!reader.Get(record.bufferSize, "the buffer size") ||
        !reader.Get(record.vectorSize, "the vector size") ||
        !reader.Get(record.timestamp, "the timestamp")) {
        return false;
    }
    // Records above version 100 carry a time of issue, which must be read to reach the type code;
    // it goes to a local and is not stored in the element.
    if (record.version > kLastVersionWithoutTimeOfIssue &&
        !reader.Get(timeOfIssue, "the time of issue")) {
        return false;
    }
    // The chain stops at the first failing read, which has already reported.
    return reader.Get(record.code, "the type code") &&
           ReadText(reader, record.unit, "unit length") &&
           ReadText(reader, record.name, "name length") &&
           reader.Get(record.frequency, "the frequency") &&
           reader.Get(record.quality, "the quality") && reader.Get(record.misc[0], "misc1") &&
           reader.Get(record.misc[1], "misc2") && reader.Get(record.misc[2], "misc3");
}

// A text absent in the record (length 0) empties an existing string and leaves an absent one.
void TakeText(DURVStackedString<40>*& target, RecordText const& text) {
    // Length 0 empties an existing string and leaves an absent one absent, so no string is
    // allocated for an empty text.
    if (text.length == 0) {
        if (target != nullptr) {
            *target = "";
        }
        return;
    }
    // The value is built first, so an existing string is replaced whole; the record's zero byte is
    // not copied.
    DURVStackedString<40> value;
    value.concat(text.length, text.bytes);
    if (target == nullptr) {
        target = new DURVStackedString<40>(value);
    } else {
        *target = value;
    }
}

// One part of a header payload as the record holds it, and where it goes.
struct PartCopy {
    unsigned char const* source = nullptr;
    int64_t bytes = 0;
    unsigned char* destination = nullptr;
};

// The payload of a record, checked against the buffer it is going to: where each part comes
// from and how large it is.
struct PayloadPlan {
    // None until PlanPayload sets the record's kind.
    PayloadKind kind = PayloadKind::None;
    // Points into the record, not into the element.
    unsigned char const* block = nullptr; // plain kinds: the items; header kinds: the header
    int64_t blockBytes = 0;
    // At most three parts, the count of triangle arrays.
    PartCopy parts[3];
    // Stays 0 for plain kinds; set only once TakeParts has taken every present part.
    int partCount = 0;
};

// Negative counts are refused as well. Example: a 3 x 4 matrix (12 items) against a capacity of 10
// is refused.
bool PartFits(int64_t items, int64_t capacity, char const* what) {
    if (items >= 0 && items <= capacity) {
        return true;
    }
    Refuse(std::string(kImpossible) + what + " of " + std::to_string(items) +
           " items does not fit in a buffer size of " + std::to_string(capacity) + ".");
    return false;
}

// Takes the present parts (their pointer field in the record's header is set) in order.
bool TakeParts(RecordReader& reader, PayloadPlan& plan, size_t const* pointerOffsets,
               int64_t const* bytes, int count) {
    // Presence is read from the record's own header copy (plan.block), in the order
    // WriteHeaderPayload appended the parts; an absent part stays empty, so it is neither copied
    // nor counted.
    for (int i = 0; i < count; ++i) {
        if (LoadAt<void const*>(plan.block, pointerOffsets[i]) == nullptr) {
            plan.parts[i] = PartCopy{};
            continue;
        }
        plan.parts[i].bytes = bytes[i];
        plan.parts[i].source = reader.Take(bytes[i], "a payload part");
        if (plan.parts[i].source == nullptr) {
            return false;
        }
    }
    plan.partCount = count;
    return true;
}

// Checks the payload of the record against a buffer of capacity items (the element's buffer
// size, or the record's own for a new buffer) and notes where its parts are.
bool PlanPayload(RecordReader& reader, ParsedRecord const& record, PayloadKind kind,
                 int64_t capacity, PayloadPlan& plan) {
    // Plain kinds carry one block whose size follows from the vector and buffer sizes; header
    // kinds carry their header, then their present parts.
    plan.kind = kind;
    DURVTypeInfo const type(record.code);
    if (!DURVPrivate::IsHeaderKind(kind)) {
        int const used = DURVPrivate::UsedSizeInBytes(type, record.vectorSize, record.bufferSize,
                                                      nullptr, nullptr);
        // A negative used size stands for a byte count too large for 32 bits.
        if (used < 0) {
            Refuse(std::string(kImpossible) + "the payload size does not fit in 32 bits.");
            return false;
        }
        plan.blockBytes = used;
        plan.block = reader.Take(used, "the payload");
        return plan.block != nullptr;
    }
    plan.blockBytes = DURVPrivate::HeaderSize(kind);
    plan.block = reader.Take(plan.blockBytes, "the payload header");
    if (plan.block == nullptr) {
        return false;
    }
    switch (kind) {
    case PayloadKind::Matrix: {
        int64_t const m = LoadAt<int32_t>(plan.block, offsetof(DURVMatrix, m));
        int64_t const n = LoadAt<int32_t>(plan.block, offsetof(DURVMatrix, n));
        // Negative sides are refused explicitly, since -2 x -3 would pass the fit check as 6
        // items.
        if (m < 0 || n < 0) {
            Refuse(std::string(kImpossible) + "negative matrix size " + std::to_string(m) + " x " +
                   std::to_string(n) + ".");
            return false;
        }
        if (!PartFits(m * n, capacity, "a matrix part")) {
            return false;
        }
        size_t const offsets[2] = {Layout::MatrixRealOffset, Layout::MatrixImaginaryOffset};
        // The real and imaginary parts have the same size: MatrixPartItemBytes for each of the m x
        // n items.
        int64_t const part = Layout::MatrixPartItemBytes * m * n;
        int64_t const bytes[2] = {part, part};
        return TakeParts(reader, plan, offsets, bytes, 2);
    }
    case PayloadKind::IplImage: {
        // The image size is checked against the capacity only when pixels are present; without
        // them TakeParts skips that part, and the ROI part always has its fixed size.
        int64_t const imageSize = LoadAt<int32_t>(plan.block, Layout::IplImageSizeOffset);
        bool const hasPixels =
            LoadAt<void const*>(plan.block, Layout::IplImageDataOffset) != nullptr;
        if (hasPixels && !PartFits(imageSize, capacity, "an image")) {
            return false;
        }
        size_t const offsets[2] = {Layout::IplRoiOffset, Layout::IplImageDataOffset};
        int64_t const bytes[2] = {Layout::IplRoiBytes, imageSize};
        return TakeParts(reader, plan, offsets, bytes, 2);
    }
    case PayloadKind::DURVImage: {
        int64_t const dataSize = LoadAt<int32_t>(plan.block, Layout::ImageDataSizeOffset);
        bool const hasData = LoadAt<void const*>(plan.block, Layout::ImageDataOffset) != nullptr;
        if (hasData && !PartFits(dataSize, capacity, "an image")) {
            return false;
        }
        return TakeParts(reader, plan, &Layout::ImageDataOffset, &dataSize, 1);
    }
    case PayloadKind::AudioSignal: {
        // Read unsigned and widened, as ItemsInUse does.
        int64_t const dataSize = LoadAt<uint32_t>(plan.block, Layout::AudioDataSizeOffset);
        bool const hasSamples =
            LoadAt<void const*>(plan.block, Layout::AudioSamplesOffset) != nullptr;
        if (hasSamples && !PartFits(dataSize, capacity, "an audio signal")) {
            return false;
        }
        return TakeParts(reader, plan, &Layout::AudioSamplesOffset, &dataSize, 1);
    }
    // No fit check is needed here: Deserialize has already refused a vector size larger than the
    // capacity, and each of the three arrays has its own item size.
    case PayloadKind::Triangles3D: {
        int64_t bytes[3];
        for (int i = 0; i < 3; ++i) {
            bytes[i] = int64_t{Layout::TriangleItemBytes[i]} * record.vectorSize;
        }
        return TakeParts(reader, plan, Layout::TriangleArrayOffsets, bytes, 3);
    }
    default:
        return false;
    }
}

// The payload bytes the record carries: the plain block or header, and the parts present.
int64_t CarriedBytes(PayloadPlan const& plan) {
    // Absent parts add nothing; the sum is what Deserialize weighs against the bytes a new buffer
    // needs.
    int64_t bytes = plan.blockBytes;
    for (int i = 0; i < plan.partCount; ++i) {
        bytes += plan.parts[i].source != nullptr ? plan.parts[i].bytes : 0;
    }
    return bytes;
}

// Where each part of a header kind goes: positions in a new buffer, or the element's own
// pointers in an existing one (matrix parts always at their positions). Sets the header's
// pointer fields accordingly.
void PlaceParts(PayloadPlan& plan, unsigned char* data, int64_t bufferSize, bool newBuffer,
                unsigned char const* oldHeader) {
    // Three choices for each part: in an existing buffer (keepOwn) the pointer the old header
    // held, so the part lands where the element's data already was; in a new buffer a null pointer
    // for an absent part, so the header says it is missing; otherwise the computed position. A
    // part is copied only when the record carries it.
    auto place = [&](int part, size_t pointerOffset, unsigned char* position, bool keepOwn) {
        unsigned char* target = position;
        if (keepOwn) {
            target = static_cast<unsigned char*>(LoadAt<void*>(oldHeader, pointerOffset));
        } else if (newBuffer && plan.parts[part].source == nullptr) {
            target = nullptr;
        }
        StoreAt<void*>(data, pointerOffset, target);
        plan.parts[part].destination = plan.parts[part].source != nullptr ? target : nullptr;
    };
    switch (plan.kind) {
    case PayloadKind::Matrix:
        // Matrix parts always go to positions derived from the capacity: the imaginary part
        // follows room for capacity real items, e.g. sizeof(DURVMatrix) + 10 x MatrixPartItemBytes
        // for a capacity of 10.
        place(0, Layout::MatrixRealOffset, data + sizeof(DURVMatrix), false);
        place(1, Layout::MatrixImaginaryOffset,
              data + sizeof(DURVMatrix) + Layout::MatrixPartItemBytes * bufferSize, false);
        return;
    case PayloadKind::IplImage: {
        // In a new buffer the ROI follows the header, and the pixels follow the ROI, or the header
        // directly when there is no ROI.
        bool const hasRoi = plan.parts[0].source != nullptr;
        place(0, Layout::IplRoiOffset, data + Layout::IplHeaderBytes, !newBuffer);
        place(1, Layout::IplImageDataOffset,
              data + Layout::IplHeaderBytes + (hasRoi ? Layout::IplRoiBytes : 0), !newBuffer);
        return;
    }
    case PayloadKind::DURVImage:
        place(0, Layout::ImageDataOffset, data + sizeof(DURVImage), !newBuffer);
        return;
    case PayloadKind::AudioSignal:
        place(0, Layout::AudioSamplesOffset, data + sizeof(DURVAudioSignal), !newBuffer);
        return;
    case PayloadKind::Triangles3D: {
        // The three arrays lie one after another, each with room for capacity items of its own
        // size.
        int64_t offset = sizeof(DURVTriangles3D);
        for (int i = 0; i < 3; ++i) {
            place(i, Layout::TriangleArrayOffsets[i], data + offset, !newBuffer);
            offset += int64_t{Layout::TriangleItemBytes[i]} * bufferSize;
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

// With a null destination it only returns the size, or -1, and reports nothing; reports are made
// only when a write is asked for.
int DURVIOEltImplementation::Serialize(void* destination, unsigned int capacity) {
    PayloadKind const kind = DURVPrivate::KindOf(type);
    int const used = IOEltUsedSizeInBytes(nullptr);
    if (used < 0) {
        if (destination == nullptr) {
            return -1;
        }
        if (kind == PayloadKind::CustomType) {
            DURV::ReportError("DURVIOElt serialization not supported for custom types.", 0);
        } else if (kind == PayloadKind::None) {
            DURV::ReportError("DURVIOElt serialization impossible : unknown type for DURVIOElt.",
                              0);
        } else {
            Refuse("DURVIOElt serialization impossible : the payload size cannot be computed "
                   "(buffer size " +
                   std::to_string(bufferSize) + ", vector size " + std::to_string(vectorSize) +
                   ").");
        }
        return -1;
    }
    // More items in use than the buffer holds would be copied from past the buffer's end.
    char const* what = nullptr;
    int64_t const items = Data() != nullptr ? ItemsInUse(kind, Data(), vectorSize, what) : -1;
    // Example: a matrix of 12 items in an element whose buffer size is 10 is refused, since its
    // parts would be read past the buffer.
    if (items > bufferSize) {
        if (destination != nullptr) {
            Refuse(std::string("DURVIOElt serialization impossible : ") + what + " " +
                   std::to_string(items) + " is bigger than buffer size " +
                   std::to_string(bufferSize) + ".");
        }
        return -1;
    }
    int32_t const unitLength = TextLength(type.unit);
    int32_t const nameLength = TextLength(type.name);
    // Each non-empty text adds its length plus a zero byte. Example: unit "mV" and no name gives
    // 68 + 3 = 71 bytes before the payload.
    int64_t const headerBytes = kFixedRecordBytes + (unitLength > 0 ? unitLength + 1 : 0) +
                                (nameLength > 0 ? nameLength + 1 : 0);
    int const recordSize = DURVPrivate::SizeResult(headerBytes + used);
    // A negative result is reported as a record too large for 32 bits.
    if (recordSize < 0) {
        if (destination != nullptr) {
            DURV::ReportError(
                "DURVIOElt serialization impossible : the record size does not fit in 32 bits.", 0);
        }
        return -1;
    }
    if (destination == nullptr) {
        return recordSize;
    }
    // A capacity too small for the record returns -1 without a report and writes nothing, so
    // callers size the destination with a null-destination call first.
    if (static_cast<unsigned int>(recordSize) > capacity) {
        return -1;
    }
    RecordWriter writer(static_cast<unsigned char*>(destination));
    // This order must match ReadFields; the time of issue is always written, as befits version
    // 102.
    writer.Put(kRecordVersion);
    writer.Put(bufferSize);
    writer.Put(vectorSize);
    writer.Put(timestamp);
    writer.Put(timeOfIssue);
    writer.Put(type.code);
    writer.PutText(type.unit);
    writer.PutText(type.name);
    writer.Put(frequency);
    writer.Put(quality);
    writer.Put(misc1);
    writer.Put(misc2);
    writer.Put(misc3);
    void const* const payload = Data();
    // An element without data ends its record after the fixed fields and texts.
    if (payload == nullptr) {
        return writer.Written();
    }
    switch (kind) {
    case PayloadKind::Matrix: {
        auto const* matrix = static_cast<DURVMatrix const*>(payload);
        // The same part size that PlanPayload expects on reading.
        int64_t const part = Layout::MatrixPartItemBytes * int64_t{matrix->m} * matrix->n;
        HeaderPart const parts[2] = {{Layout::MatrixRealOffset, part},
                                     {Layout::MatrixImaginaryOffset, part}};
        WriteHeaderPayload(writer, payload, sizeof(DURVMatrix), parts, 2);
        break;
    }
    case PayloadKind::IplImage: {
        HeaderPart const parts[2] = {
            {Layout::IplRoiOffset, Layout::IplRoiBytes},
            {Layout::IplImageDataOffset, LoadAt<int32_t>(payload, Layout::IplImageSizeOffset)}};
        WriteHeaderPayload(writer, payload, Layout::IplHeaderBytes, parts, 2);
        break;
    }
    case PayloadKind::DURVImage: {
        HeaderPart const part = {Layout::ImageDataOffset,
                                 static_cast<struct DURVImage const*>(payload)->dataSize};
        WriteHeaderPayload(writer, payload, sizeof(struct DURVImage), &part, 1);
        break;
    }
    case PayloadKind::AudioSignal: {
        HeaderPart const part = {Layout::AudioSamplesOffset,
                                 static_cast<DURVAudioSignal const*>(payload)->dataSize};
        WriteHeaderPayload(writer, payload, sizeof(DURVAudioSignal), &part, 1);
        break;
    }
    case PayloadKind::Triangles3D: {
        HeaderPart parts[3];
        for (int i = 0; i < 3; ++i) {
            parts[i] = {Layout::TriangleArrayOffsets[i],
                        int64_t{Layout::TriangleItemBytes[i]} * vectorSize};
        }
        WriteHeaderPayload(writer, payload, sizeof(DURVTriangles3D), parts, 3);
        break;
    }
    default:
        // Plain kinds copy their used bytes in one block.
        writer.PutBytes(payload, static_cast<size_t>(used));
        break;
    }
    return writer.Written();
}

int DURVIOEltImplementation::Deserialize(void* record, bool allocate) {
    // The record's length is not known here: its own lengths are trusted, every other check
    // still applies.
    return DURVIOElt::Deserialize(record, SIZE_MAX, allocate);
}

// Every check, including the whole payload plan, runs before the element is touched, so each -1
// leaves the element as it was; only allocation and the copies follow.
int DURVIOElt::Deserialize(void const* record, size_t length, bool allocate) {
    if (record == nullptr) {
        DURV::ReportError("DURVIOElt deserialization impossible : source pointer is NULL", 0);
        return -1;
    }
    RecordReader reader(static_cast<unsigned char const*>(record), length);
    ParsedRecord parsed;
    if (!reader.Get(parsed.version, "the format version")) {
        return -1;
    }
    if (parsed.version > kRecordVersion) {
        Refuse("Wrong binary format version for DURVIOElt, received = " +
               std::to_string(parsed.version) + ", current = " + std::to_string(kRecordVersion));
        return -1;
    }
    // An element without data can only receive the record into a new buffer, so allocate must be
    // set.
    bool const newBuffer = Data() == nullptr;
    if (newBuffer && !allocate) {
        DURV::ReportError(
            "DURVIOElt deserialization impossible : destination is not allocated properly.", 0);
        return -1;
    }
    if (!ReadFields(reader, parsed)) {
        return -1;
    }
    if (parsed.bufferSize < 0 || parsed.vectorSize < 0) {
        Refuse(std::string(kImpossible) + "negative buffer size " +
               std::to_string(parsed.bufferSize) + " or vector size " +
               std::to_string(parsed.vectorSize) + ".");
        return -1;
    }
    // Example: an element holding 100 items takes a record whose buffer size is 80 and vector size
    // 50, and refuses one whose buffer size is 120; a new buffer takes the record's own buffer
    // size as capacity.
    int32_t const capacity = newBuffer ? parsed.bufferSize : BufferSize();
    if (!newBuffer && parsed.bufferSize > capacity) {
        DURV::ReportError("DURVIOElt deserialization impossible : deserialized buffer size is "
                          "bigger than allocated buffer size.",
                          0);
        return -1;
    }
    if (parsed.vectorSize > capacity) {
        DURV::ReportError("DURVIOElt deserialization impossible : deserialized vector size is "
                          "bigger than allocated buffer size.",
                          0);
        return -1;
    }
    DURVTypeInfo const recordType(parsed.code);
    PayloadKind const kind = DURVPrivate::KindOf(recordType);
    if (kind == PayloadKind::CustomType) {
        DURV::ReportError("DURVIOElt deserialization not supported for custom types.", 0);
        return -1;
    }
    if (kind == PayloadKind::None) {
        // A record of no known kind is refused without a report.
        return -1;
    }
    // The bytes a buffer of capacity items of the record's type needs, whether or not the record
    // fills it.
    int const neededBytes = DURVPrivate::NeededSizeInBytes(recordType, capacity, nullptr);
    if (neededBytes < 0) {
        Refuse(std::string(kImpossible) + "a buffer of " + std::to_string(capacity) +
               " items of this type does not fit in 32 bits.");
        return -1;
    }
    if (!newBuffer) {
        // The element keeps its buffer: the record's type must not claim more bytes than the
        // buffer holds, and a header kind must meet the same header kind.
        PayloadKind const ownKind = DURVPrivate::KindOf(Type());
        // A header kind must meet the same header kind, since headers and part pointers differ
        // from kind to kind; two plain kinds may differ as long as the bytes fit.
        if ((DURVPrivate::IsHeaderKind(kind) || DURVPrivate::IsHeaderKind(ownKind)) &&
            kind != ownKind) {
            Refuse(std::string(kImpossible) +
                   "the record's payload kind differs from the element's buffer.");
            return -1;
        }
        int const heldBytes = DURVPrivate::NeededSizeInBytes(Type(), capacity, nullptr);
        if (heldBytes < 0 || neededBytes > heldBytes) {
            Refuse(std::string(kImpossible) + "the record needs " + std::to_string(neededBytes) +
                   " bytes, the element's buffer holds " + std::to_string(heldBytes) + ".");
            return -1;
        }
    }
    PayloadPlan plan;
    if (!PlanPayload(reader, parsed, kind, capacity, plan)) {
        return -1;
    }
    int64_t const carried = CarriedBytes(plan);
    // Example: if the type's items take 4 bytes, a buffer size of 20,000,000 needs 80,000,000
    // bytes; with 100 bytes carried, 79,999,900 exceeds the 67,108,864 allowed and the record is
    // refused.
    if (newBuffer && neededBytes - carried > kLargestSpareRoom) {
        Refuse(std::string(kImpossible) + "a buffer size of " + std::to_string(capacity) +
               " needs " + std::to_string(neededBytes) + " bytes, more than the " +
               std::to_string(carried) + " payload bytes of the record and " +
               std::to_string(kLargestSpareRoom) + " bytes of room.");
        return -1;
    }

    unsigned char* data = static_cast<unsigned char*>(Data());
    if (newBuffer) {
        // The new buffer is sized for the full capacity, not just the bytes carried.
        data = static_cast<unsigned char*>(DURV::AllocSharedMemory(neededBytes));
        if (data == nullptr) {
            DURV::ReportError("DURVIOelt deserialization impossible : not enough memory.", 0);
            return -1;
        }
        // Only a new buffer takes the record's buffer size; an existing element keeps its own
        // capacity even when the record's is smaller.
        BufferSize() = parsed.bufferSize;
    }
    VectorSize() = parsed.vectorSize;
    Timestamp() = parsed.timestamp;
    DURVTypeInfo& ownType = Type();
    ownType.code = parsed.code;
    TakeText(ownType.unit, parsed.unit);
    TakeText(ownType.name, parsed.name);
    Frequency() = parsed.frequency;
    Quality() = parsed.quality;
    Misc1() = parsed.misc[0];
    Misc2() = parsed.misc[1];
    Misc3() = parsed.misc[2];
    // Data is assigned last; for an existing buffer it is the same pointer.
    Data() = data;

    if (!DURVPrivate::IsHeaderKind(kind)) {
        if (plan.blockBytes > 0) {
            std::memcpy(data, plan.block, static_cast<size_t>(plan.blockBytes));
        }
        // The text is ended with a zero byte only when there is room: with capacity 16 and vector
        // size 5, data[5] is set; with vector size 16 nothing is added.
        if (kind == PayloadKind::TextAscii && parsed.vectorSize < capacity) {
            data[parsed.vectorSize] = 0;
        }
        return 0;
    }
    // An existing buffer keeps its own part pointers, read before its header is replaced.
    unsigned char oldHeader[Layout::IplHeaderBytes] = {};
    // The old header must be saved before the copy below overwrites it, since PlaceParts reads the
    // element's own part pointers from it.
    if (!newBuffer) {
        std::memcpy(oldHeader, data, static_cast<size_t>(plan.blockBytes));
    }
    std::memcpy(data, plan.block, static_cast<size_t>(plan.blockBytes));
    // The record's pointer fields held the writer's addresses; PlaceParts replaces them before any
    // part is copied.
    PlaceParts(plan, data, capacity, newBuffer, oldHeader);
    for (int i = 0; i < plan.partCount; ++i) {
        PartCopy const& part = plan.parts[i];
        // Absent parts and zero-length parts are skipped.
        if (part.destination != nullptr && part.bytes > 0) {
            std::memcpy(part.destination, part.source, static_cast<size_t>(part.bytes));
        }
    }
    return 0;
}

bool DURVIOElt::IsDeserializable(void*) {
    DURV::ReportError("DURVIOElt::IsDeserializable not implemented yet. Returns always true.", 0);
    return true;
}

// Expects the payload header to follow directly after the element object in memory (object + 1),
// and reads its pointer fields from there.
int DURVIOElt::SerializedIOEltSizeInBytes(void* element) {
    if (element == nullptr) {
        return -1;
    }
    auto* const object = static_cast<DURVIOEltImplementation*>(element);
    void const* const header = object + 1;
    int64_t const vs = object->VectorSize();
    int64_t const bs = object->BufferSize();
    if (vs < 0 || bs < 0) {
        return -1;
    }
    PayloadKind const kind = DURVPrivate::SerializedSizeKindOf(object->Type());
    switch (kind) {
    case PayloadKind::Matrix: {
        // Each present matrix part counts at the full buffer size, not the current m x n: a buffer
        // size of 10 gives 10 x MatrixPartItemBytes for each part.
        int64_t const part = Layout::MatrixPartItemBytes * bs;
        return DURVPrivate::SizeResult(
            int64_t{sizeof(DURVMatrix)} +
            (LoadAt<void const*>(header, Layout::MatrixRealOffset) != nullptr ? part : 0) +
            (LoadAt<void const*>(header, Layout::MatrixImaginaryOffset) != nullptr ? part : 0));
    }
    case PayloadKind::IplImage:
    case PayloadKind::DURVImage:
    case PayloadKind::Triangles3D:
        return DURVPrivate::UsedSizeInBytes(object->Type(), vs, bs, header, nullptr);
    case PayloadKind::CustomType:
        return -1;
    case PayloadKind::None:
        // The buffer size itself is returned as the byte count, checked for fit.
        return DURVPrivate::SizeResult(bs);
    default:
        // Other kinds: item size times the vector size, checked for fit.
        return DURVPrivate::SizeResult(DURVPrivate::ItemSize(kind) * vs);
    }
}
