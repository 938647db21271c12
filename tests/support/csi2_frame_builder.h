// Builds grabber frames packet by packet for tests of the frame analysis and unpacking.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// A frame under construction: starts with a zeroed grabber header of headerBytes bytes; each
// call appends at the end. bytes is exactly the frame, so reads past it are caught by ASan.
struct Csi2FrameBuilder {
    explicit Csi2FrameBuilder(size_t headerBytes = 64) : bytes(headerBytes, 0) {}

    // Preamble, header with wordCount, then payload (zero-padded or cut to payloadBytes, which
    // defaults to wordCount) and footerBytes zero bytes.
    Csi2FrameBuilder& Packet(uint8_t dataId, uint16_t wordCount, std::vector<uint8_t> payload = {},
                             long payloadBytes = -1, size_t footerBytes = 2) {
        const uint8_t header[8] = {0xB8,
                                   0xB8,
                                   0xB8,
                                   0xB8,
                                   dataId,
                                   static_cast<uint8_t>(wordCount & 0xFF),
                                   static_cast<uint8_t>(wordCount >> 8),
                                   0x5A};
        Raw({header, header + 8});
        payload.resize(payloadBytes < 0 ? wordCount : static_cast<size_t>(payloadBytes), 0);
        Raw(payload);
        return Raw(std::vector<uint8_t>(footerBytes, 0));
    }

    Csi2FrameBuilder& Raw(const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
};
