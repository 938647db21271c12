// The decoder of each package file under the stand-in engine across a stop and a start: the
// frames written before the new life are dropped, and only those, whatever happened to the
// grabber, its output or the connection meanwhile (the input detached before the stop too), and
// whichever reader kind and subsampling the input reads with.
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

// The decoder took every frame it can read and let go of them: it waits in its read, and the
// grabber has a slot to write into (a FIFO of two slots has one only once the decoder's release
// has given its slot back, a moment after the input stops counting it).
bool DecoderWaits(Csi2iplPackageRig& rig) {
    return rig.FramesForTheDecoder() == 0 && rig.input->heldCount.load() == 0 &&
           rig.feed->monitor->NbFreeSlots() > 0;
}

// What happens between the two lives.
enum class Between {
    Nothing,          // the grabber runs on; the frames queued at the stop wait
    GrabberRestarted, // the grabber's stop and start empty its output
    GrabberReplaced,  // its output deleted, a new one made (perhaps at the old address)
    GrabberMoved,     // the input moved to another grabber output; the old one keeps its frames
    InputReconnected, // detached and attached again: every frame there reads as unread
    // Detached before the stop, while the decoder holds a frame, and attached again to the same
    // output after it: every frame there reads as unread.
    InputDetachedBeforeTheStop,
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
    case Between::InputDetachedBeforeTheStop:
        return "input detached before the stop";
    }
    return "";
}

// Life 1: the decoder takes `taken` frames, each once it took the one before, while a reader
// that reads nothing keeps its images from the third frame on, so that it holds the last of them
// while it waits to write it; `queued` more frames wait unread when it stops, and the engine
// detaches its input first for InputDetachedBeforeTheStop. push() writes the next frame.
template <typename Push>
void FirstLife(Csi2iplPackageRig& rig, Between between, int taken, int queued, Push push) {
    HostFifo& images = *rig.output->monitor;
    int const stalled = HostReaderRegistration::FreeIndex(images);
    ASSERT_TRUE(HostReaderRegistration::Register(images, stalled, NeverSkippingReader, 1));
    rig.decoder->Start();
    for (int i = 0; i < taken; ++i) {
        ASSERT_TRUE(push());
        ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 0; }));
    }
    for (int i = 0; i < queued; ++i)
        ASSERT_TRUE(push());
    ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == queued; }));
    if (between == Between::InputDetachedBeforeTheStop)
        rig.DetachInput();
    rig.decoder->Shutdown();
    HostReaderRegistration::Unregister(images, stalled);
}

// Does `between` to the stopped decoder's grabber or input; a new grabber output gets
// grabberSlots slots of slotBytes bytes and is read with the reader type and subsampling.
void Meanwhile(Csi2iplPackageRig& rig, Between between, uint32_t slotBytes, int grabberSlots,
               int readerType, int subsampling) {
    switch (between) {
    case Between::Nothing:
        break;
    case Between::GrabberRestarted:
        rig.RestartGrabber();
        break;
    case Between::GrabberReplaced:
        ASSERT_TRUE(rig.ReplaceGrabber(readerType, subsampling));
        break;
    case Between::GrabberMoved:
        ASSERT_TRUE(rig.ConnectGrabber(slotBytes, grabberSlots, readerType, subsampling));
        break;
    case Between::InputReconnected:
        ASSERT_TRUE(rig.ReconnectInput());
        break;
    case Between::InputDetachedBeforeTheStop:
        ASSERT_TRUE(rig.AttachInput());
        break;
    }
}

struct Case {
    Between between;
    int grabberSlots;
    int readerType;
    int subsampling;
    bool skip;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Between between :
         {Between::Nothing, Between::GrabberRestarted, Between::GrabberReplaced,
          Between::GrabberMoved, Between::InputReconnected, Between::InputDetachedBeforeTheStop}) {
        // The grabber's FIFO at its smallest for the frames life 1 leaves (one held, one queued)
        // and at a size that keeps every frame life 1 wrote.
        std::vector<int> const slots = between == Between::InputDetachedBeforeTheStop
                                           ? std::vector<int>{2, 16}
                                           : std::vector<int>{4};
        for (int grabberSlots : slots) {
            for (int readerType : {FifoReader, NeverSkippingReader, LastOrNextReader}) {
                for (int subsampling : {1, 2}) {
                    for (bool skip : {false, true})
                        cases.push_back({between, grabberSlots, readerType, subsampling, skip});
                }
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
    for (char const* path : Packages()) {
        for (Case const& c : Cases()) {
            SCOPED_TRACE(std::string(path) + ": " + Name(c.between) + ", grabber FIFO " +
                         std::to_string(c.grabberSlots) + ", reader type " +
                         std::to_string(c.readerType) + ", subsampling " +
                         std::to_string(c.subsampling) + (c.skip ? ", skip" : ""));
            // Outlives the rig, whose readers write into it until the rig ends them.
            ImageLog log;
            Csi2iplPackageRig rig(path);
            ASSERT_TRUE(rig.Ready()) << rig.loadError;
            ASSERT_TRUE(rig.Set("skip_first_frames", c.skip ? "true" : "false"));
            ASSERT_TRUE(rig.Set("CSI2_Dataformat", "0x2c_RAW12"));
            // Two images: the new life's reader never holds them both.
            ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
            ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()),
                                           c.grabberSlots, c.readerType, c.subsampling));
            long stamp = 0;
            // The skipped calls, two images and the frame the decoder holds while it waits to
            // write the third one.
            int const lifeOneFrames = ((c.skip ? kSkipped : 0) + 3) * c.subsampling;
            // Beside the frame the decoder holds, a FIFO of two slots has room for one more.
            int const queued = std::min(2, c.grabberSlots - 1);
            ASSERT_NO_FATAL_FAILURE(FirstLife(rig, c.between, lifeOneFrames, queued,
                                              [&] { return rig.Push(frames.large, ++stamp); }));
            ASSERT_NO_FATAL_FAILURE(Meanwhile(rig, c.between,
                                              static_cast<uint32_t>(frames.large.size()),
                                              c.grabberSlots, c.readerType, c.subsampling));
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

            rig.decoder->Start();
            rig.AddReader(NeverSkippingReader, log.Sink());
            ASSERT_TRUE(Soon([&] { return DecoderWaits(rig); }));
            int const newFrames = ((c.skip ? kSkipped : 0) + 4) * c.subsampling + 1;
            while (stamp < firstNew + newFrames - 1) {
                ASSERT_TRUE(rig.Push(frames.small, ++stamp));
                ASSERT_TRUE(Soon([&] { return DecoderWaits(rig); }));
            }
            std::vector<int64_t> const expected = ExpectedStamps(c, staleRead, newFrames, firstNew);
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(Soon([&] { return log.Saw(expected.back()); }));
            rig.decoder->Shutdown();
            EXPECT_EQ(StampsOfExpected(log.Images(), 1, frames.expected), expected)
                << stale << " stale frames, " << staleRead << " of them read";
            // A decoded stale frame would have made images of its geometry, and the next frame
            // the images again, perhaps before the reader came.
            EXPECT_FALSE(Reported(rig.host, "Output images made again"));
        }
    }
}

// How a writer stamps its frames, so that new frames carry the stamps of frames of the
// previous life.
enum class Stamping {
    ClockPaused, // left to the engine, whose clock stands still: every frame carries the same
    Restarting,  // the writer numbers the frames of each life from 1, as both stamps
};

// Writes the frames of one life with the stamps of `stamping`.
class StampedWriter {
public:
    StampedWriter(Csi2iplPackageRig& rig, Stamping stamping) : rig_(rig), stamping_(stamping) {
        if (stamping == Stamping::ClockPaused)
            rig.host.Clock().Pause();
    }
    bool Push(std::vector<uint8_t> const& frame) {
        ++inLife_;
        return stamping_ == Stamping::ClockPaused ? rig_.Push(frame, 0)
                                                  : rig_.Push(frame, inLife_, inLife_);
    }
    void NewLife() { inLife_ = 0; }

private:
    Csi2iplPackageRig& rig_;
    Stamping const stamping_;
    long inLife_ = 0;
};

// The new life's images: as many as the frames it was given, each the small frame decoded.
void ExpectSmallImages(ImageLog& log, size_t count, TwoGeometries const& frames) {
    std::vector<SeenImage> const images = log.Images();
    EXPECT_EQ(images.size(), count);
    for (SeenImage const& image : images)
        EXPECT_TRUE(SamePixels(image.header, image.pixels.data(), frames.expected));
}

// New frames that carry the stamps of the frames left at the stop, in the slots those frames
// were in: only the frames written before the life are dropped.
TEST(Csi2iplAcrossLives, NewFramesWithTheStampsOfOldOnesAreDecoded) {
    TwoGeometries const frames;
    // As many slots as life 1 writes frames: all of them are readable at its end, and the new
    // frames go into their slots.
    constexpr int kGrabberSlots = 5;
    constexpr int kNewFrames = 3;
    for (char const* path : Packages()) {
        for (Stamping stamping : {Stamping::ClockPaused, Stamping::Restarting}) {
            for (Between between :
                 {Between::Nothing, Between::GrabberRestarted, Between::InputReconnected,
                  Between::InputDetachedBeforeTheStop}) {
                for (int readerType : {FifoReader, NeverSkippingReader, LastOrNextReader}) {
                    SCOPED_TRACE(
                        std::string(path) + ": " +
                        (stamping == Stamping::ClockPaused ? "clock paused" : "stamps restarted") +
                        ", " + Name(between) + ", reader type " + std::to_string(readerType));
                    // Outlives the rig, whose readers write into it until the rig ends them.
                    ImageLog log;
                    Csi2iplPackageRig rig(path);
                    ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
                    ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
                    ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()),
                                                   kGrabberSlots, readerType));
                    StampedWriter writer(rig, stamping);
                    ASSERT_NO_FATAL_FAILURE(
                        FirstLife(rig, between, 3, 2, [&] { return writer.Push(frames.large); }));
                    ASSERT_NO_FATAL_FAILURE(Meanwhile(rig, between,
                                                      static_cast<uint32_t>(frames.large.size()),
                                                      kGrabberSlots, readerType, 1));

                    writer.NewLife();
                    rig.decoder->Start();
                    rig.AddReader(NeverSkippingReader, log.Sink());
                    ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 0; }));
                    for (int i = 0; i < kNewFrames; ++i) {
                        ASSERT_TRUE(writer.Push(frames.small));
                        ASSERT_TRUE(Soon([&] { return rig.FramesForTheDecoder() == 0; }));
                    }
                    EXPECT_TRUE(Soon([&] { return log.Images().size() >= kNewFrames; }));
                    rig.decoder->Shutdown();
                    ExpectSmallImages(log, kNewFrames, frames);
                }
            }
        }
    }
}

// A grabber of one slot under a clock that stands still, each frame written once the decoder let
// go of the one before: each new frame takes the slot of the frame left at the stop and carries
// its stamps, and nothing tells the first of them from it. That one is dropped, and no other; an
// input reconnected meanwhile, or detached before the stop (while the decoder waits in its read)
// and attached again, reads the old frame first (its new registration has consumed nothing), and
// that drop is the slot's one. A grabber output made anew is the same case when its slot took the
// old slot's address, and drops nothing otherwise.
TEST(Csi2iplAcrossLives, AFrameThatNothingTellsFromAnOldOneCostsOneFrameAtMost) {
    TwoGeometries const frames;
    constexpr int kNewFrames = 4;
    for (char const* path : Packages()) {
        for (Between between : {Between::Nothing, Between::InputReconnected,
                                Between::InputDetachedBeforeTheStop, Between::GrabberReplaced}) {
            SCOPED_TRACE(std::string(path) + ": " + Name(between));
            // Outlives the rig, whose readers write into it until the rig ends them.
            ImageLog log;
            Csi2iplPackageRig rig(path);
            ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
            ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frames.large.size()), 1));
            StampedWriter writer(rig, Stamping::ClockPaused);
            rig.decoder->Start();
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(writer.Push(frames.large));
                ASSERT_TRUE(Soon([&] { return rig.FeedDrained(); }));
            }
            if (between == Between::InputDetachedBeforeTheStop)
                rig.DetachInput();
            rig.decoder->Shutdown();
            // Compared as a number only: the old slot may be gone.
            auto const slotAddress = [&] {
                DURVMutexGuard guard(rig.feed->monitor->mutex);
                return reinterpret_cast<uintptr_t>(rig.feed->monitor->slots.First());
            };
            uintptr_t const oldSlot = slotAddress();
            ASSERT_NO_FATAL_FAILURE(Meanwhile(rig, between,
                                              static_cast<uint32_t>(frames.large.size()), 1,
                                              NeverSkippingReader, 1));
            bool const oneDropped =
                between == Between::Nothing ||
                (between == Between::GrabberReplaced && slotAddress() == oldSlot);

            rig.decoder->Start();
            rig.AddReader(NeverSkippingReader, log.Sink());
            ASSERT_TRUE(Soon([&] { return rig.FeedDrained(); }));
            for (int i = 0; i < kNewFrames; ++i) {
                ASSERT_TRUE(writer.Push(frames.small));
                ASSERT_TRUE(Soon([&] { return rig.FeedDrained(); }));
            }
            size_t const decoded = oneDropped ? kNewFrames - 1 : kNewFrames;
            EXPECT_TRUE(Soon([&] { return log.Images().size() >= decoded; }));
            rig.decoder->Shutdown();
            ExpectSmallImages(log, decoded, frames);
        }
    }
}

// What the engine does with the grabber once it has detached the decoder's input before a stop.
enum class AfterTheDetach {
    AttachedAgain,  // the input attached again to the same output after the stop
    GrabberDeleted, // the grabber's output deleted once the decoder holds none of its frames,
                    // and a new one attached after the stop
};

// The engine detaches the decoder's input before a stop: a reader that consumes what it reads
// waits in its read for a frame then, holding none; a sampling reader, which reads the newest
// frame again and again, holds one, its write waiting for a viewer that reads nothing. The next
// life decodes each new frame and nothing else, whichever the grabber's FIFO, and also once the
// output that held the old frames is gone.
TEST(Csi2iplAcrossLives, AnInputDetachedBeforeTheStopDecodesOnlyTheNewFrames) {
    TwoGeometries const frames;
    uint32_t const slotBytes = static_cast<uint32_t>(frames.large.size());
    constexpr int kOldFrames = 2;
    constexpr int kNewFrames = 3;
    for (char const* path : Packages()) {
        for (int grabberSlots : {2, 16}) {
            for (int readerType :
                 {FifoReader, NeverSkippingReader, LastOrNextReader, SamplingReader}) {
                for (AfterTheDetach after :
                     {AfterTheDetach::AttachedAgain, AfterTheDetach::GrabberDeleted}) {
                    bool const sampling = readerType == SamplingReader;
                    bool const deleted = after == AfterTheDetach::GrabberDeleted;
                    SCOPED_TRACE(std::string(path) + ": grabber FIFO " +
                                 std::to_string(grabberSlots) + ", reader type " +
                                 std::to_string(readerType) +
                                 (deleted ? ", grabber deleted" : ", attached again"));
                    // Outlives the rig, whose readers write into it until the rig ends them.
                    ImageLog log;
                    Csi2iplPackageRig rig(path);
                    ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
                    ASSERT_TRUE(rig.Set("ipl_image.fifosize", "2"));
                    ASSERT_TRUE(rig.ConnectGrabber(slotBytes, grabberSlots, readerType));
                    HostFifo& images = *rig.output->monitor;
                    int const stalled = HostReaderRegistration::FreeIndex(images);
                    if (sampling) {
                        ASSERT_TRUE(HostReaderRegistration::Register(images, stalled,
                                                                     NeverSkippingReader, 1));
                    }
                    rig.decoder->Start();
                    long stamp = 0;
                    for (int i = 0; i < kOldFrames; ++i) {
                        ASSERT_TRUE(rig.Push(frames.large, ++stamp));
                        ASSERT_TRUE(Soon([&] {
                            return sampling ? images.NbDataAvailable(stalled) == 2 &&
                                                  rig.input->heldCount.load() == 1
                                            : DecoderWaits(rig);
                        }));
                    }
                    rig.DetachInput();
                    if (deleted && !sampling)
                        rig.DeleteGrabberOutput();
                    rig.decoder->Shutdown();
                    if (sampling)
                        HostReaderRegistration::Unregister(images, stalled);
                    if (deleted && sampling)
                        rig.DeleteGrabberOutput();
                    ASSERT_TRUE(deleted ? rig.ConnectGrabber(slotBytes, grabberSlots, readerType)
                                        : rig.AttachInput());

                    rig.decoder->Start();
                    rig.AddReader(NeverSkippingReader, log.Sink());
                    ASSERT_TRUE(Soon([&] { return sampling || DecoderWaits(rig); }));
                    std::vector<int64_t> expected;
                    for (int i = 0; i < kNewFrames; ++i) {
                        expected.push_back(++stamp);
                        // The slot the decoder held at the detach stays held (its release found
                        // no FIFO to give it back to), and a sampling decoder holds the newest
                        // of the others nearly all the time: the grabber tries again until it
                        // finds a slot.
                        ASSERT_TRUE(Soon([&] { return rig.Push(frames.small, stamp); }));
                        ASSERT_TRUE(
                            Soon([&] { return sampling ? log.Saw(stamp) : DecoderWaits(rig); }));
                    }
                    EXPECT_TRUE(Soon([&] { return log.Saw(stamp); }));
                    rig.decoder->Shutdown();
                    // A sampling reader decodes each frame again until the next one comes.
                    std::vector<int64_t> stamps =
                        StampsOfExpected(log.Images(), 0, frames.expected);
                    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
                    EXPECT_EQ(stamps, expected);
                }
            }
        }
    }
}

} // namespace
