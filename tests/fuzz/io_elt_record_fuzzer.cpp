// Fuzz target: reading binary records of I/O elements into a new buffer and into the buffer of an
// element that already has one, writing the element back as a record, and the payload size of
// an element followed by its header.
//
// Input: 3 bytes of settings, then two records.
//   0    buffer size of a plain target (vector of 8-bit integers)
//   1-2  length of the first record (little-endian); the rest is the second record
// The first record is read with a new buffer; when that succeeds, it is read again by the form
// that is not told the record's length (a whole record must read the same), the element's
// payload size is asked with its header behind it, and the second record is read into that
// element's buffer. The second is also read into the plain target. Every record is a buffer of
// its own, exactly its size, so ASan sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "durv_folder.h"
#include "durv_io_elt.h"
#include "durv_payload_layout.h"
#include "host_kernel.h"

namespace {

// Records above this size are not written back: a defect, not an input, would reach it.
constexpr int kLargestRecord = 64 << 20;

// An element that frees the buffer a read made for it.
struct ReadTarget {
    DURVIOEltImplementation element;
    ~ReadTarget() { DURV::DeallocSharedMemory(element.data); }
};

// Writes the element as a record into as many bytes as the size query announces. The write
// may be shorter (an audio signal without samples still counts their size), never longer.
void WriteBack(DURVIOElt& element) {
    int const size = element.Serialize(nullptr, 0);
    if (size <= 0 || size > kLargestRecord) {
        return;
    }
    std::vector<unsigned char> record(static_cast<size_t>(size));
    int const written = element.Serialize(record.data(), static_cast<unsigned int>(size));
    if (written < 0 || written > size) {
        std::abort();
    }
}

// A whole record reads the same without its length: both elements write the same record into
// the same place (a record holds the addresses at which it was written).
void ReadWithoutLength(DURVIOEltImplementation& read, std::vector<unsigned char> record) {
    ReadTarget again;
    if (again.element.Deserialize(record.data(), true) != 0) {
        std::abort();
    }
    int const size = read.Serialize(nullptr, 0);
    if (again.element.Serialize(nullptr, 0) != size) {
        std::abort();
    }
    if (size <= 0 || size > kLargestRecord) {
        return;
    }
    std::vector<unsigned char> written(static_cast<size_t>(size));
    int const length = read.Serialize(written.data(), static_cast<unsigned int>(size));
    std::vector<unsigned char> const first = written;
    if (again.element.Serialize(written.data(), static_cast<unsigned int>(size)) != length ||
        written != first) {
        std::abort();
    }
}

// An element object with the first bytes of its payload (the header of a header kind) right
// behind it, as the payload size reads it.
struct ElementWithHeader {
    DURVIOEltImplementation element;
    alignas(8) unsigned char header[DURVPrivate::PayloadLayout::IplHeaderBytes];
};

void PayloadSize(DURVIOEltImplementation& read) {
    ElementWithHeader copy{};
    copy.element.type.code = read.type.code;
    copy.element.bufferSize = read.bufferSize;
    copy.element.vectorSize = read.vectorSize;
    int const held = read.IOEltNeededBufferSizeInBytes(nullptr);
    size_t const bytes = held < static_cast<int>(sizeof copy.header) ? static_cast<size_t>(held)
                                                                     : sizeof copy.header;
    if (read.data != nullptr && held > 0) {
        std::memcpy(copy.header, read.data, bytes);
    }
    (void)DURVIOElt::SerializedIOEltSizeInBytes(&copy);
}

void Read(DURVIOElt& element, std::vector<unsigned char> const& record, bool allocate) {
    if (element.Deserialize(record.data(), record.size(), allocate) == 0) {
        WriteBack(element);
    }
}

HostKernel& Host() {
    static HostKernel* host = [] {
        auto* kernel = new HostKernel();
        kernel->SetEcho(false);
        kernel->Install();
        return kernel;
    }();
    return *host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    constexpr size_t kSettingsBytes = 3;
    if (size < kSettingsBytes) {
        return 0;
    }
    HostKernel& host = Host();
    int const plainBufferSize = data[0];
    size_t firstBytes = static_cast<size_t>(data[1] | data[2] << 8);
    data += kSettingsBytes;
    size -= kSettingsBytes;
    if (firstBytes > size) {
        firstBytes = size;
    }
    std::vector<unsigned char> const first(data, data + firstBytes);
    std::vector<unsigned char> const second(data + firstBytes, data + size);

    ReadTarget fresh;
    if (fresh.element.Deserialize(first.data(), first.size(), true) == 0) {
        WriteBack(fresh.element);
        ReadWithoutLength(fresh.element, first);
        PayloadSize(fresh.element);
        Read(fresh.element, second, false);
    }

    DURVIOEltImplementation plain;
    plain.type.code = DURVType::Integer8 | DURVType::Vector;
    plain.bufferSize = plainBufferSize;
    std::vector<unsigned char> buffer(static_cast<size_t>(plainBufferSize));
    plain.data = buffer.data();
    Read(plain, second, false);

    host.ClearReports();
    return 0;
}
