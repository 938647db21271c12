// The decoder of each package file under the stand-in engine across a stop and a start: the
// frames written before the new life are dropped, and only those, whatever happened to the
// grabber, its output or the connection meanwhile, and whichever reader kind and subsampling the
// input reads with.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "csi2ipl_engine_images.h"
#include "csi2ipl_package_rig.h"
#include "generous_wait.h"
#include "host_reader_registration.h"

namespace {

// Polls every 100 microseconds until the predicate holds, within the generous bound: the frames
// below go one at a time, each once the decoder took the one before.
template <typename Predicate> bool Soon(Predicate predicate) {
    auto const end = std::chrono::steady_clock::now() + GenerousWait;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// What happens between the two lives.
enum class Between {
    Nothing,          // the grabber runs on; the frames queued at the stop wait
    GrabberRestarted, // the grabber's stop and start empty its output
    GrabberReplaced,  // its output deleted, a new one made (perhaps at the old address)
    GrabberMoved,     // the input moved to another grabber output; the old one keeps its frames
    InputReconnected, // detached and attached again: every frame there reads as unread
};

char const* Name(Between between) {
    switch (between) {
    case Between::Nothing:
        return "nothing";
    case Between::GrabberRestarted:
        return "grabber restarted";
    case Between::GrabberReplaced:
        return "grabber replaced";
    case Between::GrabberMoved:
        return "input moved to another grabber";
    case Between::InputReconnected:
        return "input reconnected";
    }
    return "";
}

struct Case {
    Between between;
    int readerType;
    int subsampling;
    bool skip;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Between between : {Between::Nothing, Between::GrabberRestarted, Between::GrabberReplaced,
                            Between::GrabberMoved, Between::InputReconnected}) {
        for (int readerType : {FifoReader, NeverSkippingReader, LastOrNextReader}) {
            for (int subsampling : {1, 2}) {
                for (bool skip : {false, true})
                    cases.push_back({between, readerType, subsampling, skip});
            }
        }
    }
    return cases;
}

constexpr int kSkipped = 10;

// The stamps of the images the new life makes: its Core calls take every subsampling-th frame
// of the stale frames it reads and then the new ones, skip the first kSkipped calls when asked,
// drop the stale frames and decode the others.
std::vector<int64_t> ExpectedStamps(Case const& c, int staleRead, int newFrames,
                                    int64_t firstNewStamp) {
    std::vector<int64_t> stamps;
    int const frames = staleRead + newFrames;
    for (int call = 0;; ++call) {
        int const at = (call + 1) * c.subsampling - 1;
        if (at >= frames)
            break;
        if ((c.skip && call < kSkipped) || at < staleRead)
            continue;
        stamps.push_back(firstNewStamp + (at - staleRead));
    }
    return stamps;
}

// Life 1 decodes large frames until a reader that reads nothing stops it with one frame held
// and two queued; the decoder stops. Then `between`; then life 2 gets small frames, one at a
// time, a first one written before its start when the grabber has room.
TEST(Csi2iplAcrossLives, OnlyTheFramesWrittenBeforeTheLifeAreDropped) {
    TwoGeometries const frames;
    constexpr int kGrabberSlots = 4;
    for (char const* path : Packages()) {
        for (Case const& c : Cases()) {
            SCOPED_TRACE(std::string(path) + ": " + Name(c.between) + ", reader type " +
                         std::to_string(c.readerType) + ", subsampling " +
                         std::to_string(c.subsampling) + (c.skip ? ", skip" : ""));
            Csi2iplPackageRig rig(path);
            ASSERT_TRUE(rig.Ready()) << rig.loadError;
            ASSERT_TRUE(rig.Set("skip_first_frames", c.skip ? "true" : "false"));
            ASSERT_TRUE(rig.Set("CSI2_Dataformat", "0x2c_RAW12"));
            // Two images: the new life's reader never holds them both.
            ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
            ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()),
                                           kGrabberSlots, c.readerType, c.subsampling));
            HostFifo& images = *rig.output->monitor;
            int const stalled = HostReaderRegistration::FreeIndex(images);
            ASSERT_TRUE(HostReaderRegistration::Register(images, stalled, NeverSkippingReader, 1));
            rig.decoder->Start();
            long stamp = 0;
            // The skipped calls, two images and the frame the decoder holds while it waits to
            // write the third one, each frame once the decoder took the one before.
            int const lifeOneFrames = ((c.skip ? kSkipped : 0) + 3) * c.subsampling;
            for (int i = 0; i < lifeOneFrames; ++i) {
                ASSERT_TRUE(rig.Push(frames.large, ++stamp));
                ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 0; }));
            }
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(rig.Push(frames.large, ++stamp));
            ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 2; }));
            rig.decoder->Shutdown();
            HostReaderRegistration::Unregister(images, stalled);

            switch (c.between) {
            case Between::Nothing:
                break;
            case Between::GrabberRestarted:
                rig.RestartGrabber();
                break;
            case Between::GrabberReplaced:
                ASSERT_TRUE(rig.ReplaceGrabber(c.readerType, c.subsampling));
                break;
            case Between::GrabberMoved:
                ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()),
                                               kGrabberSlots, c.readerType, c.subsampling));
                break;
            case Between::InputReconnected:
                ASSERT_TRUE(rig.ReconnectInput());
                break;
            }
            int const stale = rig.FramesForTheDecoder();
            // A grabber with room publishes before the decoder's start.
            int64_t const firstNew = stamp + 1;
            bool const early = rig.feed->monitor->NbFreeSlots() > 0;
            if (early) {
                ASSERT_TRUE(rig.Push(frames.small, ++stamp));
            }
            // A last-or-next reader takes the newest frame: the newest stale one, unless a new
            // one came first.
            int const staleRead =
                c.readerType == LastOrNextReader ? (early ? 0 : std::min(stale, 1)) : stale;

            ImageLog log;
            rig.decoder->Start();
            rig.AddReader(NeverSkippingReader, log.Sink());
            ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 0; }));
            int const newFrames = ((c.skip ? kSkipped : 0) + 4) * c.subsampling + 1;
            while (stamp < firstNew + newFrames - 1) {
                ASSERT_TRUE(rig.Push(frames.small, ++stamp));
                ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 0; }));
            }
            std::vector<int64_t> const expected = ExpectedStamps(c, staleRead, newFrames, firstNew);
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(Soon([&] { return log.Saw(expected.back()); }));
            rig.decoder->Shutdown();
            EXPECT_EQ(StampsOfExpected(log.Images(), 1, frames.expected), expected)
                << stale << " stale frames, " << staleRead << " of them read";
        }
    }
}

} // namespace
