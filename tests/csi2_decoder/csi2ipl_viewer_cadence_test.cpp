// The decoder writing frames as fast as they come to small output FIFOs read by viewers of every
// non-blocking kind with the engine's steps: each read finds an image, the right one, in order.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csi2ipl_fixture.h"
#include "durv_fastio.h"
#include "generous_wait.h"
#include "host_fifo_reader.h"

namespace {

using Csi2iplViewerCadence = Csi2iplFixture;

// What one viewer saw: each image compared with the decoding of its frame and, but for a sampling
// viewer, each newer than the one before. A sampling viewer takes the newest image readable, again
// while nothing newer comes, and an older one once the decoder has written over the newest.
class ViewerLog {
public:
    ViewerLog(Csi2DecodedImage const* expected, int readerType)
        : expected_(expected), readerType_(readerType) {}

    HostReader::Sink Sink(std::chrono::microseconds hold) {
        return [this, hold](DURVIOElt& element) {
            Csi2iplImage image;
            image.timestamp = element.Timestamp();
            std::memcpy(&image.header, element.IplImage(), sizeof image.header);
            auto const* data = reinterpret_cast<uint8_t const*>(image.header.imageData);
            image.pixels.assign(data, data + image.header.imageSize);
            std::this_thread::sleep_for(hold);
            std::lock_guard<std::mutex> lock(mutex_);
            if (readerType_ != SamplingReader && image.timestamp <= last_)
                ADD_FAILURE() << "reader type " << readerType_ << ": image " << image.timestamp
                              << " after " << last_;
            last_ = image.timestamp;
            ++images_;
            ExpectSamePixels(image, expected_[image.timestamp % 2]);
        };
    }
    int Images() {
        std::lock_guard<std::mutex> lock(mutex_);
        return images_;
    }

private:
    Csi2DecodedImage const* expected_;
    int readerType_;
    std::mutex mutex_;
    int64_t last_ = 0;
    int images_ = 0;
};

TEST_F(Csi2iplViewerCadence, EveryViewerFindsItsImagesWhileTheDecoderWritesOn) {
    AlternatingFrames const stream;
    auto const& frames = stream.frames;
    constexpr int64_t kFrames = 300;
    for (long images = 1; images <= 3; ++images) {
        SCOPED_TRACE(std::to_string(images) + " images");
        DURVcsi2ipl& dec =
            Start({{"CSI2_Dataformat", "0x2c_RAW12"}, {"skip_first_frames", "false"}},
                  static_cast<uint32_t>(frames[0].size()), false);
        dec.Set(*dec.Property("ipl_image.fifosize"), images);
        // Only the viewers below read the images.
        host.Detach(*dec.Output(0), *viewerInput);
        dec.Start();
        auto& output = static_cast<DURVOutputImplementation&>(*dec.Output(0));
        {
            DURVMutexGuard guard(output.monitor->mutex);
            ASSERT_EQ(output.monitor->slots.count, images);
        }
        struct Viewer {
            int type;
            std::chrono::microseconds hold;
        } const kinds[] = {{FifoReader, std::chrono::microseconds(500)},
                           {LastOrNextReader, std::chrono::microseconds(0)},
                           {Wait4NextReader, std::chrono::microseconds(0)},
                           {SamplingReader, std::chrono::microseconds(200)}};
        std::vector<std::unique_ptr<ViewerLog>> logs;
        std::vector<std::unique_ptr<HostReader>> viewers;
        for (Viewer const& kind : kinds) {
            // Reading again at once, a sampling viewer holds a lone image nearly all the time.
            if (kind.type == SamplingReader && images == 1)
                continue;
            logs.push_back(std::make_unique<ViewerLog>(stream.expected, kind.type));
            viewers.push_back(
                std::make_unique<HostReader>(output, kind.type, logs.back()->Sink(kind.hold)));
            ASSERT_TRUE(viewers.back()->Registered());
        }
        // A frame about every millisecond, and more until every viewer has had an image: a
        // loaded machine may keep a viewer's thread waiting a while.
        auto const everyViewerRead = [&] {
            return std::all_of(logs.begin(), logs.end(), [](std::unique_ptr<ViewerLog> const& log) {
                return log->Images() > 0;
            });
        };
        auto const end = std::chrono::steady_clock::now() + GenerousWait;
        for (int64_t t = 1;
             t <= kFrames || (!everyViewerRead() && std::chrono::steady_clock::now() < end); ++t) {
            Push(frames[t % 2], t);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto& feed = *static_cast<DURVOutputImplementation*>(grabberOutput)->monitor;
        EXPECT_TRUE(Eventually([&] { return feed.NbFreeSlots() == grabberSlots; }));
        viewers.clear();
        Shutdown();
        for (std::unique_ptr<ViewerLog> const& log : logs)
            EXPECT_GT(log->Images(), 0);
        EXPECT_FALSE(host.Has("DURVFastIO fatal error"));
        for (HostKernel::ReportEntry const& entry : host.Reports())
            EXPECT_LT(entry.severity, DURVSeverity::Error) << entry.text;
        Destroy();
        host.ClearReports();
    }
}

} // namespace
