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

    // Writes the frame's size into the first word of its grabber header, as a grabber does.
    Csi2FrameBuilder& SizeWord() {
        const uint32_t frameBytes = size();
        std::memcpy(bytes.data(), &frameBytes, sizeof frameBytes);
        return *this;
    }

    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
};

// A frame with its size word whose one embedded-data packet (0x12) holds `hidden` short packets
// of dataId (word count 3) in its payload, followed by one packet of dataId with lineBytes
// payload bytes. A packet search jumps over the embedded data to the long line; a line count,
// which scans other packets byte by byte, also finds the short ones.
inline std::vector<uint8_t> Csi2HiddenLinesFrame(uint8_t dataId, uint32_t hidden,
                                                 uint16_t lineBytes) {
    Csi2FrameBuilder embedded(0);
    for (uint32_t i = 0; i < hidden; ++i) {
        embedded.Packet(dataId, 3);
    }
    return Csi2FrameBuilder()
        .Packet(0x12, static_cast<uint16_t>(embedded.size()), embedded.bytes)
        .Packet(dataId, lineBytes)
        .SizeWord()
        .bytes;
}

// A regular frame with its size word: `lines` packets of dataId with wordCount payload bytes
// (never four B8 bytes in a row), whose line `tailLine` ends in pixel bytes that read as a
// packet header of dataId with word count 10. A line count moves on by the word count to the
// last 8 payload bytes, so it takes them for one more, short line.
inline std::vector<uint8_t> Csi2TailedLinesFrame(uint8_t dataId, uint16_t wordCount,
                                                 uint32_t lines = 8, uint32_t tailLine = 3) {
    Csi2FrameBuilder frame;
    for (uint32_t line = 0; line < lines; ++line) {
        std::vector<uint8_t> payload(wordCount);
        for (uint32_t i = 0; i < wordCount; ++i) {
            payload[i] = static_cast<uint8_t>(i * 7 + line * 13 + 1);
        }
        if (line == tailLine && wordCount >= 8) {
            const uint8_t tail[8] = {0xB8, 0xB8, 0xB8, 0xB8, dataId, 10, 0, 0x5A};
            std::memcpy(payload.data() + wordCount - 8, tail, sizeof tail);
        }
        frame.Packet(dataId, wordCount, payload);
    }
    return frame.SizeWord().bytes;
}
