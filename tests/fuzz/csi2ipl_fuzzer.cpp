// Fuzz target: the decoder component with the CPU package's pipelines, fed one to four grabber
// frames over two lives (Birth, a Core for each frame that a read takes without waiting, Death and
// the engine's shutdown each) on the fuzzing thread, its properties set as an engine sets them.
// The first life may leave frames unread, which the second one drops; the engine may detach the
// input before the first life's stop or after it, and attach it again after the stop; the grabber
// may number each life's frames from 1 (as both stamps), so that new frames carry the stamps of old
// ones, in their slots when the grabber has few; a viewer may hold every image it can take, so that
// frames find no free image.
//
// Input: 13 bytes of settings, then the frames.
//   0  selected index of "CSI2_Dataformat" (signed; the indexes outside the list are refused)
//   1  selected index of "overwrite_CSI2_Dataformat_as" (signed)
//   2  selected index of "limit_depth_to_8_Bitshift" (signed)
//   3  selected index of "decoding_implementation" (signed)
//   4  flags: 1 "overwrite_CSI2_Decoder", 2 "limit_depth_to_8", 4 "print_debug",
//      8 "skip_first_frames", 16 "benchmark_component", 32 "enable_frame_size_check"
//   5  bits 0-1: frames - 1; bits 2-3: how many of them (at most all) the second life gets, the
//      first life the others; bits 4-5: how many of its frames (at most all) the first life
//      leaves unread at its end; bit 6: the engine detaches "raw_image" and attaches it again
//      between the lives; bit 7: the grabber numbers each life's frames from 1, as timestamp
//      and time of issue (else it numbers them on and leaves the time of issue to the engine)
//   6-11  sizes of the first three frames (little-endian 16 bits each); the last frame takes
//      the rest of the input
//   12 bits 0-1: "ipl_image.fifosize" - 1; bit 2: a viewer holds every image it can take until
//      the end; bits 3-4: how "raw_image" reads: a FIFO, never-skipping or last-or-next reader,
//      or (3) a FIFO reader with input subsampling 2; bits 5-6: the grabber's slots, 4 less this;
//      bit 7: the engine detaches "raw_image" before the first life's stop (the input still
//      holds the frame it read last, if any), and attaches it again after the stop only with bit
//      6 of byte 5 (else the second life runs detached)
// Each frame lies in pages of its own that end at an inaccessible page and that the decoder may
// only read: the pipelines are not instrumented, so an over-read or a write faults there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "durv_csi2ipl.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_output.h"
#include "durv_property.h"
#include "host_components.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"
#include "host_reader_registration.h"

namespace {

constexpr size_t kSettingsBytes = 13;
constexpr int kMostFrames = 4;

enum Flag : uint8_t {
    OverwriteDecoder = 1,
    LimitDepthTo8 = 2,
    PrintDebug = 4,
    SkipFirstFrames = 8,
    BenchmarkComponent = 16,
    FrameSizeCheck = 32,
};

// A copy of a frame at the end of read-only pages followed by an inaccessible page.
class GuardedFrame {
public:
    GuardedFrame(uint8_t const* bytes, size_t frameBytes) : size(frameBytes) {
        size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        readable = (size + page - 1) / page * page;
        mapped = readable + page;
        void* const map =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            std::abort();
        }
        mapping = static_cast<uint8_t*>(map);
        start = mapping + readable - size;
        if (size > 0) {
            std::memcpy(start, bytes, size);
        }
        if (mprotect(mapping, readable, PROT_READ) != 0 ||
            mprotect(mapping + readable, page, PROT_NONE) != 0) {
            std::abort();
        }
    }
    ~GuardedFrame() { munmap(mapping, mapped); }
    GuardedFrame(GuardedFrame const&) = delete;
    GuardedFrame& operator=(GuardedFrame const&) = delete;

    size_t const size;
    uint8_t* start = nullptr;

private:
    uint8_t* mapping = nullptr;
    size_t readable = 0;
    size_t mapped = 0;
};

HostKernel& Host() {
    static HostKernel* host = [] {
        auto* kernel = new HostKernel();
        kernel->SetEcho(false);
        kernel->Install();
        HostComponents::Serve(*kernel);
        return kernel;
    }();
    return *host;
}

// Sets a property as an engine does; a refused value leaves the property as it was.
template <typename Value> void Set(DURVcsi2ipl& decoder, char const* name, Value value) {
    DURVProperty* const property = decoder.Property(name);
    if (property == nullptr) {
        std::abort();
    }
    try {
        decoder.Set(*property, value);
    } catch (int) {
    }
}

void SelectIndex(DURVcsi2ipl& decoder, char const* name, uint8_t byte) {
    DURVProperty* const property = decoder.Property(name);
    if (property == nullptr) {
        std::abort();
    }
    DURVEnumStruct value(property->EnumValues());
    value.selected = static_cast<int8_t>(byte);
    Set(decoder, name, value);
}

void SetProperties(DURVcsi2ipl& decoder, uint8_t const* settings) {
    SelectIndex(decoder, "CSI2_Dataformat", settings[0]);
    SelectIndex(decoder, "overwrite_CSI2_Dataformat_as", settings[1]);
    SelectIndex(decoder, "limit_depth_to_8_Bitshift", settings[2]);
    SelectIndex(decoder, "decoding_implementation", settings[3]);
    uint8_t const flags = settings[4];
    Set(decoder, "overwrite_CSI2_Decoder", (flags & OverwriteDecoder) != 0);
    Set(decoder, "limit_depth_to_8", (flags & LimitDepthTo8) != 0);
    Set(decoder, "print_debug", (flags & PrintDebug) != 0);
    Set(decoder, "skip_first_frames", (flags & SkipFirstFrames) != 0);
    Set(decoder, "benchmark_component", (flags & BenchmarkComponent) != 0);
    Set(decoder, "enable_frame_size_check", (flags & FrameSizeCheck) != 0);
}

// How the frames go and who reads them, from settings bytes 5 and 12.
struct Plan {
    int frames;            // in all
    int firstLife;         // the frames the first life gets
    int unread;            // of those, the ones it leaves unread
    bool reconnect;        // "raw_image" detached and attached again between the lives
    bool detachBeforeStop; // "raw_image" detached before the first life's stop
    bool restamp;          // each life's frames numbered from 1, time of issue too
    int grabberSlots;
    int fifoSize;    // "ipl_image.fifosize"
    bool viewer;     // a viewer holds every image it can take
    int readerType;  // of "raw_image"
    int subsampling; // of "raw_image"
};

int Field(uint8_t byte, int shift) {
    return (byte >> shift) & 3;
}

Plan PlanOf(uint8_t const* settings) {
    Plan plan{};
    plan.frames = 1 + Field(settings[5], 0);
    plan.firstLife = plan.frames - std::min(Field(settings[5], 2), plan.frames);
    plan.unread = std::min(Field(settings[5], 4), plan.firstLife);
    plan.reconnect = (settings[5] & 64) != 0;
    plan.restamp = (settings[5] & 128) != 0;
    plan.fifoSize = 1 + Field(settings[12], 0);
    plan.viewer = (settings[12] & 4) != 0;
    int const reading = Field(settings[12], 3);
    plan.readerType = reading == 3 ? FifoReader : reading;
    plan.subsampling = reading == 3 ? 2 : 1;
    plan.grabberSlots = kMostFrames - Field(settings[12], 5);
    plan.detachBeforeStop = (settings[12] & 128) != 0;
    return plan;
}

// Cuts the frames out of the input behind the settings.
std::vector<std::unique_ptr<GuardedFrame>> Frames(Plan const& plan, uint8_t const* settings,
                                                  uint8_t const* data, size_t size) {
    std::vector<std::unique_ptr<GuardedFrame>> frames;
    for (int i = 0; i < plan.frames; ++i) {
        size_t bytes = size;
        if (i + 1 < plan.frames) {
            size_t const given = settings[6 + 2 * i] | settings[7 + 2 * i] << 8;
            bytes = given < size ? given : size;
        }
        frames.push_back(std::make_unique<GuardedFrame>(data, bytes));
        data += bytes;
        size -= bytes;
    }
    return frames;
}

// Writes a frame to the grabber's output, its element pointing at the guarded copy; a time of
// issue of 0 is the engine's time at the publish. A grabber with one slot finds none while the
// decoder still holds the frame it read last: the write fails with its fatal report (ModuleError)
// and the frame is lost, as it would be for a real grabber.
void Publish(DURVModule& grabber, DURVOutput& output, GuardedFrame const& frame, int64_t timestamp,
             int64_t timeOfIssue) {
    DURVIOElt* element = nullptr;
    try {
        element = grabber.StartWriting(output);
    } catch (int) {
        return;
    }
    element->Data() = frame.start;
    element->BufferSize() = static_cast<int32_t>(frame.size);
    element->VectorSize() = static_cast<int32_t>(frame.size);
    element->Timestamp() = timestamp;
    element->TimeOfIssue() = timeOfIssue;
    grabber.StopWriting(element);
}

// An engine-side reader of the decoder's images that takes every image it can and keeps it
// until the end.
class Viewer {
public:
    explicit Viewer(DURVOutput& output)
        : fifo_(*static_cast<DURVOutputImplementation&>(output).monitor),
          index_(HostReaderRegistration::FreeIndex(fifo_)) {
        if (index_ < 0 || !HostReaderRegistration::Register(fifo_, index_, FifoReader, 1)) {
            std::abort();
        }
    }
    ~Viewer() {
        for (DURVListIterator const& handle : held_) {
            fifo_.StopReading(index_, handle);
        }
        HostReaderRegistration::Unregister(fifo_, index_);
    }
    Viewer(Viewer const&) = delete;
    Viewer& operator=(Viewer const&) = delete;

    // Takes the images that are there, without waiting.
    void Take() {
        DURVListIterator handle;
        while (fifo_.DataAvailableInFIFO(index_) &&
               HostReadSlot(fifo_, index_, nullptr, &handle) == HostReadResult::Taken) {
            held_.push_back(handle);
        }
    }

private:
    HostFifo& fifo_;
    int index_;
    std::vector<DURVListIterator> held_;
};

// One life of the decoder as an engine runs it, on this thread: Birth, Core whenever a read
// takes a frame without waiting (the decoder is threaded, so a read would wait for one), Death
// and the shutdown.
class Life {
public:
    Life(DURVcsi2ipl& decoder, Plan const& plan, Viewer* viewer)
        : decoder_(decoder), plan_(plan), viewer_(viewer) {
        // As the engine's start does for a new life: the last shutdown's kill request is over.
        decoder_.killEvent.Reset();
        decoder_.Birth();
    }
    // The end of the life as the engine's thread body ends it, then the engine's shutdown.
    ~Life() {
        decoder_.Die();
        decoder_.CallDeath();
        decoder_.Die4Good();
        decoder_.Shutdown();
    }
    Life(Life const&) = delete;
    Life& operator=(Life const&) = delete;

    // Runs Core while a read takes a frame at once.
    void Read() {
        DURVInput& input = *decoder_.Input(0);
        while (input.NbDataAvailableInFIFO() >= plan_.subsampling) {
            decoder_.Core();
            if (viewer_ != nullptr) {
                viewer_->Take();
            }
        }
    }

private:
    DURVcsi2ipl& decoder_;
    Plan const& plan_;
    Viewer* viewer_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < kSettingsBytes) {
        return 0;
    }
    HostKernel& host = Host();
    Plan const plan = PlanOf(data);
    auto const frames = Frames(plan, data, data + kSettingsBytes, size - kSettingsBytes);
    {
        // The grabber's slots hold no buffer of their own: each frame brings its pages.
        DURVModule grabber("grabber", false, false);
        DURVOutputDefinition const definition{
            "frames", 0, DURVTypeInfo(DURVType::Stream8), 0, plan.grabberSlots, 1, 0};
        DURVOutput* const output = grabber.NewOutput(definition, "frames");
        auto* const decoder = static_cast<DURVcsi2ipl*>(
            HostComponents::Instantiate(host, DURVcsi2ipl::s_componentDefinition, "dec"));
        if (output == nullptr || decoder == nullptr) {
            std::abort();
        }
        SetProperties(*decoder, data);
        Set(*decoder, "ipl_image.fifosize", static_cast<long>(plan.fifoSize));
        Set(*decoder, "raw_image.readerType", static_cast<long>(plan.readerType));
        Set(*decoder, "raw_image.subsampling", static_cast<long>(plan.subsampling));
        DURVInput& input = *decoder->Input(0);
        if (!host.Attach(*output, input)) {
            std::abort();
        }
        {
            std::unique_ptr<Viewer> const viewer =
                plan.viewer ? std::make_unique<Viewer>(*decoder->Output(0)) : nullptr;
            int64_t stamp = 0;
            auto const publish = [&](int i) {
                ++stamp;
                // A never-skipping decoder that has not read the oldest frame makes the
                // grabber wait for it, and this one thread would wait for good: the frame is
                // lost instead, as a grabber's that cannot wait.
                if (plan.readerType == NeverSkippingReader && output->NbFreeSlotsInFIFO() == 0) {
                    return;
                }
                Publish(grabber, *output, *frames[static_cast<size_t>(i)], stamp,
                        plan.restamp ? stamp : 0);
            };
            {
                Life life(*decoder, plan, viewer.get());
                for (int i = 0; i < plan.firstLife; ++i) {
                    publish(i);
                    if (i < plan.firstLife - plan.unread) {
                        life.Read();
                    }
                }
                if (plan.detachBeforeStop) {
                    host.Detach(*output, input);
                }
            }
            if (plan.reconnect) {
                if (!plan.detachBeforeStop) {
                    host.Detach(*output, input);
                }
                if (!host.Attach(*output, input)) {
                    std::abort();
                }
            }
            if (plan.restamp) {
                stamp = 0;
            }
            Life life(*decoder, plan, viewer.get());
            life.Read();
            for (int i = plan.firstLife; i < plan.frames; ++i) {
                publish(i);
                life.Read();
            }
        }
        if (input.IsConnected()) {
            host.Detach(*output, input);
        }
        if (!HostComponents::Destroy(host, decoder)) {
            std::abort();
        }
    }
    // The host's logs would grow with every input.
    host.ClearReports();
    host.ClearElementCalls();
    return 0;
}
