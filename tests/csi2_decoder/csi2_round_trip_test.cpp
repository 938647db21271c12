// Round trip: frames from the capture generator, analysed and unpacked by the decoder core,
// give back the samples the generator encoded.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "csi2_core_decode.h"
#include "csi2_synth.h"

namespace {

// One decode setting, together with how each generated sample must come out of it.
struct Expectation {
    uint8_t type;   // decoder data type
    bool limited;   // limitDepthTo8
    int32_t shift;  // bit shift
    unsigned bytes; // per output sample
    // Maps a generator sample to the decoded value before masking; for 0x2C, sample 0xABC gives
    // 0xABC0 in 16 bits, and with limitDepthTo8 and shift 8 gives 0xABC0 >> 8 = 0xAB, the same as
    // p >> 4.
    uint32_t (*fromSample)(uint32_t);
};

const Expectation kExpectations[] = {
    {0x1E, false, 0, 1, [](uint32_t p) { return p; }},
    {0xFE, false, 0, 1, [](uint32_t p) { return p; }},
    {0x1F, false, 0, 2, [](uint32_t p) { return p << 6; }},
    {0x1F, true, 0, 1, [](uint32_t p) { return p >> 2; }},
    {0x24, false, 0, 1, [](uint32_t p) { return p; }},
    {0x27, false, 0, 2, [](uint32_t p) { return p & 0xFFFF; }},
    {0x27, true, 12, 1, [](uint32_t p) { return p >> 12; }},
    {0x2A, false, 0, 1, [](uint32_t p) { return p; }},
    {0x2B, false, 0, 2, [](uint32_t p) { return p << 6; }},
    {0x2B, true, 8, 1, [](uint32_t p) { return p >> 2; }},
    {0x2C, false, 0, 2, [](uint32_t p) { return p << 4; }},
    {0x2C, true, 8, 1, [](uint32_t p) { return p >> 4; }},
    {0x2E, false, 0, 2, [](uint32_t p) { return p; }},
    {0x2E, true, 8, 1, [](uint32_t p) { return p >> 8; }},
    {0x2F, false, 0, 2, [](uint32_t p) { return p >> 4; }},
    {0x2F, true, 0, 1, [](uint32_t p) { return p >> 12; }},
};

TEST(Csi2RoundTrip, EveryDataTypeDecodesToTheGeneratedSamples) {
    for (const Expectation& e : kExpectations) {
        // The decoded samples must not depend on the virtual channel.
        for (uint8_t channel : {0, 1}) {
            SCOPED_TRACE("type " + std::to_string(e.type) + (e.limited ? " limited" : "") +
                         " virtual channel " + std::to_string(channel));
            DURVcsi2Synth::Options o;
            o.dataType = e.type;
            o.width = 64;
            o.height = 6;
            o.virtualChannel = channel;
            o.embeddedPackets = 2;
            o.lineDistance = DURVcsi2Synth::WordCount(o) + 24;
            // Validate returns an empty message for options it accepts; the frame is only built
            // after that.
            ASSERT_EQ(DURVcsi2Synth::Validate(o), "");
            const uint32_t frameNumber = 3;
            const std::vector<uint8_t> frame = DURVcsi2Synth::Frame(o, frameNumber);

            const Csi2DecodedImage image =
                Csi2CoreDecode(frame, CSI2_DT_AUTO, e.type, e.limited, e.shift);
            ASSERT_TRUE(image.ok) << testing::PrintToString(image.reports);
            EXPECT_EQ(image.reports, std::vector<std::string>{});
            // 0xFE is only a decoder choice; the stream itself carries 0x1E.
            EXPECT_EQ(image.streamDataType, e.type == 0xFE ? 0x1E : e.type);
            EXPECT_EQ(image.model.width, 64);
            ASSERT_EQ(image.model.height, 6);
            ASSERT_EQ(image.model.depth, e.bytes == 2 ? 16 : 8);

            const unsigned channels = DURVcsi2Synth::Channels(e.type);
            ASSERT_EQ(static_cast<unsigned>(image.model.nChannels), channels);
            for (uint32_t y = 0; y < o.height; ++y) {
                for (uint32_t x = 0; x < o.width; ++x) {
                    for (uint32_t c = 0; c < channels; ++c) {
                        // Channels are interleaved per pixel, so channel c of pixel x sits at x *
                        // channels + c.
                        const uint32_t got = image.Sample(y, x * channels + c);
                        const uint32_t want =
                            e.fromSample(DURVcsi2Synth::Sample(o, frameNumber, x, y, c)) &
                            (e.bytes == 1 ? 0xFFu : 0xFFFFu);
                        ASSERT_EQ(got, want) << "x " << x << " y " << y << " c " << c;
                    }
                }
            }
        }
    }
}

} // namespace
