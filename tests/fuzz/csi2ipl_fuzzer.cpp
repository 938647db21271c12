// Fuzz target: the decoder component with the CPU package's pipelines, fed one to four grabber
// frames in one life (Birth, one Core per frame, Death) on the fuzzing thread, its properties set
// as an engine sets them.
//
// Input: 12 bytes of settings, then the frames.
//   0  selected index of "CSI2_Dataformat" (signed; the indexes outside the list are refused)
//   1  selected index of "overwrite_CSI2_Dataformat_as" (signed)
//   2  selected index of "limit_depth_to_8_Bitshift" (signed)
//   3  selected index of "decoding_implementation" (signed)
//   4  flags: 1 "overwrite_CSI2_Decoder", 2 "limit_depth_to_8", 4 "print_debug",
//      8 "skip_first_frames", 16 "benchmark_component", 32 "enable_frame_size_check"
//   5  frames - 1 (bits 0-1)
//   6-11  sizes of the first three frames (little-endian 16 bits each); the last frame takes
//      the rest of the input
// Each frame lies in pages of its own that end at an inaccessible page and that the decoder may
// only read: the pipelines are not instrumented, so an over-read or a write faults there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "durv_csi2ipl.h"
#include "durv_io_elt.h"
#include "durv_output.h"
#include "durv_property.h"
#include "host_components.h"
#include "host_kernel.h"

namespace {

constexpr size_t kSettingsBytes = 12;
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

// Cuts the frames out of the input behind the settings.
std::vector<std::unique_ptr<GuardedFrame>> Frames(uint8_t const* settings, uint8_t const* data,
                                                  size_t size) {
    int const count = 1 + (settings[5] & (kMostFrames - 1));
    std::vector<std::unique_ptr<GuardedFrame>> frames;
    for (int i = 0; i < count; ++i) {
        size_t bytes = size;
        if (i + 1 < count) {
            size_t const given = settings[6 + 2 * i] | settings[7 + 2 * i] << 8;
            bytes = given < size ? given : size;
        }
        frames.push_back(std::make_unique<GuardedFrame>(data, bytes));
        data += bytes;
        size -= bytes;
    }
    return frames;
}

// Writes a frame to the grabber's output, its element pointing at the guarded copy.
void Publish(DURVModule& grabber, DURVOutput& output, GuardedFrame const& frame,
             int64_t timestamp) {
    DURVIOElt* const element = grabber.StartWriting(output);
    element->Data() = frame.start;
    element->BufferSize() = static_cast<int32_t>(frame.size);
    element->VectorSize() = static_cast<int32_t>(frame.size);
    element->Timestamp() = timestamp;
    grabber.StopWriting(element);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < kSettingsBytes) {
        return 0;
    }
    HostKernel& host = Host();
    auto const frames = Frames(data, data + kSettingsBytes, size - kSettingsBytes);
    {
        // The grabber's slots hold no buffer of their own: each frame brings its pages.
        DURVModule grabber("grabber", false, false);
        DURVOutputDefinition const definition{
            "frames", 0, DURVTypeInfo(DURVType::Stream8), 0, kMostFrames, 1, 0};
        DURVOutput* const output = grabber.NewOutput(definition, "frames");
        auto* const decoder = static_cast<DURVcsi2ipl*>(
            HostComponents::Instantiate(host, DURVcsi2ipl::s_componentDefinition, "dec"));
        if (output == nullptr || decoder == nullptr || !host.Attach(*output, *decoder->Input(0))) {
            std::abort();
        }
        SetProperties(*decoder, data);
        decoder->Birth();
        for (size_t i = 0; i < frames.size(); ++i) {
            Publish(grabber, *output, *frames[i], static_cast<int64_t>(i + 1));
            decoder->Core();
        }
        decoder->Death();
        decoder->Shutdown();
        host.Detach(*output, *decoder->Input(0));
        if (!HostComponents::Destroy(host, decoder)) {
            std::abort();
        }
    }
    // The host's logs would grow with every input.
    host.ClearReports();
    host.ClearElementCalls();
    return 0;
}
