// Capture generator: builds grabber frames of CSI-2 long packets with known pixel values.
#include "csi2_synth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace DURVcsi2Synth {
namespace {

// The preamble goes into the first four bytes of every packet in host byte order (PutPacket copies
// it with memcpy). The sizes here fix the frame layout: the header before the first packet, the
// header before each payload, and the footer after it.
constexpr uint32_t kPreamble = 0xB8B8B8B8u;
constexpr uint32_t kFrameHeaderBytes = 64;
constexpr uint32_t kPacketHeaderBytes = 8;
constexpr uint32_t kFooterBytes = 2;

// One row per data type from csi2_data_types.def: the bytes and pixels of one packed group, the
// bits per sample, and the channel count (1 for types whose colour is "GRAY", else 3).
struct Packing {
    uint8_t dataType;
    uint32_t groupBytes;
    uint32_t groupPixels;
    unsigned sampleBits;
    unsigned channels;
};

constexpr Packing kPackings[] = {
#define DURV_CSI2_DATA_TYPE(name, code, text, groupBytes, groupPixels, sampleBits, depth, colour,  \
                            full, limited, synthName)                                              \
    {code, groupBytes, groupPixels, sampleBits, std::string_view(colour) == "GRAY" ? 1u : 3u},
#include "csi2_data_types.def"
};

// Linear search of kPackings. Null for a code the table lacks; every caller turns that into an
// error, 0 or 1.
const Packing* FindPacking(uint8_t dataType) {
    for (const Packing& packing : kPackings) {
        if (packing.dataType == dataType) {
            return &packing;
        }
    }
    return nullptr;
}

// Alternating xor-shift and multiply rounds, so that a change in any input bit spreads over the
// whole word. Sample chains three calls to fold frame, channel, y and x together.
uint32_t Mix(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// Colour bars in red, green and blue, from white to black.
constexpr float kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                               {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

// Digits 0-9 in a 3x5 font, one row of three bits (left bit first) per row.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Whether pixel (x, y) lies in the frame-number box, and if so whether it is ink: the digits
// of frame, 3x5 cells scaled to a twentieth of the height, one cell of black margin around.
bool InFrameNumber(const Options& o, uint32_t frame, uint32_t x, uint32_t y, bool& ink) {
    // Example: height 1080 gives scale 1080 / 20 / 7 + 1 = 8, so each font cell is 8x8 pixels.
    // Frame 12 gives "12" and 2 * 4 + 1 = 9 cell columns, so the box is 72 x 56 pixels.
    const std::string digits = std::to_string(frame);
    const uint32_t scale = o.height / 20 / 7 + 1;
    const uint32_t cellX = x / scale, cellY = y / scale;
    const uint32_t columns = static_cast<uint32_t>(digits.size()) * 4 + 1;
    if (cellX >= columns || cellY >= 7) {
        return false;
    }
    ink = false;
    // Cell columns 0, 4, 8, ... and cell rows 0 and 6 are the margin around and between digits. In
    // cell columns 1 to 3, bit 3 - cellX % 4 of the digit's row gives the ink, so column 1 reads
    // the left bit (4).
    if (cellX % 4 != 0 && cellY >= 1 && cellY <= 5) {
        const uint8_t row = kDigits[digits[cellX / 4] - '0'][cellY - 1];
        ink = (row >> (3 - cellX % 4)) & 1;
    }
    return true;
}

// The Bars picture at (x, y) in red, green and blue, each 0 to 1.
void BarsColour(const Options& o, uint32_t frame, uint32_t x, uint32_t y, float rgb[3]) {
    bool ink = false;
    if (InFrameNumber(o, frame, x, y, ink)) {
        rgb[0] = rgb[1] = rgb[2] = ink ? 1.0f : 0.0f;
    } else if (y < o.height - o.height / 4) {
        // Example: width 1920 and x = 240 gives bar 240 * 8 / 1920 = 1. The 64-bit product keeps x
        // * 8 from overflowing on wide lines.
        const float* bar = kBars[uint64_t{x} * 8 / o.width];
        rgb[0] = bar[0];
        rgb[1] = bar[1];
        rgb[2] = bar[2];
    } else {
        // The bottom quarter starts at height - height / 4 (810 of 1080). A one-pixel-wide line
        // has no ramp and shows black.
        rgb[0] = rgb[1] = rgb[2] = o.width > 1 ? float(x) / float(o.width - 1) : 0.0f;
    }
}

// Channel c of the Bars picture as a sample of the type's bits: Y U V (full-range BT.601,
// U and V centred), B G R, or the luma for one channel.
uint32_t BarsSample(const Options& o, uint32_t frame, uint32_t x, uint32_t y, uint32_t c,
                    unsigned bits) {
    float rgb[3];
    BarsColour(o, frame, x, y, rgb);
    const float luma = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    float value = luma;
    if (Channels(o.dataType) == 3) {
        // Channel 0 of the YUV types keeps the luma. The other 3-channel types read rgb backwards,
        // so c = 0 is blue.
        const bool yuv = o.dataType == 0x1E || o.dataType == 0xFE || o.dataType == 0x1F;
        if (!yuv) {
            value = rgb[2 - c]; // B G R
        } else if (c == 1) {
            value = 0.5f + 0.564f * (rgb[2] - luma);
        } else if (c == 2) {
            value = 0.5f + 0.713f * (rgb[0] - luma);
        }
    }
    // Scale to the type's full range with rounding and clamping. Example: 12 bits gives top 4095,
    // and a centred U of 0.5 becomes 0.5 * 4095 + 0.5 = 2048.
    const float top = float((uint64_t{1} << bits) - 1);
    const float scaled = value * top + 0.5f;
    return scaled <= 0 ? 0u : scaled >= top ? uint32_t(top) : uint32_t(scaled);
}

uint8_t Byte(uint32_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// Writes the group of line y that starts at pixel x, in the decoder's packing of the type.
void PackGroup(const Options& o, uint32_t frame, uint32_t x, uint32_t y, uint8_t* q) {
    auto s = [&](uint32_t dx, uint32_t c) { return Sample(o, frame, x + dx, y, c); };
    switch (o.dataType) {
    case 0x1E: // U Y0 V Y1
        q[0] = Byte(s(0, 1));
        q[1] = Byte(s(0, 0));
        q[2] = Byte(s(0, 2));
        q[3] = Byte(s(1, 0));
        break;
    case 0xFE: // Y0 U Y1 V
        q[0] = Byte(s(0, 0));
        q[1] = Byte(s(0, 1));
        q[2] = Byte(s(1, 0));
        q[3] = Byte(s(0, 2));
        break;
    // Each of the four samples keeps its bits above the low two in q[k]. Its low two bits go to
    // bits 2k and 2k+1 of q[4], so q[4] must start at zero before the ORs.
    case 0x1F: { // Y0 U Y1 V, then their two low bits in turn
        const uint32_t v[4] = {s(0, 0), s(0, 1), s(1, 0), s(0, 2)};
        q[4] = 0;
        for (unsigned k = 0; k < 4; ++k) {
            q[k] = Byte(v[k] >> 2);
            q[4] = static_cast<uint8_t>(q[4] | ((v[k] & 3) << (2 * k)));
        }
        break;
    }
    case 0x24: // B G R
        for (unsigned c = 0; c < 3; ++c) {
            q[c] = Byte(s(0, c));
        }
        break;
    case 0x27: { // inverse of v = q0 << 16 | (q2 & 0x0F) << 12 | q1 << 4 | q2 >> 4
        const uint32_t v = s(0, 0);
        q[0] = Byte(v >> 16);
        q[1] = Byte(v >> 4);
        q[2] = static_cast<uint8_t>(((v >> 12) & 0x0F) | ((v & 0x0F) << 4));
        break;
    }
    case 0x2A:
        q[0] = Byte(s(0, 0));
        break;
    // Four one-channel pixels in five bytes, packed like 0x1F but with a sample of each of the
    // pixels x to x+3.
    case 0x2B:
        q[4] = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const uint32_t v = s(k, 0);
            q[k] = Byte(v >> 2);
            q[4] = static_cast<uint8_t>(q[4] | ((v & 3) << (2 * k)));
        }
        break;
    // Two pixels in three bytes: the bits of each sample above its low nibble in q[0] and q[1],
    // p0's low nibble in the low half of q[2], and p1's in the high half.
    case 0x2C: {
        const uint32_t p0 = s(0, 0), p1 = s(1, 0);
        q[0] = Byte(p0 >> 4);
        q[1] = Byte(p1 >> 4);
        q[2] = static_cast<uint8_t>((p0 & 0x0F) | ((p1 & 0x0F) << 4));
        break;
    }
    case 0x2E: // most significant byte first
        q[0] = Byte(s(0, 0) >> 8);
        q[1] = Byte(s(0, 0));
        break;
    // Two pixels in five bytes: two bytes per sample from shifts by 12 and 4, then both low
    // nibbles in q[4] (p0 low, p1 high).
    case 0x2F: {
        const uint32_t p0 = s(0, 0), p1 = s(1, 0);
        q[0] = Byte(p0 >> 12);
        q[1] = Byte(p0 >> 4);
        q[2] = Byte(p1 >> 12);
        q[3] = Byte(p1 >> 4);
        q[4] = static_cast<uint8_t>((p0 & 0x0F) | ((p1 & 0x0F) << 4));
        break;
    }
    // An unknown type writes nothing. Validate rejects such types before Frame runs.
    default:
        break;
    }
}

// Word count in bytes 5 and 6, low byte first. Byte 7 stays zero, so a reader that checks the ECC
// would reject these packets.
void PutPacket(uint8_t* p, uint8_t dataId, uint32_t wordCount) {
    std::memcpy(p, &kPreamble, 4);
    p[4] = dataId;
    p[5] = Byte(wordCount);
    p[6] = Byte(wordCount >> 8);
    p[7] = 0; // ECC, never checked
}

} // namespace

std::vector<TypeName> TypeNames() {
    return {
#define DURV_CSI2_DATA_TYPE(name, code, text, groupBytes, groupPixels, sampleBits, depth, colour,  \
                            full, limited, synthName)                                              \
    {synthName, code},
#include "csi2_data_types.def"
    };
}

// The checks run in order and the first failure is returned. Sizes are computed in 64 bits so that
// the limit checks themselves cannot overflow. Example: 1920 pixels of a 2-pixel, 3-byte group
// give a 2880-byte line and a 2890-byte packet. With 1080 lines that is a frame of 64 + 1080 *
// 2890 = 3121264 bytes.
std::string Validate(const Options& o) {
    const Packing* packing = FindPacking(o.dataType);
    if (packing == nullptr) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", o.dataType);
        return std::string("unsupported data type ") + code;
    }
    if (o.width == 0 || o.width % packing->groupPixels != 0) {
        return "width " + std::to_string(o.width) + " is not a positive multiple of " +
               std::to_string(packing->groupPixels);
    }
    if (o.height == 0) {
        return "height must be positive";
    }
    if (o.virtualChannel > 3) {
        return "virtual channel " + std::to_string(o.virtualChannel) + " is not 0 to 3";
    }
    const uint64_t wordCount = uint64_t{o.width} / packing->groupPixels * packing->groupBytes;
    if (wordCount > 0xFFFF) {
        return "a line of " + std::to_string(wordCount) + " bytes exceeds the 16-bit word count";
    }
    const uint64_t packetBytes = kPacketHeaderBytes + wordCount + kFooterBytes;
    if (o.lineDistance != 0 && o.lineDistance < packetBytes) {
        return "line distance " + std::to_string(o.lineDistance) + " is below the packet size " +
               std::to_string(packetBytes);
    }
    const uint64_t distance = o.lineDistance != 0 ? o.lineDistance : packetBytes;
    const uint64_t frameBytes =
        kFrameHeaderBytes + (uint64_t{o.height} + o.embeddedPackets) * distance;
    if (frameBytes > 0xFFFFFFFFu) {
        return "a frame of " + std::to_string(frameBytes) + " bytes exceeds 32-bit offsets";
    }
    return {};
}

// 32-bit arithmetic, exact only for options that Validate accepted. WordCount, LineDistance and
// FrameBytes must agree with the sums Validate checked.
uint32_t WordCount(const Options& o) {
    const Packing* packing = FindPacking(o.dataType);
    return packing == nullptr ? 0 : o.width / packing->groupPixels * packing->groupBytes;
}

uint32_t LineDistance(const Options& o) {
    return o.lineDistance != 0 ? o.lineDistance : kPacketHeaderBytes + WordCount(o) + kFooterBytes;
}

size_t FrameBytes(const Options& o) {
    return kFrameHeaderBytes + (size_t{o.height} + o.embeddedPackets) * LineDistance(o);
}

unsigned SampleBits(uint8_t dataType) {
    const Packing* packing = FindPacking(dataType);
    return packing == nullptr ? 0 : packing->sampleBits;
}

unsigned Channels(uint8_t dataType) {
    const Packing* packing = FindPacking(dataType);
    return packing == nullptr ? 1 : packing->channels;
}

// For the chroma channels of the YUV types, the odd pixel of a pair takes the values of the even
// one.
uint32_t Sample(const Options& o, uint32_t frame, uint32_t x, uint32_t y, uint32_t c) {
    const bool yuv = o.dataType == 0x1E || o.dataType == 0xFE || o.dataType == 0x1F;
    if (yuv && c != 0) {
        x &= ~1u;
    }
    const unsigned bits = SampleBits(o.dataType);
    if (o.pattern == Pattern::Bars) {
        return BarsSample(o, frame, x, y, c, bits);
    }
    // frame * 4 + c keeps the channels 0 to 2 of one frame apart. The mask keeps only the type's
    // bits, and the 32-bit case is handled separately because shifting a 32-bit value by 32 is
    // undefined.
    const uint32_t v = Mix(Mix(Mix(frame * 4 + c) ^ y) ^ x);
    return bits >= 32 ? v : v & ((1u << bits) - 1);
}

// The options must already pass Validate: packing is dereferenced without a check. The vector
// starts zeroed, so the gap after each footer up to lineDistance and the footers themselves stay
// zero. Header bytes 4 to 7 hold the frame number.
std::vector<uint8_t> Frame(const Options& o, uint32_t frame) {
    const size_t frameBytes = FrameBytes(o);
    std::vector<uint8_t> data(frameBytes, 0);
    const uint32_t size = static_cast<uint32_t>(frameBytes);
    std::memcpy(data.data(), &size, 4);
    std::memcpy(data.data() + 4, &frame, 4);

    const Packing* packing = FindPacking(o.dataType);
    const uint32_t wordCount = WordCount(o);
    const uint32_t distance = LineDistance(o);
    const uint8_t channelBits = static_cast<uint8_t>(o.virtualChannel << 6);
    // 0xFE is a decoder-side type: its packets say 0x1E.
    const uint8_t streamType = o.dataType == 0xFE ? 0x1E : o.dataType;
    size_t at = kFrameHeaderBytes;
    for (uint32_t e = 0; e < o.embeddedPackets; ++e, at += distance) {
        PutPacket(&data[at], channelBits | kEmbeddedDataType, wordCount);
        // The embedded payload counts 0 to 127 and then wraps around.
        for (uint32_t i = 0; i < wordCount; ++i) {
            data[at + kPacketHeaderBytes + i] = Byte(i % 0x80);
        }
    }
    for (uint32_t y = 0; y < o.height; ++y, at += distance) {
        PutPacket(&data[at], channelBits | streamType, wordCount);
        uint8_t* payload = &data[at + kPacketHeaderBytes];
        for (uint32_t x = 0; x < o.width; x += packing->groupPixels) {
            PackGroup(o, frame, x, y, payload + x / packing->groupPixels * packing->groupBytes);
        }
    }
    return data;
}

// Validate runs first, so Frame only ever sees valid options. Frames are built and written one at
// a time, so only one frame is in memory.
bool WriteFile(const Options& o, const std::string& path, std::string& error) {
    error = Validate(o);
    if (!error.empty()) {
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    for (uint32_t f = 0; f < o.frameCount; ++f) {
        const std::vector<uint8_t> data = Frame(o, f);
        if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // release() hands the stream to fclose here, so that a failure to flush on close is reported
    // and the unique_ptr does not close the stream a second time.
    if (std::fclose(file.release()) != 0) {
        error = "cannot close " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace DURVcsi2Synth
