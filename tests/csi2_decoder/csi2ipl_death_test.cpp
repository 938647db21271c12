// The decoder's death: what it leaves to the readers of its images and to its input, whichever
// way its life ends.
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <vector>

#include "csi2ipl_fixture.h"
#include "durv_fastio.h"
#include "durv_thrown_by.h"
#include "generous_wait.h"

namespace {

// Not a death test of googletest's: the component's death.
using Csi2iplDeath = Csi2iplFixture;

// A reader of the images, in a read of the engine's steps when the decoder's life ends: woken by
// the last publish and not yet back, or marked inside its read and about to look. The shutdown
// frees its readers before its clean-up: it interrupts this read and waits for it to let go, so
// the reader takes the frame it has not read yet, whole. Had the death taken that frame from it,
// the woken reader would fail its read with a fatal error of the FIFO (and, its read left
// marked, keep the shutdown waiting for good), and the other would find nothing.
TEST_F(Csi2iplDeath, AReaderInItsReadTakesTheFrameItHasNotReadYet) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 6);
    Csi2DecodedImage const expected = Csi2CoreDecode(frame, 0x2C, 0x2C);
    for (bool const woken : {true, false}) {
        SCOPED_TRACE(woken ? "woken by the publish" : "about to look");
        Start({{"CSI2_Dataformat", "0x2c_RAW12"}, {"skip_first_frames", "false"}},
              static_cast<uint32_t>(frame.size()));
        auto& input = static_cast<DURVInputImplementation&>(*viewerInput);
        DURVInputImplementation::Fifo& fifo = *input.fifo.load();
        int const reader = input.readerIndex.load();
        DURVEvent* own = nullptr;
        DURVEvent* cut = nullptr;
        DURVListIterator handle;
        {
            DURVMutexGuard guard(input.inputMutex);
            input.insideStartReading = 1;
        }
        if (woken) {
            ASSERT_FALSE(fifo.StartReadingX(reader, &own, &cut, &handle));
        }
        Push(frame, 1);
        ASSERT_TRUE(woken ? own->Wait(GenerousWaitMicroseconds) == 0 : WaitForImage());

        std::future<void> shutdown = std::async(std::launch::async, [&] { Shutdown(); });
        // Interrupted once the decoder has died.
        bool const interrupted = input.interruptEvent.Wait(GenerousWaitMicroseconds) == 0;
        int thrown = 0;
        if (woken) {
            thrown = ThrownBy([&] { handle.item = fifo.AchieveStartReadingX(reader, 0); });
        } else if (!fifo.StartReadingX(reader, &own, &cut, &handle)) {
            fifo.AbandonStartReadingX(reader);
            handle.item = nullptr;
        }
        Csi2iplImage image;
        bool const taken = handle.item != nullptr;
        if (taken) {
            DURVIOElt& element = static_cast<DURVFastIOSlotItem*>(handle.item)->value.element;
            image.timestamp = element.Timestamp();
            std::memcpy(&image.header, element.IplImage(), sizeof image.header);
            auto const* pixels = reinterpret_cast<uint8_t const*>(image.header.imageData);
            image.pixels.assign(pixels, pixels + image.header.imageSize);
            fifo.StopReading(reader, handle);
        }
        // As the read's release does once it holds nothing: the shutdown goes on.
        {
            DURVMutexGuard guard(input.inputMutex);
            input.insideStartReading = 0;
        }
        input.acknowledgeEvent.Set();
        shutdown.get();

        EXPECT_TRUE(interrupted);
        EXPECT_EQ(thrown, 0);
        EXPECT_FALSE(host.Has("Trouble with a FIFO reader"));
        EXPECT_TRUE(taken) << "the frame went before the reader took it";
        if (taken) {
            EXPECT_EQ(image.timestamp, 1);
            ExpectSamePixels(image, expected);
        }
        Destroy();
        host.ClearReports();
    }
}

// The engine detaches the decoder's input while the decoder holds a frame, and attaches it again
// to the grabber, under another reader index: the frame stays held under the old one, as the
// detach left it. The death lets go of it without a refusal of the FIFO and runs to its end (its
// own reports come out, the benchmark's here; the GPU package frees its device buffer there).
TEST_F(Csi2iplDeath, ADecoderAttachedAgainWhileItHoldsAFrameDiesWhole) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 6);
    DURVcsi2ipl& dec = Start({{"CSI2_Dataformat", "0x2c_RAW12"},
                              {"skip_first_frames", "false"},
                              {"benchmark_component", "true"}},
                             static_cast<uint32_t>(frame.size()), false);
    Push(frame, 1);
    dec.Birth();
    dec.Core();
    auto& input = static_cast<DURVInputImplementation&>(*dec.Input(0));
    ASSERT_EQ(input.heldCount.load(), 1);
    int const before = input.readerIndex.load();
    host.Detach(*grabberOutput, input);
    ASSERT_TRUE(host.Attach(*grabberOutput, input));
    ASSERT_NE(input.readerIndex.load(), before);

    EXPECT_EQ(ThrownBy([&] { dec.Death(); }), 0);
    EXPECT_FALSE(host.Has("Stop reading without starting"));
    EXPECT_TRUE(host.Has("component dec: Number of frames: 1"));
    EXPECT_EQ(input.heldCount.load(), 0);
}

} // namespace
