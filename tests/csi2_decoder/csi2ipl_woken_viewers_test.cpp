// The decoder of each package file against engine viewers that read its images with the engine's
// steps: a viewer that a publish woke finds its image when the decoder writes again before the
// viewer's thread comes for it, frames dropped because viewers hold every image make no error
// report, and a woken viewer that never comes back holds the decoder up for a while only.
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csi2ipl_engine_images.h"
#include "csi2ipl_package_rig.h"
#include "generous_wait.h"

namespace {

// The timestamp of the newest image readable on the decoder's output; 0 for none.
int64_t NewestImage(HostFifo& fifo) {
    DURVMutexGuard guard(fifo.mutex);
    for (DURVFastIOSlotItem* slot = fifo.slots.First(); slot != nullptr; slot = slot->Next()) {
        if ((slot->value.state & ~Reading) == 0)
            return slot->value.element.timestamp;
    }
    return 0;
}

// Whether the decoder is writing into one of its images now.
bool ImageBeingWritten(HostFifo& fifo) {
    DURVMutexGuard guard(fifo.mutex);
    for (DURVFastIOSlotItem* slot = fifo.slots.First(); slot != nullptr; slot = slot->Next()) {
        if (slot->value.state == Writing)
            return true;
    }
    return false;
}

// Looks without pause until the condition holds, within the generous bound; true once it holds.
template <typename Condition> bool WithoutPause(Condition condition) {
    auto const end = std::chrono::steady_clock::now() + GenerousWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
    return true;
}

// Whether no report is an error, and none is a fatal error of a FIFO read.
void ExpectNoErrorReport(HostKernel& host) {
    for (HostKernel::ReportEntry const& entry : host.Reports())
        EXPECT_LT(entry.severity, DURVSeverity::Error) << entry.text;
    EXPECT_FALSE(Reported(host, "DURVFastIO fatal error"));
}

// Step by step: the viewer has read every image so far (a wait-for-next or sampling viewer
// reads none), other viewers hold every image but one, the viewer arms its wait, the decoder
// publishes image n into the last one, which wakes the viewer, and writes the next frame before
// the viewer's thread comes for image n. The viewer gets image n; a never-skipping viewer makes
// the decoder wait for it, and a sampling viewer with a held image to read takes it at once.
TEST(Csi2iplUnderEngine, AViewerWokenByAPublishFindsItsImageWhenTheDecoderWritesAgain) {
    // Large enough for the decoder to take a while over each image.
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 1920, 1080);
    for (char const* path : Packages()) {
        for (int readerType = FifoReader; readerType <= SamplingReader; ++readerType) {
            for (int images = 1; images <= 3; ++images) {
                SCOPED_TRACE(std::string(path) + ", reader type " + std::to_string(readerType) +
                             ", " + std::to_string(images) + " images");
                Csi2iplPackageRig rig(path);
                ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
                ASSERT_TRUE(rig.Set("ipl_image.fifosize", std::to_string(images)));
                ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
                rig.decoder->Start();
                HostFifo& fifo = *rig.output->monitor;
                auto viewer = std::make_unique<EngineViewer>(fifo, readerType);
                ASSERT_TRUE(viewer->Registered());
                bool const readsEvery = readerType <= LastOrNextReader;
                std::vector<std::unique_ptr<EngineViewer>> holders;
                long stamp = 0;
                while (stamp + 1 < images) {
                    ASSERT_TRUE(rig.Push(frame, ++stamp));
                    ASSERT_TRUE(Eventually([&] { return NewestImage(fifo) == stamp; }));
                    holders.push_back(std::make_unique<EngineViewer>(fifo, SamplingReader));
                    ASSERT_TRUE(holders.back()->Start());
                    if (readsEvery) {
                        ASSERT_EQ(viewer->ReadAndLetGo(), stamp);
                    }
                }
                if (viewer->Start()) {
                    // Only a sampling viewer with a held image to read.
                    EXPECT_EQ(readerType, SamplingReader);
                    EXPECT_EQ(viewer->Stamp(), stamp);
                } else {
                    long const wokenFor = ++stamp;
                    ASSERT_TRUE(rig.Push(frame, wokenFor));
                    ASSERT_TRUE(viewer->Woken());
                    ASSERT_TRUE(rig.Push(frame, ++stamp));
                    // The decoder writes an image for the frame (caught in the act: the
                    // viewer's read comes while it writes), or drops the frame; a never-skipping
                    // viewer's decoder waits to write it.
                    ASSERT_TRUE(WithoutPause([&] {
                        return readerType == NeverSkippingReader
                                   ? rig.FramesForTheDecoder() == 0
                                   : ImageBeingWritten(fifo) || rig.FeedDrained();
                    }));
                    EXPECT_EQ(viewer->Achieve(), 0);
                    EXPECT_EQ(viewer->Stamp(), wokenFor);
                }
                // Gone, and the holders too: a never-skipping viewer would hold up the next write.
                viewer.reset();
                holders.clear();
                ASSERT_TRUE(rig.Push(frame, ++stamp));
                EXPECT_TRUE(Eventually([&] { return NewestImage(fifo) == stamp; }))
                    << "the decoder writes on";
                EXPECT_FALSE(rig.decoder->IsDead());
                ExpectNoErrorReport(rig.host);
            }
        }
    }
}

// Frames as fast as the decoder takes them, a sampling viewer that takes the newest image again
// at once and a FIFO viewer that holds each image a moment: the frames that find every image
// held are dropped, with reports of information only.
TEST(Csi2iplUnderEngine, FramesDroppedForHeldImagesMakeNoErrorReport) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 128, 16);
    constexpr long kFrames = 1000;
    for (char const* path : Packages()) {
        for (char const* images : {"1", "2"}) {
            SCOPED_TRACE(std::string(path) + ", " + images + " images");
            Csi2iplPackageRig rig(path);
            ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
            ASSERT_TRUE(rig.Set("ipl_image.fifosize", images));
            ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
            rig.decoder->Start();
            rig.AddReader(SamplingReader, [](DURVIOElt&) {});
            rig.AddReader(FifoReader, [](DURVIOElt&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
            for (long stamp = 1; stamp <= kFrames; ++stamp)
                ASSERT_TRUE(rig.Push(frame, stamp));
            ASSERT_TRUE(Eventually([&] { return rig.FeedDrained(); }));
            rig.readers.clear();
            rig.decoder->Shutdown();
            ExpectNoErrorReport(rig.host);
            EXPECT_EQ(rig.host.errorStates.load(), 0);
        }
    }
}

// A viewer woken by a publish that never comes for its image (told to die in its read, its wait
// left armed): the decoder keeps the image for it for about a second, dropping the frames that
// find no other, and then writes on, also when later publishes wake the viewer again.
TEST(Csi2iplUnderEngine, AWokenViewerThatNeverComesBackHoldsTheDecoderUpForAWhileOnly) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 128, 16);
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "1"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
        rig.decoder->Start();
        HostFifo& fifo = *rig.output->monitor;
        EngineViewer gone(fifo, FifoReader);
        ASSERT_TRUE(gone.Registered());
        ASSERT_FALSE(gone.Start());
        ASSERT_TRUE(rig.Push(frame, 1));
        ASSERT_TRUE(gone.Woken());
        ASSERT_TRUE(rig.Push(frame, 2));
        ASSERT_TRUE(Eventually([&] { return rig.FeedDrained(); }));
        EXPECT_EQ(NewestImage(fifo), 1) << "kept for the woken viewer";
        // A frame at a time until one is written.
        long stamp = 2;
        EXPECT_TRUE(Eventually([&] {
            if (!rig.Push(frame, ++stamp))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return NewestImage(fifo) == stamp;
        }));
        for (long last = stamp + 5; stamp < last;) {
            ASSERT_TRUE(rig.Push(frame, ++stamp));
            EXPECT_TRUE(Eventually([&] { return NewestImage(fifo) == stamp; }));
        }
        EXPECT_TRUE(Reported(rig.host, "every output image is held by a reader"));
        ExpectNoErrorReport(rig.host);
    }
}

} // namespace
