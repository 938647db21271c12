// The decoder of each package file under the stand-in engine: viewers that hold every image,
// a frame written after a stop, resident memory over lives, long runs of lives, and lives shorter
// than one poll of the engine's viewers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "csi2ipl_engine_images.h"
#include "csi2ipl_engine_viewer.h"
#include "csi2ipl_package_rig.h"
#include "generous_wait.h"
#include "host_reader_registration.h"
#include "reader_walk.h"

namespace {

// Opened once; a sink waits on it, generously bounded.
class Gate {
public:
    void Open() {
        std::call_once(once_, [this] { promise_.set_value(); });
    }
    void Wait() const { opened_.wait_for(GenerousWait); }

private:
    std::once_flag once_;
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
};

TEST(Csi2iplUnderEngine, ViewersHoldingEveryImageCostAFrameNotTheDecoder) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 128, 16);
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Gate gate;
        std::mutex mutex;
        std::vector<int64_t> fifoStamps;
        std::atomic<bool> samplingHolds{false};
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(rig.Ready()) << rig.loadError;
        // Opened before the rig stops the readers, whatever fails.
        std::unique_ptr<Gate, void (*)(Gate*)> const opener(&gate, [](Gate* g) { g->Open(); });
        ASSERT_TRUE(rig.Set("skip_first_frames", "false"));
        ASSERT_TRUE(rig.Set("CSI2_Dataformat", "0x2c_RAW12"));
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
        // The FIFO reader holds the first image, the sampling reader the second: the third
        // frame finds no slot to write.
        rig.AddReader(FifoReader, [&](DURVIOElt& element) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                fifoStamps.push_back(element.Timestamp());
            }
            if (element.Timestamp() == 1)
                gate.Wait();
        });
        rig.AddReader(SamplingReader, [&](DURVIOElt& element) {
            if (element.Timestamp() != 2)
                return std::this_thread::yield();
            samplingHolds = true;
            gate.Wait();
        });
        rig.decoder->Start();
        auto fifoSaw = [&](int64_t stamp) {
            std::lock_guard<std::mutex> lock(mutex);
            return std::count(fifoStamps.begin(), fifoStamps.end(), stamp) > 0;
        };
        ASSERT_TRUE(rig.Push(frame, 1));
        ASSERT_TRUE(Eventually([&] { return fifoSaw(1); }));
        ASSERT_TRUE(rig.Push(frame, 2));
        ASSERT_TRUE(Eventually([&] { return samplingHolds.load(); }));
        // Frames 3 to 7 find every image held: each is dropped, counted as an overflow of the
        // output, and reported once as information; the decoder is not marked failed.
        for (long stamp = 3; stamp <= 7; ++stamp)
            ASSERT_TRUE(rig.Push(frame, stamp));
        ASSERT_TRUE(Eventually([&] { return rig.FeedDrained(); }));
        std::string const held = "every output image is held by a reader";
        EXPECT_TRUE(Eventually([&] { return CountReports(rig.host, held) == 1; }));
        EXPECT_GE(rig.output->nbFifoOverflows.load(), 5);
        EXPECT_EQ(rig.decoder->GetState() & DURVModule::ErrorFlag, 0);
        EXPECT_EQ(rig.host.errorStates.load(), 0);
        // Once the FIFO reader has let go of the first image it reads the second one.
        gate.Open();
        ASSERT_TRUE(Eventually([&] { return fifoSaw(2); }));
        ASSERT_TRUE(rig.Push(frame, 8));
        EXPECT_TRUE(Eventually([&] { return fifoSaw(8); }));
        EXPECT_FALSE(rig.decoder->IsDead());
        rig.readers.clear();
        rig.decoder->Shutdown();
        EXPECT_TRUE(Reported(rig.host, "5 frames dropped in this life: " + held));
        EXPECT_EQ(CountReports(rig.host, held), 2);
        for (HostKernel::ReportEntry const& entry : rig.host.Reports())
            EXPECT_LT(entry.severity, DURVSeverity::Error) << entry.text;
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(fifoStamps, (std::vector<int64_t>{1, 2, 8}));
    }
}

// An output of no images ("ipl_image.fifosize" 0) is no reader holding them: the first frame's
// write fails, the decoder reports it as an error and its life ends, as any failed write does.
TEST(Csi2iplUnderEngine, AnOutputOfNoImagesFailsTheLife) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 128, 16);
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "0"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
        rig.decoder->Start();
        ASSERT_TRUE(rig.Push(frame, 1));
        EXPECT_TRUE(Eventually([&] { return rig.decoder->IsDead(); }));
        EXPECT_NE(rig.decoder->GetState() & DURVModule::ErrorFlag, 0);
        EXPECT_TRUE(Reported(rig.host, "Failed to start writing on decoder.ipl_image"));
        EXPECT_FALSE(Reported(rig.host, "held by a reader"));
        rig.decoder->Shutdown();
    }
}

// The engine detaches the grabber while the decoder holds a frame (its write waits for a viewer
// that does not read): the decoder's death lets go of the frame, with no FIFO to give it back to.
TEST(Csi2iplUnderEngine, ADecoderDetachedWhileItHoldsAFrameDies) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 128, 16);
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Gate gate;
        std::atomic<int> seen{0};
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        std::unique_ptr<Gate, void (*)(Gate*)> const opener(&gate, [](Gate* g) { g->Open(); });
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
        rig.decoder->Start();
        // The viewer holds the first image and leaves the second unread: the third frame's
        // write waits for it.
        rig.AddReader(NeverSkippingReader, [&](DURVIOElt&) {
            ++seen;
            gate.Wait();
        });
        for (long stamp = 1; stamp <= 3; ++stamp)
            ASSERT_TRUE(rig.Push(frame, stamp));
        ASSERT_TRUE(Eventually([&] {
            return seen.load() == 1 && rig.FramesForTheDecoder() == 0 &&
                   rig.input->heldCount.load() == 1;
        }));
        rig.DetachInput();
        rig.decoder->Shutdown();
        EXPECT_TRUE(rig.decoder->IsDead());
        EXPECT_EQ(rig.input->heldCount.load(), 0);
        gate.Open();
        rig.readers.clear();
    }
}

// A grabber write that waited for a full FIFO at the stop completes into the slot the decoder
// lets go of as its life ends, after the frames queued then were counted: the next life's
// detection frame has the old geometry, and the first new frame, refused, makes the next one
// detect again.
TEST(Csi2iplUnderEngine, AFrameWrittenAfterTheStopDoesNotFixTheNextLife) {
    TwoGeometries const frames;
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        ImageLog log;
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()), 4));
        // A reader that reads nothing: the decoder waits to write its third image, holding the
        // third frame, and the grabber's FIFO fills up behind it.
        HostFifo& imageFifo = *rig.output->monitor;
        int const stalled = HostReaderRegistration::FreeIndex(imageFifo);
        ASSERT_TRUE(HostReaderRegistration::Register(imageFifo, stalled, NeverSkippingReader, 1));
        rig.decoder->Start();
        for (long stamp = 1; stamp <= 6; ++stamp)
            ASSERT_TRUE(rig.Push(frames.large, stamp));
        HostFifo& feed = *rig.feed->monitor;
        int const decoderReader = rig.input->readerIndex.load();
        ASSERT_TRUE(Eventually([&] { return feed.NbDataAvailable(decoderReader) == 3; }));
        // Waits for a free slot until the decoder's life ends.
        std::future<bool> blocked =
            std::async(std::launch::async, [&] { return rig.Push(frames.large, 7); });
        rig.decoder->Shutdown();
        HostReaderRegistration::Unregister(imageFifo, stalled);
        ASSERT_TRUE(blocked.get());

        rig.decoder->Start();
        rig.AddReader(NeverSkippingReader, log.Sink());
        for (long stamp = 8; stamp <= 11; ++stamp)
            ASSERT_TRUE(rig.Push(frames.small, stamp));
        EXPECT_TRUE(Eventually([&] { return log.Saw(11); }));
        EXPECT_TRUE(Eventually([&] { return rig.FeedDrained(); }));
        EXPECT_TRUE(
            Reported(rig.host, "3 frames dropped after the start: written before the start"));
        EXPECT_TRUE(Reported(rig.host, "Output images made again for the detected 128x16"));
        // The stale frame's image may be gone before the reader comes; the first new frame is
        // the one that shows the detection wrong.
        EXPECT_EQ(StampsOfExpected(log.Images(), 8, frames.expected),
                  (std::vector<int64_t>{9, 10, 11}));
    }
}

// Once a frame after the detection frame has passed the checks, refused frames are dropped and
// start no detection: a run of frames of another geometry does not change the images.
TEST(Csi2iplUnderEngine, RefusedFramesOfAnEstablishedStreamStartNoDetection) {
    TwoGeometries const frames;
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        ImageLog log;
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()), 8));
        rig.decoder->Start();
        rig.AddReader(NeverSkippingReader, log.Sink());
        // Frames 3 and 4 fail the frame-size check; had 3 started a detection, 4 would be
        // decoded at its own geometry.
        std::vector<uint8_t> const* const stream[] = {&frames.small, &frames.small, &frames.large,
                                                      &frames.large, &frames.small};
        long stamp = 0;
        for (std::vector<uint8_t> const* frame : stream)
            ASSERT_TRUE(rig.Push(*frame, ++stamp));
        EXPECT_TRUE(Eventually([&] { return log.Saw(5); }));
        EXPECT_TRUE(Eventually([&] { return rig.FeedDrained(); }));
        EXPECT_TRUE(Reported(rig.host, "Frame size mismatch target: "));
        EXPECT_FALSE(Reported(rig.host, "detects the format again"));
        EXPECT_EQ(StampsOfExpected(log.Images(), 1, frames.expected),
                  (std::vector<int64_t>{1, 2, 5}));
    }
}

// Resident bytes of the process.
size_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(Csi2iplUnderEngine, ResidentMemoryStaysFlatOverLives) {
    // Each life writes every image of an 8-slot 1080p 16-bit block; a viewer holds one of them
    // over each stop.
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 1920, 1080);
    size_t const blockBytes = size_t{8} * 1920 * 1080 * 2;
    constexpr int kWarmUpLives = 4;
    constexpr int kLives = 24;
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "8"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
        // It holds the image it took last while the decoder stops and starts again, and lets go
        // of it once the next life has begun, as a display shows the last image.
        EngineViewer viewer(*rig.output->monitor, SamplingReader);
        ASSERT_TRUE(viewer.Registered());
        std::atomic<int64_t> last{0};
        long stamp = 0;
        size_t warm = 0;
        for (int life = 0; life < kLives; ++life) {
            SCOPED_TRACE(life);
            rig.decoder->Start();
            viewer.LetGo();
            HostReader& reader = rig.AddReader(
                NeverSkippingReader, [&](DURVIOElt& element) { last = element.Timestamp(); });
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(rig.Push(frame, ++stamp));
            ASSERT_TRUE(Eventually([&] { return last.load() == stamp; }));
            reader.Stop();
            ASSERT_TRUE(viewer.Start()) << "an image to take at once";
            rig.decoder->Shutdown();
            rig.readers.clear();
            if (life + 1 == kWarmUpLives)
                warm = ResidentBytes();
        }
        EXPECT_LT(ResidentBytes(), warm + blockBytes / 2);
    }
}

// Thousands of frames over lives of several formats and implementations, restarted with new
// settings in between, read by readers of every kind: one slow, one that reconnects in the
// middle of each life. Every image any reader gets equals the core's decode of its frame, the
// never-skipping reader gets every frame, and the resident memory stays flat after warm-up.
TEST(Csi2iplUnderEngine, LivesOfManyFramesReadByEveryKindOfReader) {
    struct Life {
        char const* format;
        char const* implementation;
        char const* fifoSize;
        uint8_t dataType;
        uint32_t width;
        uint32_t height;
    } const lives[] = {
        {"0x2c_RAW12", "CPU", "16", 0x2C, 640, 480},
        {"0x2c_RAW12", "CPU_LEGACY", "8", 0x2C, 640, 480},
        {"0x1E_YUV422_8Bit", "CPU", "16", 0x1E, 640, 480},
        {"0x2c_RAW12", "CPU", "8", 0x2C, 320, 240},
        {"0x1E_YUV422_8Bit", "CPU_LEGACY", "16", 0x1E, 320, 240},
    };
    constexpr int kRounds = 2;
    constexpr long kFramesPerLife = 400;
    constexpr size_t kLargestBlock = size_t{16} * 640 * 480 * 3;
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        std::vector<Csi2DecodedImage> expected(2);
        std::atomic<long> mismatches{0};
        std::atomic<long> checked{0};
        std::atomic<long> everyFrame{0};
        auto const check = [&](DURVIOElt& element) {
            IplImage header{};
            if (element.IplImage() != nullptr)
                std::memcpy(&header, element.IplImage(), sizeof header);
            auto const* pixels = reinterpret_cast<uint8_t const*>(header.imageData);
            Csi2DecodedImage const& frame = expected[static_cast<size_t>(element.Timestamp() % 2)];
            if (!SamePixels(header, pixels, frame))
                ++mismatches;
            ++checked;
        };
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(rig.Ready()) << rig.loadError;
        ASSERT_TRUE(rig.Set("skip_first_frames", "false"));
        ASSERT_TRUE(rig.ConnectGrabber(640 * 480 * 2 + 64 * 1024, 4));
        long stamp = 0;
        size_t warm = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (Life const& life : lives) {
                SCOPED_TRACE(std::string(life.format) + " " + life.implementation + " " +
                             std::to_string(life.width));
                std::vector<uint8_t> const frames[2] = {
                    SynthFrame(life.dataType, life.width, life.height, 0),
                    SynthFrame(life.dataType, life.width, life.height, 1)};
                // Stamps alternate in parity with the frames they carry.
                expected[static_cast<size_t>((stamp + 1) % 2)] =
                    Csi2CoreDecode(frames[0], life.dataType, life.dataType);
                expected[static_cast<size_t>((stamp + 2) % 2)] =
                    Csi2CoreDecode(frames[1], life.dataType, life.dataType);
                ASSERT_TRUE(rig.Set("CSI2_Dataformat", life.format));
                ASSERT_TRUE(rig.Set("decoding_implementation", life.implementation));
                ASSERT_TRUE(rig.Set("ipl_image.fifosize", life.fifoSize));
                rig.decoder->Start();
                everyFrame = 0;
                rig.AddReader(NeverSkippingReader, [&](DURVIOElt& element) {
                    check(element);
                    ++everyFrame;
                });
                rig.AddReader(FifoReader, [&](DURVIOElt& element) {
                    check(element);
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                });
                rig.AddReader(LastOrNextReader, check);
                rig.AddReader(Wait4NextReader, check);
                rig.AddReader(SamplingReader, [&](DURVIOElt& element) {
                    check(element);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
                auto reconnecting = std::make_unique<HostReader>(*rig.output, FifoReader, check);
                for (long i = 0; i < kFramesPerLife; ++i) {
                    if (i == kFramesPerLife / 2)
                        reconnecting = std::make_unique<HostReader>(*rig.output, FifoReader, check);
                    ASSERT_TRUE(rig.Push(frames[i % 2], ++stamp));
                }
                EXPECT_TRUE(Eventually([&] { return everyFrame.load() == kFramesPerLife; }));
                reconnecting.reset();
                rig.readers.clear();
                rig.decoder->Shutdown();
                rig.host.ClearReports();
                if (round == 0 && &life == &lives[1])
                    warm = ResidentBytes();
            }
        }
        EXPECT_EQ(mismatches.load(), 0) << "of " << checked.load() << " images checked";
        EXPECT_LT(ResidentBytes(), warm + 2 * kLargestBlock);
    }
}

// Whether the decoder's shutdown ends on its own; one whose walk waits for good for a viewer
// fails the test.
bool ShutdownEndsOnItsOwn(Csi2iplPackageRig& rig,
                          std::vector<std::unique_ptr<ThreadedEngineViewer>>& viewers) {
    auto shutdown = std::async(std::launch::async, [&] { rig.decoder->Shutdown(); });
    return EndsOnItsOwn(shutdown, [&] {
        for (auto& viewer : viewers)
            viewer->Input().acknowledgeEvent.Set();
    });
}

// Whether every viewer is inside its read with its wait armed.
bool AllWaitInTheirReads(std::vector<std::unique_ptr<ThreadedEngineViewer>>& viewers) {
    return std::all_of(viewers.begin(), viewers.end(),
                       [](auto& viewer) { return WaitsInItsRead(viewer->Input()); });
}

// Lives shorter than one poll of the viewers that each stop pulls out of their reads: engine
// viewers of every reader type and read, each inside its read, acknowledge the stop once and then
// look at the flag every 10 ms. A life that ends as soon as it began, and one that the engine
// shuts down once more at once, must find each viewer where the next stop reaches it.
TEST(Csi2iplUnderEngine, LivesShorterThanAPollOfViewersInsideTheirReadsEnd) {
    using Read = ThreadedEngineViewer::Read;
    struct Kind {
        int readerType;
        Read read;
    } const kinds[] = {{FifoReader, Read::Plain},       {NeverSkippingReader, Read::Plain},
                       {LastOrNextReader, Read::Plain}, {Wait4NextReader, Read::Plain},
                       {SamplingReader, Read::Plain},   {FifoReader, Read::Message},
                       {FifoReader, Read::Window}};
    constexpr int kLives = 20;
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 128, 16);
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4));
        rig.decoder->Start();
        std::vector<std::unique_ptr<ThreadedEngineViewer>> viewers;
        for (Kind const& kind : kinds) {
            viewers.push_back(
                std::make_unique<ThreadedEngineViewer>(rig, kind.readerType, kind.read));
            ASSERT_TRUE(viewers.back()->Connected());
        }
        ASSERT_TRUE(Eventually([&] { return AllWaitInTheirReads(viewers); }));
        for (int life = 0; life < kLives; ++life) {
            SCOPED_TRACE(life);
            ASSERT_TRUE(ShutdownEndsOnItsOwn(rig, viewers)) << "the stop waited for good";
            if (life % 2 == 1) {
                ASSERT_TRUE(ShutdownEndsOnItsOwn(rig, viewers)) << "the shutdown waited for good";
            }
            rig.decoder->Start();
        }
        EXPECT_TRUE(Eventually([&] { return AllWaitInTheirReads(viewers); }));
        viewers.clear();
        rig.decoder->Shutdown();
        for (HostKernel::ReportEntry const& entry : rig.host.Reports())
            EXPECT_LT(entry.severity, DURVSeverity::Error) << entry.text;
    }
}

} // namespace
