// The output's element buffers: one block for all slots, cut into equal slot areas and laid out
// for the output's kind of data.
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "durv_folder.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_payload_layout.h"
#include "durv_report.h"
#include "durv_retired_slots.h"

namespace {

using SlotItem = DURVIOMonitorImplementation::SlotItem;

// Level that Refuse hands to KernelError unless the caller names another one. AllocOutputBuffer's
// repeat-allocation refusal passes 1 instead, while the other allocators keep this level.
constexpr int RefusalLevel = 2;
constexpr char AlreadyInitialized[] =
    "Output buffer already initialized. Can't initialize an output buffer twice.";
// Header bytes in front of the data of the header kinds.
constexpr int IplHeaderBytes = DURVPrivate::PayloadLayout::IplHeaderBytes;
// Bytes in front of the pixels in an IPL slot area. LayOut and AllocOutputBufferIplImage put the
// IplImage header at offset 0, the IplROI at IplHeaderBytes, and the pixel data from this offset
// on.
constexpr int IplAreaHeader = DURVPrivate::PayloadLayout::IplAreaHeaderBytes;
constexpr int DURVImageHeader = DURVPrivate::PayloadLayout::ImageHeaderBytes;
constexpr int MatrixHeader = DURVPrivate::PayloadLayout::MatrixHeaderBytes;
constexpr int TrianglesHeader = DURVPrivate::PayloadLayout::TrianglesHeaderBytes;
constexpr int AudioHeader = DURVPrivate::PayloadLayout::AudioHeaderBytes;
constexpr int MatrixPartItemBytes = DURVPrivate::PayloadLayout::MatrixPartItemBytes;
// Per-array item sizes of a triangle set. LayOut reads only entries 1 and 2, to place the second
// and third arrays behind the first.
constexpr int const* TriangleItemBytes = DURVPrivate::PayloadLayout::TriangleItemBytes;
// Written into the four-byte format fields of each new IPL and DURV image header that LayOut
// builds, so a field a writer has not set never reads as zero.
constexpr uint32_t QuestionMarks = 0x3F3F3F3F;

// How a slot area is laid out after an AllocOutputBuffer.
enum class Layout { Items, Text, Raw, Matrix, IplImage, DURVImage, Triangles3D, AudioSignal };

// One row of the kind table, tested in this order: the first row whose bit the type carries.
struct KindRow {
    // Tested with a bitwise AND against the type code; the row is taken on the first nonzero
    // result.
    uint64_t bit;
    // Bytes per item, multiplied by the item count in SlotBytes.
    int64_t itemBytes;
    // Bytes added once per slot in front of the items.
    int64_t headerBytes;
    // Whether AllocOutputBuffer reports an item count other than 1 on an output whose type lacks
    // the Vector bit.
    bool vectorCheck;
    Layout layout;
};

// The order decides when a code carries several listed bits: the earlier row wins. The Matrix row
// counts two parts per item, one for the real array and one for the imaginary array that LayOut
// places back to back.
constexpr KindRow KindRows[] = {
    {DURVType::Integer8, 1, 0, true, Layout::Items},
    {DURVType::Integer16, 2, 0, true, Layout::Items},
    {DURVType::Integer32, 4, 0, true, Layout::Items},
    {DURVType::Integer64, 8, 0, true, Layout::Items},
    {DURVType::UnsignedInteger8, 1, 0, true, Layout::Items},
    {DURVType::UnsignedInteger16, 2, 0, true, Layout::Items},
    {DURVType::UnsignedInteger32, 4, 0, true, Layout::Items},
    {DURVType::UnsignedInteger64, 8, 0, true, Layout::Items},
    {DURVType::Float32, 4, 0, true, Layout::Items},
    {DURVType::Float64, 8, 0, true, Layout::Items},
    {DURVType::TextAscii, 1, 0, false, Layout::Text},
    {DURVType::TextUnicode, 2, 0, false, Layout::Text},
    {DURVType::CANFrame, sizeof(DURVCANFrame), 0, true, Layout::Items},
    {DURVType::CANFDFrame, sizeof(DURVCANFDFrame), 0, true, Layout::Items},
    {DURVType::CANUniFrame, sizeof(DURVCANUniFrame), 0, true, Layout::Items},
    {DURVType::Matrix, 2 * MatrixPartItemBytes, MatrixHeader, false, Layout::Matrix},
    {DURVType::IplImage, 1, IplAreaHeader, false, Layout::IplImage},
    {DURVType::DURVImage, 1, DURVImageHeader, false, Layout::DURVImage},
    {DURVType::RealObjects, sizeof(DURVRealObject), 0, true, Layout::Items},
    {DURVType::DrawingObjects, sizeof(DURVDrawingObject), 0, true, Layout::Items},
    {DURVType::Triangles3D, DURVPrivate::PayloadLayout::TriangleAllItemBytes, TrianglesHeader,
     false, Layout::Triangles3D},
    {DURVType::AudioSignal, 1, AudioHeader, false, Layout::AudioSignal},
};
// Row for a code that carries none of the listed bits: one byte per item, no header, and a Raw
// area that LayOut leaves as it finds it.
constexpr KindRow OtherKind = {0, 1, 0, false, Layout::Raw};

// Returns a reference into constexpr storage, so callers may keep it for as long as they like.
KindRow const& RowOf(uint64_t code) {
    for (KindRow const& row : KindRows) {
        if (code & row.bit) {
            return row;
        }
    }
    return OtherKind;
}

// Header kinds need room for more than one byte of data.
bool NeedsMoreThanOne(Layout layout) {
    // For these layouts AllocOutputBuffer returns before taking memory when n <= 1. When it does
    // allocate, it sets bufferSize to -1 instead of n.
    return layout == Layout::IplImage || layout == Layout::DURVImage ||
           layout == Layout::AudioSignal;
}

// Marked noreturn, so callers put no code after it for the refused case, and KernelError must not
// return here.
[[noreturn]] void Refuse(std::string const& text, int level = RefusalLevel) {
    DURVPrivate::KernelError(text.c_str(), level);
}

// The source positions that the refusals of a negative argument name, "operation:position:":
// fixed numbers of the messages, which tools and users match on, not lines of this file.
enum class MessagePosition : int {
    AllocOutputBufferSize = 150,
    AllocOutputBufferIplImageSize = 546,
    AllocOutputBufferImageSize = 582,
    AllocOutputBufferImageWidth = 584,
    AllocOutputBufferImageHeight = 585,
    AllocOutputBufferMatrixRows = 445,
    AllocOutputBufferMatrixColumns = 446,
};

// Builds "operation:position: argument [value] < 0". For example, n = -3 in AllocOutputBuffer
// gives "AllocOutputBuffer:150: isize [-3] < 0". Values of 0 or more pass without effect.
void RefuseNegative(char const* operation, MessagePosition position, char const* argument,
                    long value) {
    if (value < 0) {
        Refuse(std::string(operation) + ":" + std::to_string(static_cast<int>(position)) + ": " +
               argument + " [" + std::to_string(value) + "] < 0");
    }
}

// Bytes of a slot area of count items and a header; slot areas are counted in an int32, so a
// larger one is refused.
int SlotBytes(char const* operation, int64_t count, int64_t itemBytes, int64_t headerBytes) {
    // Divides instead of multiplying so the test itself cannot overflow. With 8-byte items and no
    // header the limit is 2147483647 / 8 = 268435455 items: 268435455 items give 2147483640 bytes,
    // and one more item is refused.
    if (count > (INT_MAX - headerBytes) / itemBytes) {
        Refuse(std::string(operation) + ": " + std::to_string(count) + " items of " +
               std::to_string(itemBytes) + " bytes and a header of " + std::to_string(headerBytes) +
               " bytes are more than an output slot can hold (" + std::to_string(INT_MAX) +
               " bytes)");
    }
    // Cannot overflow: the test above bounds count * itemBytes + headerBytes by INT_MAX.
    return static_cast<int>(count * itemBytes + headerBytes);
}

void CheckVectorFlag(int n, DURVOutputDefinition const& definition) {
    // Only a count of exactly 1 is accepted without the Vector bit. This goes through Report at
    // Error severity rather than Refuse, and a null output name prints as empty.
    if (n != 1 && (definition.type.code & DURVType::Vector) == 0) {
        std::string text = std::string("Output ") + (definition.name ? definition.name : "") +
                           " is a vector but its vector flag is not set.";
        DURVPrivate::Report(text.c_str(), DURVSeverity::Error, 0, true);
    }
}

// The number of slots of the FIFO; 0 without one.
int SlotCount(DURVIOMonitorImplementation* monitor) {
    // Without a FIFO there are no slots, so the slot-count test in AllocateSharedMemory always
    // passes.
    if (!monitor) {
        return 0;
    }
    DURVMutexGuard guard(monitor->mutex);
    return monitor->slots.count;
}

// Calls visit(element, slot index) for every slot, newest first, under the FIFO's mutex.
template <typename Visit> void ForEachSlot(DURVIOMonitorImplementation* monitor, Visit visit) {
    if (!monitor) {
        return;
    }
    DURVMutexGuard guard(monitor->mutex);
    int i = 0;
    // i is the slot's position from the first slot. The allocators multiply it by the area size to
    // give each slot its own area, which stays inside the block only while the slot count is at
    // most the FIFO size checked in AllocateSharedMemory.
    for (SlotItem* item = monitor->slots.First(); item; item = item->Next(), ++i) {
        visit(item->value.element, i);
    }
}

// Gives every slot the same type; the header allocators call this before CheckHeaderKind, which
// asks only the first slot.
void SetSlotTypes(DURVIOMonitorImplementation* monitor, DURVTypeInfo const& type) {
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int) { element.type = type; });
}

// The typed access check of the header that an allocation is about to write (a typing error
// when the check level is above 0 and the output's type is of another kind). Every slot has the
// output's type, so the first one answers for all; it is asked before the block is taken, so a
// refusal leaves no block behind.
void CheckHeaderKind(DURVIOMonitorImplementation* monitor, DURVTypeFilterBase const& filter) {
    if (!monitor) {
        return;
    }
    DURVIOEltImplementation* first = nullptr;
    {
        DURVMutexGuard guard(monitor->mutex);
        if (monitor->slots.First()) {
            first = &monitor->slots.First()->value.element;
        }
    }
    // Checked without the FIFO's mutex: a failed check reports.
    if (first) {
        DURVIOEltImplementation::Check(first, filter);
    }
}

// Slot areas are as long as their kind needs, so a header may start on any byte: headers are
// built aside and copied in.
template <typename Record> void Store(char* area, Record const& record) {
    std::memcpy(area, &record, sizeof record);
}

// Lays out a slot area of `bytes` bytes for n items.
void LayOut(Layout layout, char* area, size_t bytes, int n, DURVIOEltImplementation& element) {
    // Expects `bytes` to be the full slot area that SlotBytes computed for n. Items and Text areas
    // are zeroed, and only the Items, Raw and Triangles3D layouts set vectorSize.
    switch (layout) {
    case Layout::Items:
        element.vectorSize = n;
        std::memset(area, 0, bytes);
        return;
    case Layout::Text:
        std::memset(area, 0, bytes);
        return;
    case Layout::Raw:
        element.vectorSize = n;
        return;
    // The real array starts right after the header, and the imaginary array starts n parts later.
    case Layout::Matrix: {
        DURVMatrix matrix{};
        matrix.real = reinterpret_cast<double*>(area + MatrixHeader);
        matrix.imaginary =
            reinterpret_cast<double*>(area + MatrixHeader + MatrixPartItemBytes * size_t(n));
        // Zeroing comes before Store so that the two pointers written into the header are not
        // wiped.
        std::memset(area, 0, bytes);
        Store(area, matrix);
        return;
    }
    // Only the header and the ROI are written here; the pixel bytes after IplAreaHeader are left
    // uninitialized.
    case Layout::IplImage: {
        IplImage header{};
        std::memcpy(header.colorModel, &QuestionMarks, 4);
        std::memcpy(header.channelSeq, &QuestionMarks, 4);
        header.roi = reinterpret_cast<IplROI*>(area + IplHeaderBytes);
        header.imageData = area + IplAreaHeader;
        Store(area, header);
        Store(area + IplHeaderBytes, IplROI{});
        return;
    }
    case Layout::DURVImage: {
        DURVImage image{};
        image.allocatedSize = n;
        image.data = area + DURVImageHeader;
        image.format1 = QuestionMarks;
        Store(area, image);
        return;
    }
    // For n = 4, array3 starts 4 * TriangleItemBytes[1] bytes past the header, and array1 starts 4
    // * (TriangleItemBytes[1] + TriangleItemBytes[2]) bytes past it.
    case Layout::Triangles3D: {
        DURVTriangles3D triangles{};
        element.vectorSize = n;
        // array2, array3, then array1.
        triangles.array2 = area + TrianglesHeader;
        triangles.array3 = area + TrianglesHeader + TriangleItemBytes[1] * size_t(n);
        triangles.array1 =
            area + TrianglesHeader + (TriangleItemBytes[1] + TriangleItemBytes[2]) * size_t(n);
        Store(area, triangles);
        return;
    }
    case Layout::AudioSignal: {
        DURVAudioSignal audio{};
        audio.dataSize = static_cast<uint32_t>(n);
        audio.samples = area + AudioHeader;
        Store(area, audio);
        return;
    }
    }
}

} // namespace

// Passes false to LetGoOfBlock, which then clears each slot's data pointer and frees the block
// once no reader bit and no Writing slot can reach it.
void DURVOutputImplementation::FreeBuffer() {
    LetGoOfBuffer(false);
}

// Passes true: slot data pointers are left in place, and the block stays in the kept table until
// ForgetKeptBlocks rather than being freed here.
void DURVOutputImplementation::FreeBufferUnderLiveWriter() {
    LetGoOfBuffer(true);
}

void DURVOutputImplementation::LetGoOfBuffer(bool writerMayWrite) {
    // Clears HistorySize int64 timestamps, so no time from the old buffer outlives it.
    if (timestampHistory) {
        std::memset(timestampHistory, 0, HistorySize * sizeof(int64_t));
    }
    // Resetting bufferSize to 0 is what lets the next allocation pass its already-initialized
    // test.
    bufferSize = 0;
    ioEltSizeBytes = 0;
    // bufferBlock is null before LetGoOfBlock runs, so no later allocation in this output sees the
    // old block.
    DURVPrivate::LetGoOfBlock(*this, std::exchange(bufferBlock, nullptr), writerMayWrite);
}

// ReadyToReplaceSlots answers false when a slot is being written, when a block exists and a reader
// holds a slot, or when memory to retire a held slot runs out. Any of these refuses the new
// allocation.
void DURVOutputImplementation::MakeSlotsReadyOrRefuse() {
    if (!DURVPrivate::ReadyToReplaceSlots(*this)) {
        Refuse("The previous buffer of output [" + FullName() +
               "] is still in use: it cannot be allocated again yet");
    }
}

void DURVOutputImplementation::AllocateSharedMemory(unsigned long bytesPerSlot) {
    // f is the number of slot areas the block is cut into.
    const uint64_t f = static_cast<uint64_t>(static_cast<int64_t>(definition.fifoSize));
    const uint64_t total = bytesPerSlot * f;
    // Catches a wrapped product. For example, bytesPerSlot = 2^33 and f = 2^31 give total = 2^64,
    // which wraps to 0, and 0 / 2^33 = 0 is not f, so the request is refused.
    if ((bytesPerSlot != 0 && total / bytesPerSlot != f) || (f != 0 && total / f != bytesPerSlot)) {
        Refuse("AllocateSharedMemory:63: Requested buffer size [" + std::to_string(bytesPerSlot) +
               "] is too big given the current FIFO size [" + std::to_string(f) + "] of output [" +
               FullName() +
               "]. Please reduce the requested output buffer size and/or the output FIFO size "
               "such that (buffer_size * fifo_size) <= 18446744073709551615 (i.e. "
               "std::numeric_limits<size_t>::max)");
    }
    // Slot areas are cut for the definition's FIFO size: more slots would run past the block.
    if (const int slotCount = SlotCount(monitor); static_cast<uint64_t>(slotCount) > f) {
        Refuse("AllocateSharedMemory: the FIFO of output [" + FullName() + "] has " +
               std::to_string(slotCount) + " slots, more than its FIFO size [" + std::to_string(f) +
               "]");
    }
    // The text ends after the output's name; each caller appends its reason and the closing
    // bracket.
    auto failure = [&](int line) {
        return "AllocateSharedMemory:" + std::to_string(line) +
               ": Failed to allocate [buffer_size:" + std::to_string(bytesPerSlot) +
               " x fifo_size:" + std::to_string(f) + " = " + std::to_string(total) +
               "] bytes for output [" + FullName();
    };
    void* block = nullptr;
    // Every kind of exception from the allocator is turned into a Refuse, so callers only ever see
    // KernelError.
    try {
        block = DURV::AllocSharedMemory(total);
    } catch (std::bad_alloc const& error) {
        Refuse(failure(80) + "] due to: std::bad_alloc: " + error.what() +
               ". Please reduce the requested output buffer size and/or the output FIFO size");
    } catch (std::exception const& error) {
        Refuse(failure(86) + "] due to: std::exception: " + error.what());
    } catch (char const* text) {
        Refuse(failure(91) + "] due to: const char*: " + (text ? text : "NULL"));
    } catch (int value) {
        Refuse(failure(96) + "] due to: int: " + std::to_string(value));
    } catch (...) {
        Refuse(failure(101) + "] due to: an unknown error");
    }
    // A null result without an exception is refused the same way.
    if (!block) {
        Refuse(failure(107) + "]");
    }
    // Set only after a block was obtained; on a refusal bufferBlock keeps its earlier value.
    bufferBlock = block;
}

void DURVOutputImplementation::AllocOutputBuffer(int n, bool shared) {
    RefuseNegative("AllocOutputBuffer", MessagePosition::AllocOutputBufferSize, "isize", n);
    // A nonzero bufferSize means a buffer is in place; the header kinds store -1 there. The
    // refusal for this case uses level 1.
    if (bufferSize != 0) {
        Refuse(AlreadyInitialized, 1);
    }
    // The slots are about to be reset: a reader still holding one keeps it.
    MakeSlotsReadyOrRefuse();
    // The slots are reset before the n == 0 return, so a zero-size call leaves typed, empty slots
    // and no block.
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int) {
        element.bufferSize = 0;
        element.frequency = 0;
        element.quality = 0;
        element.misc1 = element.misc2 = element.misc3 = 0;
        element.type = definition.type;
        element.data = nullptr;
    });
    KindRow const& row = RowOf(definition.type.code);
    // For example, an AudioSignal output with n = 1 returns here with nothing allocated and
    // bufferSize still 0.
    if (n == 0 || (NeedsMoreThanOne(row.layout) && n <= 1)) {
        return;
    }
    if (row.vectorCheck) {
        CheckVectorFlag(n, definition);
    }
    const int bytes = SlotBytes("AllocOutputBuffer", n, row.itemBytes, row.headerBytes);
    // Without shared, no block is taken: each slot gets bufferSize n, but its data stays null and
    // no layout is written.
    if (shared) {
        AllocateSharedMemory(static_cast<unsigned long>(bytes));
    }
    bufferSize = NeedsMoreThanOne(row.layout) ? -1 : n;
    ioEltSizeBytes = bytes;
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int i) {
        element.bufferSize = n;
        if (!shared) {
            return;
        }
        // With 24-byte areas, slot 2 starts 48 bytes into the block.
        char* area = static_cast<char*>(bufferBlock) + static_cast<size_t>(i) * bytes;
        element.data = area;
        LayOut(row.layout, area, static_cast<size_t>(bytes), n, element);
    });
}

// Unlike AllocOutputBuffer, this repeat-allocation refusal uses the default level.
void DURVOutputImplementation::AllocOutputBufferIplImage(IplImage const& model, bool noPixels) {
    if (bufferSize != 0) {
        Refuse(AlreadyInitialized);
    }
    MakeSlotsReadyOrRefuse();
    SetSlotTypes(monitor, definition.type);
    // With noPixels, imageSize and align are not checked, since no pixel room is cut.
    if (!noPixels) {
        RefuseNegative("AllocOutputBufferIplImage", MessagePosition::AllocOutputBufferIplImageSize,
                       "model.imageSize", model.imageSize);
        // The pixels start on the next align-byte boundary: an alignment must be positive.
        if (model.align <= 0) {
            Refuse("AllocOutputBufferIplImage: model.align [" + std::to_string(model.align) +
                   "] <= 0");
        }
    }
    CheckHeaderKind(monitor, DURV::FilterIplImage);
    const int64_t imageSize = model.imageSize;
    // The extra align bytes leave room to move the pixels onto a boundary.
    const int areaBytes =
        SlotBytes("AllocOutputBufferIplImage", imageSize + model.align, 1, IplAreaHeader);
    // With noPixels each slot gets only IplAreaHeader bytes. The stride below must match this
    // size, or areas would overlap or run past the block.
    AllocateSharedMemory(noPixels ? IplAreaHeader : static_cast<unsigned long>(areaBytes));
    const size_t stride = noPixels ? IplAreaHeader : static_cast<size_t>(areaBytes);
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int i) {
        char* area = static_cast<char*>(bufferBlock) + i * stride;
        // Starts from the caller's model; only the pointers are replaced for this slot.
        IplImage header = model;
        header.roi = reinterpret_cast<IplROI*>(area + IplHeaderBytes);
        if (noPixels) {
            header.imageData = nullptr;
        } else {
            char* origin = area + IplAreaHeader;
            const auto address = reinterpret_cast<uintptr_t>(origin);
            header.imageDataOrigin = origin;
            // With align 8 and an origin address whose remainder is 3, imageData moves 5 bytes up.
            // An address that is already aligned moves a full 8 bytes, which the extra align bytes
            // still cover.
            header.imageData = origin + model.align - static_cast<long>(address % model.align);
        }
        Store(area, header);
        // The ROI spans the model's full width and height.
        Store(area + IplHeaderBytes, IplROI{0, 0, 0, model.width, model.height});
        element.data = area;
        element.bufferSize = model.imageSize;
    });
    bufferSize = -1;
    ioEltSizeBytes = areaBytes;
}

void DURVOutputImplementation::AllocOutputBufferImage(int size, int width, int height,
                                                      unsigned int formatA, unsigned int formatB,
                                                      bool noData) {
    RefuseNegative("AllocOutputBufferImage", MessagePosition::AllocOutputBufferImageSize, "isize",
                   size);
    RefuseNegative("AllocOutputBufferImage", MessagePosition::AllocOutputBufferImageWidth, "w",
                   width);
    RefuseNegative("AllocOutputBufferImage", MessagePosition::AllocOutputBufferImageHeight, "h",
                   height);
    if (bufferSize != 0) {
        Refuse(AlreadyInitialized);
    }
    MakeSlotsReadyOrRefuse();
    SetSlotTypes(monitor, definition.type);
    CheckHeaderKind(monitor, DURV::FilterDURVImage);
    const int areaBytes = SlotBytes("AllocOutputBufferImage", size, 1, DURVImageHeader);
    const size_t stride = noData ? DURVImageHeader : static_cast<size_t>(areaBytes);
    AllocateSharedMemory(stride);
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int i) {
        char* area = static_cast<char*>(bufferBlock) + i * stride;
        // Aggregate order follows DURVImage's members, with the slot's position i in fifth place.
        // With noData the data pointer is null and only the header is stored.
        Store(area, DURVImage{width, height, size, size, i, 0xDEAD,
                              noData ? nullptr : area + DURVImageHeader, formatA, formatB});
        element.data = area;
        element.bufferSize = size;
    });
    bufferSize = -1;
    ioEltSizeBytes = areaBytes;
}

void DURVOutputImplementation::AllocOutputBufferDURVImage(int size, int width, int height,
                                                          unsigned int formatA,
                                                          unsigned int formatB, bool noData) {
    AllocOutputBufferImage(size, width, height, formatA, formatB, noData);
}

void DURVOutputImplementation::AllocOutputBufferMatrix(int m, int n) {
    RefuseNegative("AllocOutputBufferMatrix", MessagePosition::AllocOutputBufferMatrixRows, "m", m);
    RefuseNegative("AllocOutputBufferMatrix", MessagePosition::AllocOutputBufferMatrixColumns, "n",
                   n);
    if (bufferSize != 0) {
        Refuse(AlreadyInitialized);
    }
    MakeSlotsReadyOrRefuse();
    SetSlotTypes(monitor, definition.type);
    CheckHeaderKind(monitor, DURV::FilterMatrix);
    // The product is formed in 64 bits, so m = n = 50000 reaches SlotBytes as 2500000000 and is
    // refused there instead of wrapping in int.
    const int64_t k = int64_t{m} * n;
    const int areaBytes = SlotBytes("AllocOutputBufferMatrix", k, 16, MatrixHeader);
    AllocateSharedMemory(static_cast<unsigned long>(areaBytes));
    ioEltSizeBytes = areaBytes;
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int i) {
        char* area = static_cast<char*>(bufferBlock) + static_cast<size_t>(i) * areaBytes;
        // LayOut is given k as its count, so the real and imaginary arrays each hold k entries.
        LayOut(Layout::Matrix, area, static_cast<size_t>(areaBytes), static_cast<int>(k), element);
        // The header is read back through memcpy, because the area offset gives no alignment
        // guarantee; the dimensions are then set and the header stored again.
        DURVMatrix matrix;
        std::memcpy(&matrix, area, sizeof matrix);
        matrix.m = m;
        matrix.n = n;
        Store(area, matrix);
        element.data = area;
        element.bufferSize = static_cast<int>(k);
    });
    // Unlike the other header kinds, bufferSize holds the entry count k, not -1.
    bufferSize = static_cast<int>(k);
}

void DURVOutputImplementation::AllocOutputBufferAudioSignal(DURVAudioSignal const& model) {
    if (bufferSize != 0) {
        Refuse(AlreadyInitialized);
    }
    MakeSlotsReadyOrRefuse();
    SetSlotTypes(monitor, definition.type);
    CheckHeaderKind(monitor, DURV::FilterAudioSignal);
    // The slot size comes from the model's dataSize; the samples are not zeroed.
    const int64_t samples = model.dataSize;
    const int areaBytes = SlotBytes("AllocOutputBufferAudioSignal", samples, 1, AudioHeader);
    AllocateSharedMemory(static_cast<unsigned long>(areaBytes));
    ForEachSlot(monitor, [&](DURVIOEltImplementation& element, int i) {
        char* area = static_cast<char*>(bufferBlock) + static_cast<size_t>(i) * areaBytes;
        // The copy keeps all of the model's fields except samples, which is pointed into this
        // slot's area.
        DURVAudioSignal audio = model;
        audio.samples = area + AudioHeader;
        Store(area, audio);
        element.data = area;
        element.bufferSize = static_cast<int>(samples);
    });
    bufferSize = -1;
    ioEltSizeBytes = areaBytes;
}
