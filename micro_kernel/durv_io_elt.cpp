// I/O element: typed accessors with their checks, and the byte-size rules of every payload kind.
#include "durv_io_elt.h"

#include <cstring>

#include "durv_io_elt_size.h"
#include "durv_ipl_image.h"
#include "durv_kernel_forwarders.h"
#include "durv_payload_layout.h"
#include "durv_report.h"

namespace DURVPrivate {
namespace {

// The test order of the size rules: the first row whose filter accepts a type names its kind.
struct KindRow {
    // This is the kind that KindOf reports when `filter` is the first in the table to accept the
    // type.
    PayloadKind kind;
    DURVTypeFilterBase const* filter;
};

// Order decides ties. A type accepted by two filters takes the earlier row's kind; for example, a
// type accepted by both FilterInteger8 and FilterStream8 would count as Integer8.
KindRow const kindRows[] = {
    {PayloadKind::Integer8, &DURV::FilterInteger8},
    {PayloadKind::Integer16, &DURV::FilterInteger16},
    {PayloadKind::Integer32, &DURV::FilterInteger32},
    {PayloadKind::Integer64, &DURV::FilterInteger64},
    {PayloadKind::UnsignedInteger8, &DURV::FilterUnsignedInteger8},
    {PayloadKind::UnsignedInteger16, &DURV::FilterUnsignedInteger16},
    {PayloadKind::UnsignedInteger32, &DURV::FilterUnsignedInteger32},
    {PayloadKind::UnsignedInteger64, &DURV::FilterUnsignedInteger64},
    {PayloadKind::Float32, &DURV::FilterFloat32},
    {PayloadKind::Float64, &DURV::FilterFloat64},
    {PayloadKind::TextAscii, &DURV::FilterTextAscii},
    {PayloadKind::TextUnicode, &DURV::FilterTextUnicode},
    {PayloadKind::CANFrame, &DURV::FilterCANFrame},
    {PayloadKind::CANFDFrame, &DURV::FilterCANFDFrame},
    {PayloadKind::CANUniFrame, &DURV::FilterCANUniFrame},
    {PayloadKind::Matrix, &DURV::FilterMatrix},
    {PayloadKind::IplImage, &DURV::FilterIplImage},
    {PayloadKind::DURVImage, &DURV::FilterDURVImage},
    {PayloadKind::RealObjects, &DURV::FilterRealObjects},
    {PayloadKind::DrawingObjects, &DURV::FilterDrawingObjects},
    {PayloadKind::Stream8, &DURV::FilterStream8},
    {PayloadKind::Stream16, &DURV::FilterStream16},
    {PayloadKind::Stream32, &DURV::FilterStream32},
    {PayloadKind::AudioSignal, &DURV::FilterAudioSignal},
    {PayloadKind::Triangles3D, &DURV::FilterTriangles3D},
    {PayloadKind::Structure, &DURV::FilterStructure},
    {PayloadKind::CustomType, &DURV::FilterCustomType},
};

namespace Layout = PayloadLayout;

// Copying the header with memcpy reads it from a payload of any alignment without aliasing through
// a cast pointer. `data` must hold at least sizeof(T) bytes.
template <typename T> T LoadHeader(void const* data) {
    T header;
    std::memcpy(&header, data, sizeof header);
    return header;
}

} // namespace

// This is a linear scan over the table, returning None when no filter accepts the type.
PayloadKind KindOf(DURVTypeInfo const& type) {
    for (KindRow const& row : kindRows) {
        if (DURV::TypeFilter(type, *row.filter)) {
            return row.kind;
        }
    }
    return PayloadKind::None;
}

// The four kinds skipped here are never chosen. Their types fall through to a later accepting row,
// or to None when no other row accepts them.
PayloadKind SerializedSizeKindOf(DURVTypeInfo const& type) {
    for (KindRow const& row : kindRows) {
        switch (row.kind) {
        case PayloadKind::RealObjects:
        case PayloadKind::DrawingObjects:
        case PayloadKind::AudioSignal:
        case PayloadKind::Structure:
            continue;
        default:
            break;
        }
        if (DURV::TypeFilter(type, *row.filter)) {
            return row.kind;
        }
    }
    return PayloadKind::None;
}

// These payloads begin with a header record followed by the data it points to, so they are never
// plain and their size is computed from the header.
bool IsHeaderKind(PayloadKind kind) {
    switch (kind) {
    case PayloadKind::Matrix:
    case PayloadKind::IplImage:
    case PayloadKind::DURVImage:
    case PayloadKind::AudioSignal:
    case PayloadKind::Triangles3D:
        return true;
    default:
        return false;
    }
}

// Bytes per vector item, with Structure counted byte by byte. The header kinds and CustomType give
// 0, because their size is not item-based.
int ItemSize(PayloadKind kind) {
    switch (kind) {
    case PayloadKind::Integer8:
    case PayloadKind::UnsignedInteger8:
    case PayloadKind::TextAscii:
    case PayloadKind::Stream8:
    case PayloadKind::Structure:
        return 1;
    case PayloadKind::Integer16:
    case PayloadKind::UnsignedInteger16:
    case PayloadKind::TextUnicode:
    case PayloadKind::Stream16:
        return 2;
    case PayloadKind::Integer32:
    case PayloadKind::UnsignedInteger32:
    case PayloadKind::Float32:
    case PayloadKind::Stream32:
        return 4;
    case PayloadKind::Integer64:
    case PayloadKind::UnsignedInteger64:
    case PayloadKind::Float64:
        return 8;
    case PayloadKind::CANFrame:
        return sizeof(DURVCANFrame);
    case PayloadKind::CANFDFrame:
        return sizeof(DURVCANFDFrame);
    case PayloadKind::CANUniFrame:
        return sizeof(DURVCANUniFrame);
    case PayloadKind::RealObjects:
        return sizeof(DURVRealObject);
    case PayloadKind::DrawingObjects:
        return sizeof(DURVDrawingObject);
    default:
        return 0;
    }
}

// IplImage uses the layout constant, not sizeof(IplImage). The item kinds give 0.
int HeaderSize(PayloadKind kind) {
    switch (kind) {
    case PayloadKind::Matrix:
        return sizeof(DURVMatrix);
    case PayloadKind::IplImage:
        return Layout::IplHeaderBytes;
    case PayloadKind::DURVImage:
        return sizeof(DURVImage);
    case PayloadKind::AudioSignal:
        return sizeof(DURVAudioSignal);
    case PayloadKind::Triangles3D:
        return sizeof(DURVTriangles3D);
    default:
        return 0;
    }
}

// This is the capacity size, computed from `bufferSize` alone. An unrecognised type is counted as
// one byte per buffer item, and `*plain` is left untouched.
int NeededSizeInBytes(DURVTypeInfo const& type, int64_t bufferSize, bool* plain) {
    PayloadKind const kind = KindOf(type);
    if (kind == PayloadKind::None) {
        return SizeResult(bufferSize);
    }
    // `*plain` is written before the refusals below, so the caller learns the kind's plainness
    // even when the result is -1.
    bool const isPlain = kind != PayloadKind::CustomType && !IsHeaderKind(kind);
    if (plain != nullptr) {
        *plain = isPlain;
    }
    if (kind == PayloadKind::CustomType || bufferSize < 0) {
        return -1;
    }
    switch (kind) {
    case PayloadKind::Matrix:
        // A matrix buffer holds a real part and an imaginary part. With a buffer of 10, for
        // example, this is the header plus 2 × 10 × MatrixPartItemBytes.
        return SizeResult(int64_t{HeaderSize(kind)} +
                          2 * int64_t{Layout::MatrixPartItemBytes} * bufferSize);
    case PayloadKind::IplImage:
        return SizeResult(int64_t{Layout::IplAreaHeaderBytes} + bufferSize);
    case PayloadKind::DURVImage:
    case PayloadKind::AudioSignal:
        return SizeResult(int64_t{HeaderSize(kind)} + bufferSize);
    case PayloadKind::Triangles3D:
        return SizeResult(int64_t{HeaderSize(kind)} +
                          int64_t{Layout::TriangleAllItemBytes} * bufferSize);
    default:
        // For item kinds, the size is item size times capacity. For example, Integer32 with
        // `bufferSize` 10 gives 40.
        return SizeResult(int64_t{ItemSize(kind)} * bufferSize);
    }
}

// This is the filled size, computed from `vectorSize` and, for header kinds, from the header found
// at `data`. Unlike NeededSizeInBytes, an unrecognised type gives -1.
int UsedSizeInBytes(DURVTypeInfo const& type, int64_t vectorSize, int64_t bufferSize,
                    void const* data, bool* plain) {
    PayloadKind const kind = KindOf(type);
    if (kind == PayloadKind::None) {
        return -1;
    }
    if (plain != nullptr) {
        *plain = kind != PayloadKind::CustomType && !IsHeaderKind(kind);
    }
    if (kind == PayloadKind::CustomType || vectorSize < 0 || bufferSize < 0) {
        return -1;
    }
    switch (kind) {
    case PayloadKind::TextAscii:
        // This counts the text plus its terminator, capped at the buffer. For example, 5
        // characters in a buffer of 10 give 6, and 10 characters in a buffer of 10 give 10.
        return SizeResult(vectorSize < bufferSize ? vectorSize + 1 : bufferSize);
    case PayloadKind::Structure:
        // A structure always counts its whole buffer, whatever `vectorSize` says.
        return SizeResult(bufferSize);
    case PayloadKind::Matrix: {
        auto const matrix = LoadHeader<DURVMatrix>(data);
        // Negative dimensions are refused before multiplying. Each part is counted only when its
        // array is present, so m 2, n 3 with only a real part gives the header plus 6 ×
        // MatrixPartItemBytes.
        if (matrix.m < 0 || matrix.n < 0) {
            return -1;
        }
        int64_t const part = int64_t{Layout::MatrixPartItemBytes} * matrix.m * matrix.n;
        return SizeResult(int64_t{sizeof(DURVMatrix)} + (matrix.real != nullptr ? part : 0) +
                          (matrix.imaginary != nullptr ? part : 0));
    }
    case PayloadKind::IplImage: {
        auto const image = LoadHeader<IplImage>(data);
        // The region-of-interest record and the image bytes are each counted only when their
        // pointer is set. A negative size is refused only when there is data.
        if (image.imageData != nullptr && image.imageSize < 0) {
            return -1;
        }
        return SizeResult(int64_t{Layout::IplHeaderBytes} +
                          (image.roi != nullptr ? Layout::IplRoiBytes : 0) +
                          (image.imageData != nullptr ? image.imageSize : 0));
    }
    case PayloadKind::DURVImage: {
        auto const image = LoadHeader<DURVImage>(data);
        if (image.data != nullptr && image.dataSize < 0) {
            return -1;
        }
        return SizeResult(int64_t{sizeof(DURVImage)} +
                          (image.data != nullptr ? image.dataSize : 0));
    }
    case PayloadKind::AudioSignal: {
        auto const audio = LoadHeader<DURVAudioSignal>(data);
        // The audio data size is added as stored, with no null or sign test.
        return SizeResult(int64_t{sizeof(DURVAudioSignal)} + audio.dataSize);
    }
    case PayloadKind::Triangles3D: {
        auto const triangles = LoadHeader<DURVTriangles3D>(data);
        void const* const arrays[3] = {triangles.array1, triangles.array2, triangles.array3};
        int64_t size = sizeof(DURVTriangles3D);
        for (int i = 0; i < 3; ++i) {
            if (arrays[i] != nullptr) {
                // Each of the three arrays has its own item size and is counted only when present,
                // each with `vectorSize` items.
                size += Layout::TriangleItemBytes[i] * vectorSize;
            }
        }
        return SizeResult(size);
    }
    default:
        // Item kinds count only the filled items, not the capacity.
        return SizeResult(int64_t{ItemSize(kind)} * vectorSize);
    }
}

} // namespace DURVPrivate

namespace {

char const kNullElementText[] =
    "Check error : A NULL I/O Element was disregarded by a component (probably due a detachment "
    "not taken into account).";
char const kTypingText[] = "Check error : Incorrect typing during I/O element access.";
char const kIndexText[] = "Check error : Bad vector index during I/O element access.";

// Access check: nothing below check level 1; then element, type and (for the indexed forms)
// index. A negative index is refused like one past the end.
void CheckAccess(DURVIOElt* element, DURVTypeFilterBase const& filter, int const* index) {
    // KernelError throws, so CheckAccess stops at the first failed test and the type test never
    // runs on a null element.
    if (DURV::CheckLevel() <= 0) {
        return;
    }
    if (element == nullptr) {
        DURVPrivate::KernelError(kNullElementText, 2);
    }
    if (!DURV::TypeFilter(element->Type(), filter)) {
        DURVPrivate::KernelError(kTypingText, 2);
    }
    // The bound is the capacity, `BufferSize()`, not the filled count. With a buffer of 8, index 7
    // passes even if fewer items are filled, and index 8 fails.
    if (index != nullptr && (*index < 0 || *index >= element->BufferSize())) {
        DURVPrivate::KernelError(kIndexText, 2);
    }
}

template <typename T>
T* CheckedItem(DURVIOEltImplementation* element, DURVTypeFilterBase const& filter, int index) {
    CheckAccess(element, filter, &index);
    // The offset is computed in ptrdiff_t, so index times item size cannot overflow int. For
    // example, index 3 of int64_t items starts at byte 24.
    return reinterpret_cast<T*>(static_cast<char*>(element->data) +
                                static_cast<ptrdiff_t>(index) * static_cast<ptrdiff_t>(sizeof(T)));
}

template <typename T>
T* CheckedPayload(DURVIOEltImplementation* element, DURVTypeFilterBase const& filter) {
    CheckAccess(element, filter, nullptr);
    // For header kinds this pointer is the header record itself, not the data it points to.
    return static_cast<T*>(element->data);
}

} // namespace

// Each indexed accessor returns a reference into the element's buffer after the access checks. It
// stays valid only while that buffer does.
int32_t& DURVIOEltImplementation::Integer32(int index) {
    return *CheckedItem<int32_t>(this, DURV::FilterIntegers32, index);
}

int64_t& DURVIOEltImplementation::Integer64(int index) {
    return *CheckedItem<int64_t>(this, DURV::FilterIntegers64, index);
}

double& DURVIOEltImplementation::Float64(int index) {
    return *CheckedItem<double>(this, DURV::FilterFloats64, index);
}

float& DURVIOEltImplementation::Float32(int index) {
    return *CheckedItem<float>(this, DURV::FilterFloats32, index);
}

// Text and TextAscii are the same access under two names.
char* DURVIOEltImplementation::Text() {
    return CheckedPayload<char>(this, DURV::FilterTextAscii);
}

char* DURVIOEltImplementation::TextAscii() {
    return CheckedPayload<char>(this, DURV::FilterTextAscii);
}

uint16_t* DURVIOEltImplementation::TextUnicode() {
    return CheckedPayload<uint16_t>(this, DURV::FilterTextUnicode);
}

struct IplImage* DURVIOEltImplementation::IplImage() {
    return CheckedPayload<struct IplImage>(this, DURV::FilterIplImage);
}

struct DURVImage* DURVIOEltImplementation::DURVImage() {
    return CheckedPayload<struct DURVImage>(this, DURV::FilterDURVImage);
}

DURVCANFrame& DURVIOEltImplementation::CANFrame(int index) {
    return *CheckedItem<DURVCANFrame>(this, DURV::FilterCANFrame, index);
}

DURVMatrix* DURVIOEltImplementation::Matrix() {
    return CheckedPayload<DURVMatrix>(this, DURV::FilterMatrix);
}

DURVRealObject& DURVIOEltImplementation::RealObject(int index) {
    return *CheckedItem<DURVRealObject>(this, DURV::FilterRealObjects, index);
}

DURVDrawingObject& DURVIOEltImplementation::DrawingObject(int index) {
    return *CheckedItem<DURVDrawingObject>(this, DURV::FilterDrawingObjects, index);
}

DURVTriangles3D* DURVIOEltImplementation::Triangles3D() {
    return CheckedPayload<DURVTriangles3D>(this, DURV::FilterTriangles3D);
}

uint8_t* DURVIOEltImplementation::Stream8() {
    return CheckedPayload<uint8_t>(this, DURV::FilterStream8);
}

uint16_t* DURVIOEltImplementation::Stream16() {
    return CheckedPayload<uint16_t>(this, DURV::FilterStream16);
}

uint32_t* DURVIOEltImplementation::Stream32() {
    return CheckedPayload<uint32_t>(this, DURV::FilterStream32);
}

DURVAudioSignal* DURVIOEltImplementation::AudioSignal() {
    return CheckedPayload<DURVAudioSignal>(this, DURV::FilterAudioSignal);
}

int DURVIOEltImplementation::IOEltNeededBufferSizeInBytes(bool* plain) {
    return DURVPrivate::NeededSizeInBytes(type, bufferSize, plain);
}

// With no payload allocated, the size is 0 rather than the capacity size. Otherwise it is the
// capacity size, including its -1 cases.
int DURVIOEltImplementation::IOEltBufferSizeInBytes(bool* plain) {
    if (Data() == nullptr) {
        return 0;
    }
    return IOEltNeededBufferSizeInBytes(plain);
}

// With no payload the result is 0. Otherwise the filled size is read from the live payload, so the
// result follows the header's current contents.
int DURVIOEltImplementation::IOEltUsedSizeInBytes(bool* plain) {
    void* const payload = Data();
    if (payload == nullptr) {
        return 0;
    }
    return DURVPrivate::UsedSizeInBytes(type, vectorSize, bufferSize, payload, plain);
}

// The filter is taken by value and passed to the same checks the accessors use, so a caller can
// check without accessing.
void DURVIOEltImplementation::Check(DURVIOEltImplementation* element, DURVTypeFilterBase filter) {
    CheckAccess(element, filter, nullptr);
}

void DURVIOEltImplementation::Check(DURVIOEltImplementation* element, DURVTypeFilterBase filter,
                                    int index) {
    CheckAccess(element, filter, &index);
}
