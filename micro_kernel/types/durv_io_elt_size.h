// Payload kinds of element types and their byte-size rules, shared by the element and its record.
// Thread-safe: pure functions of their arguments and of the payload they are shown.
#pragma once

#include <cstdint>

#include "durv_type_info.h"

namespace DURVPrivate {

// Kinds in the order in which an element type is tested: the first kind whose filter accepts
// the type decides, so a type with several kind bits takes the earliest one.
enum class PayloadKind {
    Integer8,
    Integer16,
    Integer32,
    Integer64,
    UnsignedInteger8,
    UnsignedInteger16,
    UnsignedInteger32,
    UnsignedInteger64,
    Float32,
    Float64,
    TextAscii,
    TextUnicode,
    CANFrame,
    CANFDFrame,
    CANUniFrame,
    Matrix,
    IplImage,
    DURVImage,
    RealObjects,
    DrawingObjects,
    Stream8,
    Stream16,
    Stream32,
    AudioSignal,
    Triangles3D,
    Structure,
    CustomType,
    None,
};

PayloadKind KindOf(DURVTypeInfo const& type);

// The same test without the rows that the serialized-size query lacks (audio signals, real and
// drawing objects, structures); those types then fall to a later row or to None.
PayloadKind SerializedSizeKindOf(DURVTypeInfo const& type);

// Kinds with a header record and inner pointers; the others are one block of items.
bool IsHeaderKind(PayloadKind kind);

// Bytes of one item of a plain kind (Structure and texts count 1, TextUnicode 2).
int ItemSize(PayloadKind kind);

// Fixed header bytes of a header kind as the record carries it.
int HeaderSize(PayloadKind kind);

// Size of a buffer of bufferSize items of the type: -1 for a custom type, a negative buffer
// size or a result that does not fit in 32 bits; the buffer size itself for an unknown kind.
// plain (may be null) is written for the known kinds only.
int NeededSizeInBytes(DURVTypeInfo const& type, int64_t bufferSize, bool* plain);

// Bytes in use of a payload at data (not null); header kinds read their header. -1 when the
// size cannot be computed (unknown or custom kind, negative or oversized counts).
int UsedSizeInBytes(DURVTypeInfo const& type, int64_t vectorSize, int64_t bufferSize,
                    void const* data, bool* plain);

// A 64-bit size as the 32-bit result of the size rules: -1 when negative or too large.
inline int SizeResult(int64_t size) {
    return size < 0 || size > INT32_MAX ? -1 : static_cast<int>(size);
}

} // namespace DURVPrivate
