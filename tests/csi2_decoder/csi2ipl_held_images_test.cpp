// The decoder package loaded by the stand-in engine, with engine-side readers that hold decoded
// images while the engine stops the decoder and starts it again: each image a reader holds stays
// as it was when taken until the reader lets it go. The engine side runs this program's copy of
// the SDK code and the decoder the package's, as in production.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csi2_synth.h"
#include "durv_component.h"
#include "durv_event.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_type_info.h"
#include "generous_wait.h"
#include "host_components.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"
#include "host_package.h"
#include "host_reader_registration.h"

namespace {

// A small RAW12 frame: each frame number gives other samples, so an image overwritten by a
// later one shows.
DURVcsi2Synth::Options FrameOptions() {
    DURVcsi2Synth::Options options;
    options.dataType = 0x2C;
    options.width = 256;
    options.height = 64;
    return options;
}

// An engine-side reader of the decoder's images that takes one image and keeps it, and
// remembers the bytes of its header and pixels as they were when it took it.
class HoldingReader {
public:
    explicit HoldingReader(DURVOutputImplementation& output)
        : fifo_(*output.monitor), index_(HostReaderRegistration::FreeIndex(fifo_)) {
        registered_ = index_ >= 0 && HostReaderRegistration::Register(fifo_, index_, FifoReader, 1);
    }
    ~HoldingReader() {
        LetGo();
        if (registered_)
            HostReaderRegistration::Unregister(fifo_, index_);
    }
    HoldingReader(HoldingReader const&) = delete;
    HoldingReader& operator=(HoldingReader const&) = delete;

    // Takes the next image, waiting a generous time for it; false when none came.
    bool Take() {
        if (!registered_ || held_)
            return false;
        DURVEvent giveUp(false, nullptr);
        DURVEvent taken(false, nullptr);
        std::thread watchdog([&] {
            if (taken.Wait(GenerousWaitMicroseconds) != 0)
                giveUp.Set();
        });
        HostReadResult const result = HostReadSlot(fifo_, index_, &giveUp, &handle_);
        taken.Set();
        watchdog.join();
        held_ = result == HostReadResult::Taken;
        if (held_)
            taken_ = Bytes();
        return held_ && !taken_.empty();
    }
    // Whether the held image is byte for byte what it was when taken.
    bool Whole() const { return held_ && Bytes() == taken_; }
    void LetGo() {
        if (held_)
            fifo_.StopReading(index_, handle_);
        held_ = false;
    }

private:
    // The image header and its pixels; empty for an element without an image.
    std::vector<uint8_t> Bytes() const {
        DURVIOElt& element = static_cast<HostFifo::SlotItem*>(handle_.item)->value.element;
        void const* header = element.IplImage();
        if (!header)
            return {};
        IplImage image{};
        std::memcpy(&image, header, sizeof image);
        if (!image.imageData || image.imageSize <= 0)
            return {};
        std::vector<uint8_t> bytes(sizeof image + static_cast<size_t>(image.imageSize));
        std::memcpy(bytes.data(), &image, sizeof image);
        std::memcpy(bytes.data() + sizeof image, image.imageData,
                    static_cast<size_t>(image.imageSize));
        return bytes;
    }

    HostFifo& fifo_;
    int index_;
    bool registered_ = false;
    bool held_ = false;
    DURVListIterator handle_;
    std::vector<uint8_t> taken_;
};

// One decoder of a package with an engine-side source of frames, torn down in order.
class DecoderUnderEngine {
public:
    DecoderUnderEngine(HostKernel& host, DURVComponentDefinition& model, char const* implementation)
        : host_(host), decoder_(HostComponents::Instantiate(host, model, "decoder")) {
        if (!decoder_)
            return;
        decoder_->Set(*host.Property("decoder.skip_first_frames"), false);
        DURVProperty& chosen = *host.Property("decoder.decoding_implementation");
        DURVEnumStruct value(chosen.EnumValues());
        for (int i = 0; value.values && i < value.values->count; ++i) {
            if (std::strcmp((*value.values)[i].data, implementation) == 0)
                value.selected = i;
        }
        decoder_->Set(chosen, value);

        source_ = std::make_unique<DURVModule>("capture", false, false);
        DURVOutputDefinition definition{};
        definition.name = "frames";
        definition.type = DURVTypeInfo(DURVType::Stream8);
        definition.bufferSize = static_cast<int32_t>(DURVcsi2Synth::FrameBytes(FrameOptions()));
        definition.fifoSize = 4;
        definition.outputSubsampling = 1;
        definition.shareable = 1;
        feed_ = source_->NewOutput(definition, nullptr);
        connected_ = host.Connections().Connect(*feed_, *decoder_->Input("raw_image"));
    }
    ~DecoderUnderEngine() {
        if (!decoder_)
            return;
        if (!decoder_->IsDead())
            decoder_->Shutdown();
        if (connected_)
            host_.Connections().Disconnect(*feed_, *decoder_->Input("raw_image"));
        HostComponents::Destroy(host_, decoder_);
    }
    DecoderUnderEngine(DecoderUnderEngine const&) = delete;
    DecoderUnderEngine& operator=(DecoderUnderEngine const&) = delete;

    bool Ready() const { return decoder_ && connected_; }
    DURVComponent& Decoder() { return *decoder_; }
    DURVOutputImplementation& Images() {
        return *static_cast<DURVOutputImplementation*>(decoder_->Output("ipl_image"));
    }

    // Writes frame number `frame` of FrameOptions to the decoder's input.
    void Feed(uint32_t frame) {
        std::vector<uint8_t> const bytes = DURVcsi2Synth::Frame(FrameOptions(), frame);
        DURVIOElt* element = source_->StartWriting(*feed_, (frame + 1) * 1000L);
        ASSERT_NE(element, nullptr);
        std::memcpy(element->Data(), bytes.data(), bytes.size());
        element->BufferSize() = static_cast<int32_t>(bytes.size());
        element->VectorSize() = static_cast<int32_t>(bytes.size());
        source_->StopWriting(element);
    }

private:
    HostKernel& host_;
    DURVComponent* decoder_;
    std::unique_ptr<DURVModule> source_;
    DURVOutput* feed_ = nullptr;
    bool connected_ = false;
};

struct Package {
    char const* path;
    char const* model;
};

TEST(Csi2iplHeldImages, AHeldImageStaysWholeAcrossStopAndRestart) {
    Package const packages[] = {
        {DURV_CPU_PACKAGE, "csi2ipl_cpu"},
#ifdef DURV_GPU_PACKAGE
        {DURV_GPU_PACKAGE, "csi2ipl_gpu"},
#endif
    };
    for (Package const& package : packages) {
        for (char const* implementation : {"CPU", "CPU_LEGACY"}) {
            SCOPED_TRACE(std::string(package.model) + " " + implementation);
            HostKernel host;
            host.SetEcho(false);
            host.Install();
            HostComponents::Serve(host);
            HostPackage loaded;
            std::string error;
            ASSERT_TRUE(loaded.Load(package.path, host, &error)) << error;
            DecoderUnderEngine run(host, *loaded.FindModel(package.model), implementation);
            ASSERT_TRUE(run.Ready());
            HoldingReader viewer(run.Images());
            run.Decoder().Start();
            run.Feed(0);
            ASSERT_TRUE(viewer.Take());

            run.Decoder().Shutdown();
            EXPECT_TRUE(viewer.Whole()) << "after the stop";

            // A new life decodes into blocks of its own while the viewer still holds the old one.
            run.Decoder().Start();
            {
                HoldingReader next(run.Images());
                for (uint32_t frame = 1; frame <= 3; ++frame) {
                    run.Feed(frame);
                    ASSERT_TRUE(next.Take());
                    next.LetGo();
                }
            }
            EXPECT_TRUE(viewer.Whole()) << "after the restart";

            run.Decoder().Shutdown();
            EXPECT_TRUE(viewer.Whole()) << "after the second stop";
            viewer.LetGo();
        }
    }
}

} // namespace
