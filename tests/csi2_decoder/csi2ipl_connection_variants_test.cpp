// The decoder of each package file under stand-in engines that detach and register as engines
// may: a detach that only takes the input out of the output's list, or one that also pulls the
// reader out of its read, unregisters it, clears its FIFO pointer and wakes the writer; a
// registration that clears the bits an earlier reader of the index left in the slots, or one
// that leaves them. Whichever the engine does, the decoder writes on, stops and starts again.
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "connection_variants.h"
#include "csi2ipl_engine_images.h"
#include "csi2ipl_package_rig.h"
#include "durv_io_fixture.h"
#include "durv_module.h"
#include "generous_wait.h"

namespace {

// A viewer module of the engine's with one input, attached to the decoder's images by the
// engine and read, one step at a time from the test's thread, with the engine's published steps.
class AttachedEngineViewer {
public:
    AttachedEngineViewer(Csi2iplPackageRig& rig, int readerType)
        : rig_(rig), input_(MakeInput(module_, "image", readerType)) {
        module_.threaded = true;
    }
    ~AttachedEngineViewer() {
        LetGo();
        if (attached_)
            rig_.host.Connections().Disconnect(*rig_.output, *input_);
    }
    AttachedEngineViewer(AttachedEngineViewer const&) = delete;
    AttachedEngineViewer& operator=(AttachedEngineViewer const&) = delete;

    bool Attach() {
        attached_ = rig_.host.Connections().Connect(*rig_.output, *input_);
        return attached_;
    }
    void Detach() {
        rig_.host.Connections().Disconnect(*rig_.output, *input_);
        attached_ = false;
    }
    // Reads the image that is there for the input (waiting for one, generously bounded) and
    // keeps it; its stamp, or -1 when none came.
    int64_t Read() {
        if (!Eventually([&] { return input_->DataAvailableInFIFO(); }))
            return -1;
        index_ = input_->readerIndex.load();
        DURVIOElt* element = module_.StartReading(*input_);
        return element != nullptr ? element->Timestamp() : -1;
    }
    // Reads until the image stamped `stamp` came; false when another read found none.
    bool ReadUpTo(int64_t stamp) {
        for (;;) {
            int64_t const got = Read();
            if (got < 0 || got >= stamp)
                return got == stamp;
        }
    }
    // Lets go of the image it holds, on its own thread, once the engine raises the input's
    // reconnecting flag (a shutdown's walk of the readers does): the published release then
    // acknowledges, and waits for the flag to fall.
    std::future<void> LetGoWhenAsked() {
        return std::async(std::launch::async, [this] {
            if (Eventually([&] { return input_->reconnecting.IsRaised(); }))
                LetGo();
        });
    }
    // Lets go of the image it holds: through the input while it leads to the FIFO, else (the
    // detach cleared it) on the FIFO the image came from, as the engine that read it knows it.
    void LetGo() {
        if (input_->heldCount.load() == 0)
            return;
        if (input_->fifo.load() != nullptr) {
            module_.StopReading(*input_);
            return;
        }
        rig_.output->monitor->StopReading(index_, input_->heldSlots[0]);
        input_->heldCount.store(0);
    }

private:
    Csi2iplPackageRig& rig_;
    DURVModule module_{"viewer", false, false};
    std::unique_ptr<DURVInputImplementation> input_;
    bool attached_ = false;
    int index_ = -1;
};

// A decoder writing 256x32 RAW12 images into three images, and a never-skipping reader of the
// engine's, started with each life, that sees every image.
class VariantRun {
public:
    VariantRun(char const* path, ConnectionVariant const& variant) : rig(path) {
        ready = DecodesRaw12FromTheFirstFrame(rig) && rig.Set("ipl_image.fifosize", "3") &&
                rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 4);
        variant.Apply(rig.host.Connections());
    }

    void StartLife() {
        rig.decoder->Start();
        rig.AddReader(NeverSkippingReader, log.Sink());
    }
    void EndLife() {
        rig.readers.clear();
        rig.decoder->Shutdown();
    }
    // Writes the next frame; true once the never-skipping reader saw its image.
    bool Frame() {
        long const stamp = ++stamp_;
        return rig.Push(frame, stamp) && Eventually([&] { return log.Saw(stamp); });
    }
    long Stamp() const { return stamp_; }
    // The life ended as a life does: not failed, no error published.
    void ExpectNoFailure() {
        EXPECT_EQ(rig.decoder->GetState() & DURVModule::ErrorFlag, 0);
        EXPECT_EQ(rig.host.errorStates.load(), 0);
        for (HostKernel::ReportEntry const& entry : rig.host.Reports())
            EXPECT_LT(entry.severity, DURVSeverity::Error) << entry.text;
    }

    std::vector<uint8_t> const frame = SynthFrame(0x2C, 256, 32);
    Csi2iplPackageRig rig;
    ImageLog log;
    bool ready = false;

private:
    long stamp_ = 0;
};

// A viewer holding an image is detached; the decoder writes on, stops with the image held,
// starts again, and the viewer lets go in the new life: every frame makes an image.
TEST(Csi2iplConnectionVariants, AViewerDetachedWhileItHoldsAnImage) {
    for (char const* path : Packages()) {
        for (ConnectionVariant const& variant : kConnectionVariants) {
            for (int readerType : {FifoReader, NeverSkippingReader, SamplingReader}) {
                // Left registered, a never-skipping reader whose module reads no more holds up
                // the writes (the test of the viewer left registered).
                if (readerType == NeverSkippingReader && variant.RemovalOnly())
                    continue;
                SCOPED_TRACE(std::string(path) + ", " + variant.Name() + ", reader type " +
                             std::to_string(readerType));
                VariantRun run(path, variant);
                ASSERT_TRUE(run.ready) << run.rig.loadError;
                AttachedEngineViewer viewer(run.rig, readerType);
                run.StartLife();
                ASSERT_TRUE(viewer.Attach());
                ASSERT_TRUE(run.Frame());
                ASSERT_EQ(viewer.Read(), 1);
                viewer.Detach();
                for (int i = 0; i < 5; ++i)
                    ASSERT_TRUE(run.Frame());
                run.EndLife();
                run.StartLife();
                viewer.LetGo();
                for (int i = 0; i < 5; ++i)
                    ASSERT_TRUE(run.Frame());
                run.EndLife();
                run.ExpectNoFailure();
            }
        }
    }
}

// A never-skipping viewer that a removal-only detach leaves registered, and that reads nothing
// for a while: the decoder's writes wait for it, as they wait for any never-skipping reader,
// until the stop ends the wait; once the viewer reads on, through the FIFO it still leads to,
// the decoder writes on.
TEST(Csi2iplConnectionVariants, ANeverSkippingViewerLeftRegisteredHoldsTheWritesUpToTheStop) {
    for (char const* path : Packages()) {
        for (HostStaleReadBits staleBits : {HostStaleReadBits::Cleared, HostStaleReadBits::Left}) {
            ConnectionVariant const variant{HostConnections::Detach::RemovalOnly, staleBits};
            SCOPED_TRACE(std::string(path) + ", " + variant.Name());
            VariantRun run(path, variant);
            ASSERT_TRUE(run.ready) << run.rig.loadError;
            AttachedEngineViewer viewer(run.rig, NeverSkippingReader);
            run.StartLife();
            ASSERT_TRUE(viewer.Attach());
            ASSERT_TRUE(run.Frame());
            ASSERT_EQ(viewer.Read(), 1);
            viewer.Detach();
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(run.Frame());
            // The fourth image would take the second, which the viewer has not read.
            ASSERT_TRUE(run.rig.Push(run.frame, 4));
            ASSERT_TRUE(Eventually([&] {
                return run.rig.FramesForTheDecoder() == 0 && run.rig.input->heldCount.load() == 1;
            }));
            run.EndLife();
            run.StartLife();
            viewer.LetGo();
            for (long stamp = 5; stamp <= 10; ++stamp) {
                ASSERT_TRUE(run.rig.Push(run.frame, stamp));
                ASSERT_TRUE(Eventually([&] { return run.log.Saw(stamp); }));
                ASSERT_TRUE(viewer.ReadUpTo(stamp));
            }
            viewer.LetGo();
            run.EndLife();
            run.ExpectNoFailure();
        }
    }
}

// A viewer that consumed images is detached and attached again at once: with a full detach it
// is registered again at its index, where the bits it left in the slots may still say consumed.
// The decoder writes on and the viewer reads on in this life and the next.
TEST(Csi2iplConnectionVariants, AViewerAttachedAgainReadsOn) {
    for (char const* path : Packages()) {
        for (ConnectionVariant const& variant : kConnectionVariants) {
            for (int readerType :
                 {FifoReader, NeverSkippingReader, LastOrNextReader, SamplingReader}) {
                // The removal-only detach leaves the old registration of a never-skipping reader
                // behind: the writer would wait for that index, which nothing reads any more.
                if (readerType == NeverSkippingReader && variant.RemovalOnly())
                    continue;
                SCOPED_TRACE(std::string(path) + ", " + variant.Name() + ", reader type " +
                             std::to_string(readerType));
                VariantRun run(path, variant);
                ASSERT_TRUE(run.ready) << run.rig.loadError;
                AttachedEngineViewer viewer(run.rig, readerType);
                run.StartLife();
                ASSERT_TRUE(viewer.Attach());
                for (int i = 0; i < 2; ++i) {
                    ASSERT_TRUE(run.Frame());
                    ASSERT_TRUE(viewer.ReadUpTo(run.Stamp()));
                }
                viewer.LetGo();
                viewer.Detach();
                ASSERT_TRUE(viewer.Attach());
                for (int i = 0; i < 6; ++i) {
                    ASSERT_TRUE(run.Frame());
                    ASSERT_TRUE(viewer.ReadUpTo(run.Stamp()));
                }
                viewer.LetGo();
                run.EndLife();
                run.StartLife();
                for (int i = 0; i < 3; ++i) {
                    ASSERT_TRUE(run.Frame());
                    ASSERT_TRUE(viewer.ReadUpTo(run.Stamp()));
                }
                viewer.LetGo();
                run.EndLife();
                run.ExpectNoFailure();
            }
        }
    }
}

// The decoder's input is detached while the decoder waits in its read, or while it holds a frame
// (a viewer holds the first image and leaves the next unread); it stops, its input goes to a new
// grabber output, and it decodes every frame there.
TEST(Csi2iplConnectionVariants, TheDecodersInputDetached) {
    for (char const* path : Packages()) {
        for (ConnectionVariant const& variant : kConnectionVariants) {
            for (bool holding : {false, true}) {
                SCOPED_TRACE(std::string(path) + ", " + variant.Name() +
                             (holding ? ", holding a frame" : ", in its read"));
                VariantRun run(path, variant);
                ASSERT_TRUE(run.ready) << run.rig.loadError;
                AttachedEngineViewer stalled(run.rig, NeverSkippingReader);
                run.StartLife();
                if (holding) {
                    ASSERT_TRUE(stalled.Attach());
                    ASSERT_TRUE(run.Frame());
                    ASSERT_EQ(stalled.Read(), 1);
                    for (int i = 0; i < 2; ++i)
                        ASSERT_TRUE(run.Frame());
                    ASSERT_TRUE(run.rig.Push(run.frame, 4));
                    ASSERT_TRUE(Eventually([&] {
                        return run.rig.FramesForTheDecoder() == 0 &&
                               run.rig.input->heldCount.load() == 1;
                    }));
                } else {
                    ASSERT_TRUE(run.Frame());
                    ASSERT_TRUE(Eventually([&] { return run.rig.FeedDrained(); }));
                }
                run.rig.DetachInput();
                // The stopping decoder asks the viewer holding its image to let go.
                std::future<void> letGo;
                if (holding)
                    letGo = stalled.LetGoWhenAsked();
                run.EndLife();
                if (letGo.valid())
                    letGo.get();
                ASSERT_TRUE(run.rig.ConnectGrabber(static_cast<uint32_t>(run.frame.size()), 4));
                run.StartLife();
                for (long stamp = 10; stamp <= 15; ++stamp) {
                    ASSERT_TRUE(run.rig.Push(run.frame, stamp));
                    ASSERT_TRUE(Eventually([&] { return run.log.Saw(stamp); }));
                    if (holding) {
                        ASSERT_TRUE(stalled.ReadUpTo(stamp));
                    }
                }
                stalled.LetGo();
                run.EndLife();
                EXPECT_EQ(run.rig.decoder->GetState() & DURVModule::ErrorFlag, 0);
            }
        }
    }
}

} // namespace
