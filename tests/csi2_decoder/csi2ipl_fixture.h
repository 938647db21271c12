// The decoder component run on its own thread by the stand-in host (tests/support's rig), as a
// test fixture, with the frames and the image comparison of the decoder's tests.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "csi2_core_decode.h"
#include "csi2_synth.h"
#include "csi2ipl_rig.h"

class Csi2iplFixture : public ::testing::Test, public Csi2iplRig {
protected:
    // The rig's steps, each failing the test when it fails.
    DURVcsi2ipl& Start(std::vector<Csi2iplSetting> const& settings, uint32_t slotBytes,
                       bool run = true) {
        EXPECT_TRUE(Csi2iplRig::Start(settings, slotBytes, run));
        return *decoder;
    }
    void ConnectGrabber(uint32_t slotBytes) { EXPECT_TRUE(Csi2iplRig::ConnectGrabber(slotBytes)); }
    void Push(std::vector<uint8_t> const& frame, int64_t timestamp, long visible = -1) {
        ASSERT_TRUE(Csi2iplRig::Push(frame, timestamp, visible))
            << "frame of " << frame.size() << " bytes larger than the grabber's slots";
    }
};

// A frame of the capture generator.
inline std::vector<uint8_t> SynthFrame(uint8_t dataType, uint32_t width, uint32_t height,
                                       uint32_t embeddedPackets = 0, uint8_t virtualChannel = 0) {
    DURVcsi2Synth::Options options;
    options.dataType = dataType;
    options.width = width;
    options.height = height;
    options.embeddedPackets = embeddedPackets;
    options.virtualChannel = virtualChannel;
    EXPECT_EQ(DURVcsi2Synth::Validate(options), "");
    return DURVcsi2Synth::Frame(options, 0);
}

// Two RAW12 frames of one geometry with other samples, and the core's decoding of each: a stream
// that alternates them shows an image of the wrong frame.
struct AlternatingFrames {
    static std::vector<uint8_t> Frame(uint32_t number) {
        DURVcsi2Synth::Options options;
        options.width = 64;
        options.height = 8;
        return DURVcsi2Synth::Frame(options, number);
    }
    std::vector<uint8_t> const frames[2] = {Frame(0), Frame(1)};
    Csi2DecodedImage const expected[2] = {Csi2CoreDecode(frames[0], 0x2C, 0x2C),
                                          Csi2CoreDecode(frames[1], 0x2C, 0x2C)};
};

// The pixels of every row (not the alignment bytes behind them) equal the core's decoding.
inline void ExpectSamePixels(Csi2iplImage const& image, Csi2DecodedImage const& expected) {
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(image.header.width, expected.model.width);
    EXPECT_EQ(image.header.height, expected.model.height);
    EXPECT_EQ(image.header.depth, expected.model.depth);
    EXPECT_EQ(image.header.nChannels, expected.model.nChannels);
    ASSERT_EQ(image.header.widthStep, expected.model.widthStep);
    size_t const rowBytes = static_cast<size_t>(expected.model.width) *
                            static_cast<size_t>(expected.model.nChannels) *
                            static_cast<size_t>(expected.model.depth / 8);
    for (int y = 0; y < expected.model.height; ++y) {
        size_t const at = static_cast<size_t>(y) * static_cast<size_t>(image.header.widthStep);
        ASSERT_EQ(0, std::memcmp(image.pixels.data() + at, expected.Pixels() + at, rowBytes))
            << "row " << y;
    }
}
