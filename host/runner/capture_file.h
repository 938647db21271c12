// Capture files: grabber frames stored back to back, each starting with its 64-byte header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A capture file opened for reading: its frames are found once at Open (sizes from each frame
// header's first word, a little-endian byte count of the whole frame, or one fixed size), so a
// damaged file is refused before anything is decoded. Reentrant.
class CaptureFile {
public:
    // Bytes of the grabber frame header; a frame is never shorter.
    static constexpr uint32_t HeaderBytes = 64;
    // Largest frame accepted: element buffer sizes are 32-bit signed.
    static constexpr uint32_t MaxFrameBytes = 0x7FFFFFFF;

    struct Frame {
        uint64_t offset;
        uint32_t size;
    };

    // Opens the file and lists its frames. fixedFrameSize 0 reads each frame's size from its
    // header word. False, with *error naming the file, the frame and the values, when the file
    // cannot be read, is not a regular file (a FIFO, a folder, a device), holds no frame, a size
    // is below HeaderBytes or above MaxFrameBytes, or the last frame is cut short (trailing bytes
    // of a fixed size, a size past the file's end).
    bool Open(std::string const& path, uint32_t fixedFrameSize, std::string* error);

    std::vector<Frame> const& Frames() const { return frames_; }
    // Size of the largest frame (0 before a successful Open).
    uint32_t LargestFrame() const;

    // Reads frame index into destination, which holds at least capacity bytes; the bytes after
    // the frame up to capacity are zeroed. False, with *error, when the index is out of range,
    // the frame does not fit or the read fails.
    bool Read(size_t index, uint8_t* destination, size_t capacity, std::string* error);

private:
    std::string path_;
    std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, &std::fclose};
    std::vector<Frame> frames_;
};
