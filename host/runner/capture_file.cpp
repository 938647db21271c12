// Capture files: grabber frames stored back to back, each starting with its 64-byte header.
#include "capture_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads exactly size bytes at offset; false with errno-based text otherwise.
bool ReadAt(FILE* file, uint64_t offset, void* destination, size_t size, std::string* why) {
    // Offsets come from frames_, which Open built within the file's size.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    size_t const got = std::fread(destination, 1, size, file);
    // ferror tells an I/O failure, where errno has meaning, from an early end of file, where it
    // has none.
    if (got != size) {
        *why = std::ferror(file) ? std::strerror(errno) : "unexpected end of file";
        return false;
    }
    return true;
}

} // namespace

bool CaptureFile::Open(std::string const& path, uint32_t fixedFrameSize, std::string* error) {
    // Both are reset first, so a refused Open leaves no frames from an earlier file.
    path_ = path;
    frames_.clear();
    // Opened without waiting: the open of a FIFO would wait for a writer. Reads of a regular file
    // never wait, whatever the flag says.
    int const descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0)
        file_.reset(fdopen(descriptor, "rb"));
    if (!file_) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        // Here fdopen failed and no FILE owns the descriptor, so it is closed by hand.
        if (descriptor >= 0)
            close(descriptor);
        return false;
    }
    struct stat status {};
    // From here on file_ owns the descriptor, and the early returns leave it open until the next
    // Open or destruction.
    if (fstat(fileno(file_.get()), &status) != 0) {
        *error = "cannot read the size of " + path + ": " + std::strerror(errno);
        return false;
    }
    // Frames are read later by seeking to their offsets, which a pipe or device cannot do.
    if (!S_ISREG(status.st_mode)) {
        *error = path + " is not a regular file: a capture is read at the offsets of its frames";
        return false;
    }
    uint64_t const fileBytes = static_cast<uint64_t>(status.st_size);
    // A fixed size is checked once, before the scan, because it is used for every frame.
    if (fixedFrameSize != 0 && (fixedFrameSize < HeaderBytes || fixedFrameSize > MaxFrameBytes)) {
        *error = "frame size " + std::to_string(fixedFrameSize) + " is outside " +
                 std::to_string(HeaderBytes) + ".." + std::to_string(MaxFrameBytes);
        return false;
    }
    uint64_t offset = 0;
    while (offset < fileBytes) {
        std::string const where = path + ": frame " + std::to_string(frames_.size()) +
                                  " at offset " + std::to_string(offset);
        uint64_t const left = fileBytes - offset;
        uint32_t size = fixedFrameSize;
        if (size == 0) {
            if (left < HeaderBytes) {
                *error = where + ": " + std::to_string(left) + " bytes left, less than the " +
                         std::to_string(HeaderBytes) + "-byte frame header";
                return false;
            }
            // Only the first four bytes are read; the rest of the header is left for the decoder.
            unsigned char word[4];
            std::string why;
            if (!ReadAt(file_.get(), offset, word, sizeof word, &why)) {
                *error = where + ": " + why;
                return false;
            }
            // The size is assembled little-endian whatever the host's byte order: bytes 00 10 00
            // 00 give 4096.
            size = uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 |
                   uint32_t{word[3]} << 24;
            // The lower bound also ends the loop, since each frame moves the offset forward by at
            // least 64 bytes.
            if (size < HeaderBytes || size > MaxFrameBytes) {
                *error = where + ": frame size word " + std::to_string(size) + " is outside " +
                         std::to_string(HeaderBytes) + ".." + std::to_string(MaxFrameBytes) +
                         " (give the size with --frame-size)";
                return false;
            }
        }
        // For example, a 1000-byte file with fixed size 300 lists frames at 0, 300 and 600, then
        // at 900 only 100 bytes are left and Open fails.
        if (size > left) {
            *error = where + ": frame of " + std::to_string(size) + " bytes, only " +
                     std::to_string(left) + " left in the file";
            return false;
        }
        frames_.push_back({offset, size});
        offset += size;
    }
    // An empty file reaches this point with no frame listed.
    if (frames_.empty()) {
        *error = path + " holds no frame";
        return false;
    }
    return true;
}

// With no frames listed the loop does nothing and 0 is returned.
uint32_t CaptureFile::LargestFrame() const {
    uint32_t largest = 0;
    for (Frame const& frame : frames_)
        largest = frame.size > largest ? frame.size : largest;
    return largest;
}

bool CaptureFile::Read(size_t index, uint8_t* destination, size_t capacity, std::string* error) {
    if (index >= frames_.size()) {
        *error = path_ + ": no frame " + std::to_string(index);
        return false;
    }
    Frame const& frame = frames_[index];
    if (frame.size > capacity) {
        *error = path_ + ": frame " + std::to_string(index) + " of " + std::to_string(frame.size) +
                 " bytes does not fit " + std::to_string(capacity) + " bytes";
        return false;
    }
    std::string why;
    if (!ReadAt(file_.get(), frame.offset, destination, frame.size, &why)) {
        *error = path_ + ": frame " + std::to_string(index) + ": " + why;
        return false;
    }
    // The tail is zeroed so a buffer sized by LargestFrame holds no bytes of an earlier, longer
    // frame after a shorter one.
    std::memset(destination + frame.size, 0, capacity - frame.size);
    return true;
}
