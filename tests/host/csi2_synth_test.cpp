// Tests of the capture generator: the frames it writes and the options it refuses.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "csi2_synth.h"

namespace {

// Three frames of the same options must lie back to back in the file, each byte-equal to what
// Frame builds for its number.
TEST(Csi2Synth, WritesFramesBackToBack) {
    DURVcsi2Synth::Options o;
    o.dataType = 0x2B;
    o.width = 8;
    o.height = 3;
    o.lineDistance = 40;
    o.virtualChannel = 2;
    o.embeddedPackets = 1;
    o.frameCount = 3;
    const std::string path = testing::TempDir() + "csi2_synth_test.bin";
    std::string error;
    ASSERT_TRUE(DURVcsi2Synth::WriteFile(o, path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The file is removed as soon as it is read, before any check, so a failing expectation leaves
    // no file behind in the temporary folder.
    std::remove(path.c_str());

    // A 64-byte frame header, then four packets 40 bytes apart (one embedded-data packet and three
    // image lines): 64 + 4 × 40 = 224 bytes.
    const size_t frameBytes = 64 + 4 * 40;
    ASSERT_EQ(DURVcsi2Synth::FrameBytes(o), frameBytes);
    ASSERT_EQ(file.size(), 3 * frameBytes);
    for (uint32_t f = 0; f < 3; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::vector<uint8_t> frame = DURVcsi2Synth::Frame(o, f);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), file.begin() + f * frameBytes));
        uint32_t sizeWord = 0;
        // The first four bytes hold the frame's whole size, read here in host byte order.
        std::memcpy(&sizeWord, frame.data(), 4);
        EXPECT_EQ(sizeWord, frameBytes);
        // Packets every 40 bytes from 64: one embedded-data packet, then the image lines, all
        // on virtual channel 2 with the word count of a 10-byte RAW10 line.
        for (size_t p = 0; p < 4; ++p) {
            // Byte 4 puts the virtual channel above the data type: 2 << 6 = 0x80, plus 0x2B gives
            // 0xAB for image lines and plus 0x12 gives 0x92 for the embedded packet; bytes 5 and 6
            // are the word count, low byte first.
            const uint8_t* header = frame.data() + 64 + 40 * p;
            EXPECT_EQ(std::vector<uint8_t>(header, header + 7),
                      (std::vector<uint8_t>{0xB8, 0xB8, 0xB8, 0xB8,
                                            static_cast<uint8_t>(p == 0 ? 0x92 : 0xAB), 10, 0}));
        }
    }
    // The content depends on the frame number, so two consecutive frames must differ.
    EXPECT_NE(DURVcsi2Synth::Frame(o, 0), DURVcsi2Synth::Frame(o, 1));
}

// The Bars picture on a 64x40 image: bar 1 (yellow) spans x 8-15, the ramp starts at row 30,
// the frame number box covers x 0-4 and y 0-6 (one digit, 3x5 cells with a margin).
TEST(Csi2Synth, BarsPatternShowsBarsARampAndTheFrameNumber) {
    struct Case {
        const char* what;
        uint8_t type;
        uint32_t x, y, c;
        uint32_t frame;
        uint32_t sample;
    };
    // Full scale follows the sample width: 4095 for RAW12, 0xFFFFF for RAW20, 255 for an RGB888
    // component; the ramp rises along x, from 0 at the left edge to full scale at x 63.
    const Case cases[] = {
        {"white bar, RAW12", 0x2C, 6, 10, 0, 0, 4095},
        {"yellow bar as luma, RAW12", 0x2C, 8, 10, 0, 0, 3628},
        {"black bar, RAW12", 0x2C, 63, 10, 0, 0, 0},
        {"ramp start, RAW12", 0x2C, 0, 39, 0, 0, 0},
        {"ramp end, RAW12", 0x2C, 63, 30, 0, 0, 4095},
        {"digit 7 ink, RAW12", 0x2C, 1, 1, 0, 7, 4095},
        {"digit 7 gap, RAW12", 0x2C, 1, 2, 0, 7, 0},
        {"number margin, RAW12", 0x2C, 0, 0, 0, 7, 0},
        {"red bar red, RGB888", 0x24, 42, 5, 2, 0, 255},
        {"red bar blue, RGB888", 0x24, 42, 5, 0, 0, 0},
        {"white bar U, YUV422", 0x1E, 6, 10, 1, 0, 128},
        {"blue bar U, YUV422", 0x1E, 50, 10, 1, 0, 255},
        {"blue bar Y, YUV422 10-bit", 0x1F, 50, 10, 0, 0, 117},
        {"white bar, RAW20", 0x2F, 6, 10, 0, 0, 0xFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DURVcsi2Synth::Options o;
        o.dataType = c.type;
        o.width = 64;
        o.height = 40;
        o.pattern = DURVcsi2Synth::Pattern::Bars;
        // c picks the component: for RGB888, 2 reads red and 0 reads blue in these cases; for
        // YUV422, 1 reads U.
        EXPECT_EQ(DURVcsi2Synth::Sample(o, c.frame, c.x, c.y, c.c), c.sample);
    }
}

TEST(Csi2Synth, RefusesOptionsItCannotWrite) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t width, height, lineDistance;
        uint8_t channel;
        const char* error;
    };
    // In the last case, 30000 pixels of type 0x27 make a 90000-byte line, beyond the 65535 a
    // 16-bit word count can hold.
    const Case cases[] = {
        {"unknown type", 0x12, 8, 1, 0, 0, "unsupported data type 0x12"},
        {"width not a whole group", 0x2B, 6, 1, 0, 0, "width 6 is not a positive multiple of 4"},
        {"zero height", 0x2A, 8, 0, 0, 0, "height must be positive"},
        {"line distance below the packet", 0x2A, 8, 1, 17, 0,
         "line distance 17 is below the packet size 18"},
        {"virtual channel 4", 0x2A, 8, 1, 0, 4, "virtual channel 4 is not 0 to 3"},
        {"word count above 16 bits", 0x27, 30000, 1, 0, 0,
         "a line of 90000 bytes exceeds the 16-bit word count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DURVcsi2Synth::Options o;
        o.dataType = c.type;
        o.width = c.width;
        o.height = c.height;
        o.lineDistance = c.lineDistance;
        o.virtualChannel = c.channel;
        // WriteFile must refuse the same options and report exactly the message Validate returns.
        EXPECT_EQ(DURVcsi2Synth::Validate(o), c.error);
        std::string error;
        EXPECT_FALSE(DURVcsi2Synth::WriteFile(o, testing::TempDir() + "never_written.bin", error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
