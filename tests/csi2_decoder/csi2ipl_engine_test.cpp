// The decoder of each package file under the stand-in engine.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csi2_synth.h"
#include "csi2ipl_package_rig.h"
#include "durv_ipl_image.h"
#include "generous_wait.h"

namespace {

std::vector<char const*> Packages() {
    return {DURV_CPU_PACKAGE
#ifdef DURV_GPU_PACKAGE
            ,
            DURV_GPU_PACKAGE
#endif
    };
}

std::vector<uint8_t> SynthFrame(uint8_t dataType, uint32_t width, uint32_t height,
                                uint32_t number = 0) {
    DURVcsi2Synth::Options options;
    options.dataType = dataType;
    options.width = width;
    options.height = height;
    EXPECT_EQ(DURVcsi2Synth::Validate(options), "");
    return DURVcsi2Synth::Frame(options, number);
}

bool Reported(HostKernel& host, std::string const& part) {
    for (HostKernel::ReportEntry const& entry : host.Reports()) {
        if (entry.text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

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
        ASSERT_TRUE(rig.Push(frame, 3));
        EXPECT_TRUE(Eventually([&] {
            return Reported(rig.host, "Every output image is held by a reader, frame dropped");
        }));
        // Once the FIFO reader has let go of the first image it reads the second one.
        gate.Open();
        ASSERT_TRUE(Eventually([&] { return fifoSaw(2); }));
        ASSERT_TRUE(rig.Push(frame, 4));
        EXPECT_TRUE(Eventually([&] { return fifoSaw(4); }));
        EXPECT_FALSE(rig.decoder->IsDead());
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(fifoStamps, (std::vector<int64_t>{1, 2, 4}));
    }
}

} // namespace
