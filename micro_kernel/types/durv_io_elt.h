// I/O elements: one data sample on a connection, its typed accessors, checks and size rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "durv_layout.h"
#include "durv_payload_records.h"
#include "durv_type_filter.h"
#include "durv_type_info.h"

struct IplImage;
class DURVOutput;

// One data sample: payload buffer (owned by the output that allocated it), capacity and used
// length, timestamps, type, frequency, quality and three free integers. Typed accessors check
// type and index when the engine's check level is above 0 (a failed check is reported and
// throws ModuleError, -5); at 0 they only compute an address. Size rules return -1 when a size
// cannot be computed. Reentrant: the writer fills an element alone between StartWriting and
// StopWriting; once published, its readers may read it at the same time, and nobody writes it.
class DURVIOElt {
public:
    virtual void*& Data() = 0;
    virtual int64_t& TimeOfIssue() = 0;
    virtual int64_t& Timestamp() = 0;
    virtual int32_t& VectorSize() = 0;
    virtual int32_t& BufferSize() = 0;
    virtual int64_t& Frequency() = 0;
    virtual int32_t& Quality() = 0;
    virtual DURVTypeInfo& Type() = 0;
    virtual int32_t& BufferItemSize() = 0;
    virtual int32_t& Integer(int index) { return Integer32(index); }
    virtual int32_t& Integer32(int index) = 0;
    virtual int64_t& Integer64(int index) = 0;
    virtual double& Float64(int index) = 0;
    virtual float& Float32(int index) = 0;
    virtual char* Text() = 0;
    virtual char* TextAscii() = 0;
    virtual uint16_t* TextUnicode() = 0;
    virtual struct IplImage* IplImage() = 0;
    virtual struct DURVImage* DURVImage() = 0;
    virtual DURVCANFrame& CANFrame(int index) = 0;
    virtual DURVMatrix* Matrix() = 0;
    virtual DURVRealObject& RealObject(int index) = 0;
    virtual DURVDrawingObject& DrawingObject(int index) = 0;
    virtual DURVTriangles3D* Triangles3D() = 0;
    virtual uint8_t* Stream8() = 0;
    virtual uint16_t* Stream16() = 0;
    virtual uint32_t* Stream32() = 0;
    virtual DURVAudioSignal* AudioSignal() = 0;
    virtual int32_t& Misc1() = 0;
    virtual int32_t& Misc2() = 0;
    virtual int32_t& Misc3() = 0;
    // Capacity of the payload buffer in bytes; 0 without data. plain (may be null) tells
    // whether the payload is one block that can be copied byte for byte.
    virtual int IOEltBufferSizeInBytes(bool* plain) = 0;
    // Bytes in use; 0 without data. Header kinds read their header from the data.
    virtual int IOEltUsedSizeInBytes(bool* plain) = 0;
    // Writes the binary record; with a null destination returns its size. -1 on failure.
    virtual int Serialize(void* destination, unsigned int capacity) = 0;
    // Reads a binary record whose length is not known; see the length-aware form.
    virtual int Deserialize(void* record, bool allocate) = 0;
    virtual ~DURVIOElt() = default;

    // Reads a binary record of at most length bytes into this element: 0 on success, -1 after a
    // report (a record of no known kind is refused silently). The whole record is checked before
    // the element changes; nothing is read past length bytes or written past the element's buffer.
    // With allocate, an element without data gets a new buffer (from DURV::AllocSharedMemory, owned
    // by the caller); a buffer size that asks for more than 64 MiB beyond the payload the record
    // carries is refused.
    int Deserialize(void const* record, size_t length, bool allocate);

    // Reports that the check is not implemented and returns true. This and the size below are
    // thread-safe.
    static bool IsDeserializable(void* record);
    // Payload size of an element object followed directly in memory by its payload header;
    // -1 for null, a custom type or a size that does not fit.
    static int SerializedIOEltSizeInBytes(void* element);
};

// The one element implementation. Elements are embedded in FIFO slots whose layout the engine
// shares, so the fields keep this order and these widths.
class DURVIOEltImplementation : public DURVIOElt {
public:
    DURVIOEltImplementation() = default;
    DURVIOEltImplementation(DURVIOEltImplementation const&) = default;
    DURVIOEltImplementation& operator=(DURVIOEltImplementation const&) = default;
    ~DURVIOEltImplementation() override = default;

    void*& Data() override { return data; }
    int64_t& TimeOfIssue() override { return timeOfIssue; }
    int64_t& Timestamp() override { return timestamp; }
    int32_t& VectorSize() override { return vectorSize; }
    int32_t& BufferSize() override { return bufferSize; }
    int64_t& Frequency() override { return frequency; }
    int32_t& Quality() override { return quality; }
    DURVTypeInfo& Type() override { return type; }
    int32_t& BufferItemSize() override { return bufferItemSize; }
    int32_t& Integer32(int index) override;
    int64_t& Integer64(int index) override;
    double& Float64(int index) override;
    float& Float32(int index) override;
    char* Text() override;
    char* TextAscii() override;
    uint16_t* TextUnicode() override;
    struct IplImage* IplImage() override;
    struct DURVImage* DURVImage() override;
    DURVCANFrame& CANFrame(int index) override;
    DURVMatrix* Matrix() override;
    DURVRealObject& RealObject(int index) override;
    DURVDrawingObject& DrawingObject(int index) override;
    DURVTriangles3D* Triangles3D() override;
    uint8_t* Stream8() override;
    uint16_t* Stream16() override;
    uint32_t* Stream32() override;
    DURVAudioSignal* AudioSignal() override;
    int32_t& Misc1() override { return misc1; }
    int32_t& Misc2() override { return misc2; }
    int32_t& Misc3() override { return misc3; }
    int IOEltBufferSizeInBytes(bool* plain) override;
    int IOEltUsedSizeInBytes(bool* plain) override;
    int Serialize(void* destination, unsigned int capacity) override;
    int Deserialize(void* record, bool allocate) override;
    using DURVIOElt::Deserialize;

    // Bytes a buffer needs for the buffer size and type, whether or not data exists.
    int IOEltNeededBufferSizeInBytes(bool* plain);

    // Checks used by the output's buffer allocation; report and throw ModuleError on failure
    // when the check level is above 0. The index form also refuses an index outside the buffer.
    static void Check(DURVIOEltImplementation* element, DURVTypeFilterBase filter);
    static void Check(DURVIOEltImplementation* element, DURVTypeFilterBase filter, int index);

    void* data = nullptr;
    int32_t bufferSize = 0;
    int32_t vectorSize = 0;
    int64_t timestamp = 0;
    int64_t timeOfIssue = 0;
    DURVTypeInfo type;
    int64_t frequency = 0;
    int32_t quality = 0;
    DURVOutput* output = nullptr;
    void* slot = nullptr;
    int32_t unused = 0;
    int32_t bufferItemSize = 0;
    int32_t misc1 = 0;
    int32_t misc2 = 0;
    int32_t misc3 = 0;
};

DURV_ASSERT_SIZE(DURVIOEltImplementation, 120);
DURV_ASSERT_OFFSET(DURVIOEltImplementation, data, 8)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, bufferSize, 16)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, vectorSize, 20)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, timestamp, 24)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, timeOfIssue, 32)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, type, 40)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, frequency, 64)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, quality, 72)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, output, 80)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, slot, 88)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, unused, 96)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, bufferItemSize, 100)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, misc1, 104)
DURV_ASSERT_OFFSET(DURVIOEltImplementation, misc3, 112)
