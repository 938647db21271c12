// The decoder component when its output images cannot be allocated: the frame is dropped with a
// report and the decoder goes on. A program of its own: it replaces operator new.
#include <gtest/gtest.h>
#include <vector>

#include "csi2ipl_fixture.h"
#include "durv_allocation_failure.h"

namespace {

using Csi2iplAllocationTest = Csi2iplFixture;

TEST_F(Csi2iplAllocationTest, FailedOutputAllocationDropsTheFrameAndTheDecoderGoesOn) {
    // The 16 output images of the large frame take about 10 MB in one block, those of the small
    // one some 13 KB.
    std::vector<uint8_t> const large = SynthFrame(0x2C, 640, 480);
    std::vector<uint8_t> const small = SynthFrame(0x2C, 64, 6);
    Start({{"CSI2_Dataformat", "0x2c_RAW12"},
           {"decoding_implementation", "CPU_LEGACY"},
           {"skip_first_frames", "false"}},
          static_cast<uint32_t>(large.size()));
    AllocationFailure::FailAbove(1 << 20);
    Push(large, 1);
    EXPECT_TRUE(host.WaitForReport("component dec: No output images for the detected 640x480 "
                                   "frame could be allocated, frame dropped"));
    Push(small, 2);
    bool const image = WaitForImage();
    AllocationFailure::FailAbove(0);
    ASSERT_TRUE(image) << "the decoder is " << (decoder->IsDead() ? "dead" : "alive");
    Csi2iplImage const second = Read();
    EXPECT_EQ(second.timestamp, 2);
    ExpectSamePixels(second, Csi2CoreDecode(small, 0x2C, 0x2C));
    Shutdown();
    EXPECT_FALSE(ImageWaiting());
}

} // namespace
