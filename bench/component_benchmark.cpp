// The decoder component as the engine runs it, beside the bare pipeline and routine on the same
// frames: frames per second of 4K RAW12 and YUV422 8-bit frames through the stand-in host
// (a grabber publishes into the decoder's "raw_image" FIFO, the decoder's thread runs Core, a
// viewer reads "ipl_image"), with the Halide pipelines on one thread and on all threads.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <HalideRuntime.h>

#include "benchmark_main.h"
#include "csi2_frame_fixture.h"
#include "csi2decoder_raw12_cpu.h"
#include "csi2decoder_yuv422_8_cpu.h"
#include "csi2ipl_rig.h"
#include "halide_threads.h"
#include "pipeline_views.h"

namespace {

// Slots of the grabber's FIFO, and frames the grabber keeps ahead of the viewer: enough that
// the decoder finds its next frame waiting even when the benchmark's thread is slow to get a
// processor on a busy machine, few enough that the FIFO never overflows.
constexpr int kGrabberSlots = 8;
constexpr int kFramesAhead = 6;
// Frames through the component before timing: the detection frame, then one per output slot so
// that every slot's image has been written once.
constexpr int kWarmUpFrames = 24;

struct FormatCase {
    const char* routine;    // the hand-written routine of CPU_LEGACY
    const char* dataFormat; // "CSI2_Dataformat"
    uint8_t decoderType;
    int (*pipeline)(halide_buffer_t* input, halide_buffer_t* output);
    int inGroup;  // packed bytes per pixel pair
    int outGroup; // output bytes per pixel pair
};

const FormatCase kFormats[] = {
    {"RAW12_16bit", "0x2c_RAW12", 0x2C, csi2decoder_raw12_cpu, 3, 4},
    {"YUV422_1E_8bit", "0x1E_YUV422_8Bit", 0x1E, csi2decoder_yuv422_8_cpu, 4, 6},
};

constexpr Csi2FrameSize k4K = kCsi2FrameSizes[1];

// Minor page faults of the process so far.
long PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What a timed loop of frames reports, from the marks taken before it.
class FrameReport {
public:
    FrameReport()
        : faults_(PageFaults()), parallel_(ParallelLoopNanoseconds().load()),
          start_(std::chrono::steady_clock::now()) {}

    // Frames per second, page faults per frame and, for the pipelines, the microseconds per frame
    // spent outside their parallel loops: in the frame loop, the FIFOs and the wake-ups of the
    // component, or between the calls of the bare loop.
    void Report(benchmark::State& state, size_t frameBytes) const {
        const double frames = std::max(static_cast<double>(state.iterations()), 1.0);
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start_)
                              .count();
        const int64_t parallel = ParallelLoopNanoseconds().load() - parallel_;
        state.counters["frames_per_second"] = benchmark::Counter(
            static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["page_faults_per_frame"] =
            static_cast<double>(PageFaults() - faults_) / frames;
        if (parallel > 0) {
            state.counters["us_outside_pipeline"] =
                static_cast<double>(wall - parallel) / 1000.0 / frames;
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes));
    }

private:
    long faults_;
    int64_t parallel_;
    std::chrono::steady_clock::time_point start_;
};

// A started decoder between a grabber and a viewer on a stand-in host, fed one frame
// throughout: each grabber slot gets the frame's bytes once and is only stamped and published
// after that.
class DecoderRig {
public:
    DecoderRig(const FormatCase& format, const char* implementation,
               const std::vector<uint8_t>& frame)
        : frame_(frame) {
        rig_.grabberSlots = kGrabberSlots;
        rig_.keepSlotBytes = true;
        started_ = rig_.Start({{"CSI2_Dataformat", format.dataFormat},
                               {"decoding_implementation", implementation},
                               {"skip_first_frames", "false"}},
                              static_cast<uint32_t>(frame_.size()));
        for (int i = 0; started_ && i < kFramesAhead; ++i) {
            Publish();
        }
    }

    // False when the rig could not be set up.
    bool Started() const { return started_; }

    // Takes the next image (the decoder has published it), gives it back and publishes the next
    // frame. False when the image is not the one of the frame expected next.
    bool Step() {
        const bool inOrder = rig_.Read(false).timestamp == read_;
        ++read_;
        Publish();
        return inOrder;
    }

    // Reports of the host so far (a dropped frame shows only there).
    std::string Reports() const {
        std::string text;
        for (const auto& entry : rig_.host.Reports()) {
            text += entry.text + "; ";
        }
        return text;
    }

private:
    void Publish() { rig_.Push(frame_, written_++); }

    const std::vector<uint8_t>& frame_;
    Csi2iplRig rig_;
    bool started_ = false;
    // Timestamps of the next frame written and the next image expected; a writer's 0 would be
    // replaced by the time of issue.
    int64_t written_ = 1;
    int64_t read_ = 1;
};

// Frames per second of the component; the frame's bytes per second as well.
void BM_Component(benchmark::State& state, FormatCase format, const char* implementation,
                  bool oneThread) {
    const Csi2FrameFixture& f = Csi2FrameFixture::Get(format.decoderType, k4K, false);
    const HalideThreads threads(oneThread);
    DecoderRig rig(format, implementation, f.frame);
    if (!rig.Started()) {
        state.SkipWithError(("decoder rig not set up: " + rig.Reports()).c_str());
        return;
    }
    for (int i = 0; i < kWarmUpFrames; ++i) {
        if (!rig.Step()) {
            state.SkipWithError(("frame dropped: " + rig.Reports()).c_str());
            return;
        }
    }
    const FrameReport report;
    for (auto _ : state) {
        if (!rig.Step()) {
            state.SkipWithError(("frame dropped: " + rig.Reports()).c_str());
            break;
        }
    }
    report.Report(state, f.frame.size());
}

// The same frame in as many input buffers as the grabber has slots and as many output images as
// the decoder's output has slots, used in turn as the component uses its slots: the bare work
// then meets the caches as the component's does.
struct BareRing {
    BareRing(const Csi2FrameFixture& f)
        : inputs(kGrabberSlots, f.frame),
          outputs(static_cast<size_t>(DURVcsi2ipl::outputsDefinition[0].fifoSize),
                  std::vector<uint16_t>(f.image.storage.size())) {}

    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::vector<uint16_t>> outputs;
    size_t next = 0;

    uint8_t* Input() { return inputs[next % inputs.size()].data(); }
    uint8_t* Output() { return reinterpret_cast<uint8_t*>(outputs[next % outputs.size()].data()); }
};

// Times run on the ring's buffers in turn, after one round over every output image. run(input,
// output) unpacks the frame at input into the image at output; false ends the loop with refusal.
void TimeFrames(benchmark::State& state, BareRing& ring, size_t frameBytes, const char* refusal,
                const std::function<bool(uint8_t*, uint8_t*)>& run) {
    const auto next = [&] {
        const bool done = run(ring.Input(), ring.Output());
        ++ring.next;
        return done;
    };
    for (size_t i = 0; i < ring.outputs.size(); ++i) {
        next();
    }
    const FrameReport report;
    for (auto _ : state) {
        if (!next()) {
            state.SkipWithError(refusal);
            break;
        }
        benchmark::ClobberMemory();
    }
    report.Report(state, frameBytes);
}

void BM_BarePipeline(benchmark::State& state, FormatCase format, bool oneThread) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(format.decoderType, k4K, false);
    if (!PipelineViews::Fit(f)) {
        state.SkipWithError("frame not detected or its lines not evenly spaced");
        return;
    }
    BareRing ring(f);
    const HalideThreads threads(oneThread);
    PipelineViews views(f, format.inGroup, format.outGroup);
    TimeFrames(state, ring, f.frame.size(), "pipeline refused the frame",
               [&](uint8_t* input, uint8_t* output) {
                   views.Point(input, output);
                   return format.pipeline(&views.in, &views.out) == 0;
               });
}

void BM_BareRoutine(benchmark::State& state, FormatCase format) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(format.decoderType, k4K, false);
    const DURVcsi2Core::Routine routine = DURVcsi2Core::DispatchRoutine(format.decoderType, false);
    if (!f.ok || routine == nullptr) {
        state.SkipWithError("frame not detected");
        return;
    }
    BareRing ring(f);
    f.core.bitShift = 0;
    TimeFrames(state, ring, f.frame.size(), "routine refused the frame",
               [&](uint8_t* input, uint8_t* output) {
                   const DURVcsi2FrameView frame{input, static_cast<uint32_t>(f.frame.size())};
                   return (f.core.*routine)(frame,
                                            {output, static_cast<uint32_t>(f.image.model.widthStep),
                                             f.image.model.imageSize});
               });
}

void RegisterAll() {
    for (const FormatCase& format : kFormats) {
        const std::string suffix = std::string(format.routine) + "/" + k4K.name;
        for (const bool oneThread : {true, false}) {
            const std::string threads = oneThread ? "/one_thread" : "/all_threads";
            benchmark::RegisterBenchmark(("component/CPU/" + suffix + threads).c_str(),
                                         BM_Component, format, "CPU", oneThread)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("bare/CPU/" + suffix + threads).c_str(), BM_BarePipeline,
                                         format, oneThread)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("component/CPU_LEGACY/" + suffix).c_str(), BM_Component,
                                     format, "CPU_LEGACY", true)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("bare/CPU_LEGACY/" + suffix).c_str(), BM_BareRoutine, format)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, RegisterAll);
}
