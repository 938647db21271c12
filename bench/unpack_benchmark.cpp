// Times every hand-written unpack routine (vector and scalar kernels) and the CPU Halide
// pipelines (one thread and all threads) on 1080p and 4K frames beside memcpy of the same input
// bytes (one thread and all threads) and, where a routine writes more than it reads, of its
// output bytes; and the line count of a detection frame. All report the frame's bytes per
// second. Built with the baseline pipelines (DURV_BENCH_BASELINE), it also times them against
// the CPU pipelines in paired runs. DURV_HALIDE_DENY ("avx512" or "avx2") keeps the pipelines'
// dispatch from a target, so that the fallback targets are timed too.
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <HalideRuntime.h>

#include "benchmark_main.h"
#include "csi2_frame_fixture.h"
#include "csi2_unpack_rows.h"
#include "csi2decoder_raw12_cpu.h"
#include "csi2decoder_yuv422_8_cpu.h"
#include "halide_feature_denial.h"
#include "halide_threads.h"
#include "pipeline_views.h"
#ifdef DURV_BENCH_BASELINE
#include "baseline_raw12_cpu.h"
#include "baseline_yuv422_8_cpu.h"
#endif

namespace {

struct RoutineCase {
    const char* name;
    uint8_t decoderType;
    bool limitDepthTo8;
    int32_t bitShift;
};

const RoutineCase kRoutines[] = {
    {"YUV422_1E_8bit", 0x1E, false, 0},  {"YUV422_1E_8bit_Y_U_swapped", 0xFE, false, 0},
    {"YUV422_1F_16bit", 0x1F, false, 0}, {"YUV422_1F_8bit", 0x1F, true, 2},
    {"RGB888_8bit", 0x24, false, 0},     {"RAW8_8bit", 0x2A, false, 0},
    {"RAW10_16bit", 0x2B, false, 0},     {"RAW10_8bit", 0x2B, true, 8},
    {"RAW12_16bit", 0x2C, false, 0},     {"RAW12_8bit", 0x2C, true, 8},
    {"RAW16_16bit", 0x2E, false, 0},     {"RAW16_8bit", 0x2E, true, 8},
    {"RAW20_16bit", 0x2F, false, 0},     {"RAW20_8bit", 0x2F, true, 0},
    {"RAW24_16bit", 0x27, false, 0},     {"RAW24_8bit", 0x27, true, 8},
};

void BM_Routine(benchmark::State& state, RoutineCase routine, Csi2FrameSize size, bool vector) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(routine.decoderType, size, routine.limitDepthTo8);
    f.core.bitShift = routine.bitShift;
    const DURVcsi2Core::Routine run =
        DURVcsi2Core::DispatchRoutine(routine.decoderType, routine.limitDepthTo8);
    if (!f.ok || run == nullptr) {
        state.SkipWithError("frame not detected");
        return;
    }
    const bool previous = DURVcsi2Rows::UseVectorKernels(vector);
    for (auto _ : state) {
        const bool done = (f.core.*run)(f.Frame(), f.Image());
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    DURVcsi2Rows::UseVectorKernels(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
}

// Bytes a routine reads (the frame) or writes (its output image).
size_t FrameBytes(const Csi2FrameFixture& f) {
    return f.frame.size();
}
size_t ImageBytes(const Csi2FrameFixture& f) {
    return static_cast<size_t>(f.image.model.imageSize);
}

// memcpy of the bytes the routine reads, or of those it writes, into a buffer of that size; both
// report the frame's bytes per second, so that the routine compares with either by its time.
void BM_Memcpy(benchmark::State& state, RoutineCase routine, Csi2FrameSize size,
               size_t (*bytesOf)(const Csi2FrameFixture&)) {
    const Csi2FrameFixture& f =
        Csi2FrameFixture::Get(routine.decoderType, size, routine.limitDepthTo8);
    const size_t bytes = bytesOf(f);
    std::vector<uint8_t> from(bytes, 0x5A);
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), from.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
}

using Pipeline = int (*)(halide_buffer_t* input, halide_buffer_t* output);

// A CPU pipeline and the routine whose frames and results it shares.
struct PipelineCase {
    const char* routine;
    uint8_t decoderType;
    Pipeline pipeline;
    Pipeline baseline; // the same pipeline from the baseline's generator, or none
    int inGroup;       // packed bytes per pixel pair
    int outGroup;      // output bytes per pixel pair
};

#ifdef DURV_BENCH_BASELINE
constexpr Pipeline kBaselineYuv422 = baseline_yuv422_8_cpu;
constexpr Pipeline kBaselineRaw12 = baseline_raw12_cpu;
#else
constexpr Pipeline kBaselineYuv422 = nullptr;
constexpr Pipeline kBaselineRaw12 = nullptr;
#endif

const PipelineCase kPipelines[] = {
    {"YUV422_1E_8bit", 0x1E, csi2decoder_yuv422_8_cpu, kBaselineYuv422, 4, 6},
    {"RAW12_16bit", 0x2C, csi2decoder_raw12_cpu, kBaselineRaw12, 3, 4},
};

// The fixture of the pipeline's frames; null, the benchmark skipped, when its lines do not
// stand evenly spaced as the views lay them out.
Csi2FrameFixture* PipelineFixture(benchmark::State& state, const PipelineCase& pipeline,
                                  const Csi2FrameSize& size) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(pipeline.decoderType, size, false);
    if (!PipelineViews::Fit(f)) {
        state.SkipWithError("frame not detected or its lines not evenly spaced");
        return nullptr;
    }
    return &f;
}

// The pipeline on the fixture's frame, with views laid out as the decoder lays them out; on one
// thread, or on all threads of the Halide run time's pool.
void BM_Pipeline(benchmark::State& state, PipelineCase pipeline, Csi2FrameSize size,
                 bool oneThread) {
    Csi2FrameFixture* const f = PipelineFixture(state, pipeline, size);
    if (f == nullptr) {
        return;
    }
    PipelineViews views(*f, pipeline.inGroup, pipeline.outGroup);
    views.Point(f->frame.data(), f->Image().pixels);
    const HalideThreads threads(oneThread);
    for (auto _ : state) {
        if (pipeline.pipeline(&views.in, &views.out) != 0) {
            state.SkipWithError("pipeline refused the frame");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->frame.size()));
}

// memcpy of `bytes` bytes in 64 slices spread over the Halide run time's pool.
void MemcpyOnAllThreads(uint8_t* to, const uint8_t* from, size_t bytes) {
    struct Copy {
        const uint8_t* from;
        uint8_t* to;
        size_t bytes;
        size_t slice;
    } job{from, to, bytes, (bytes + 63) / 64};
    const halide_task_t slice = [](void*, int i, uint8_t* closure) {
        const Copy& c = *reinterpret_cast<const Copy*>(closure);
        const size_t begin = std::min(c.bytes, size_t(i) * c.slice);
        std::memcpy(c.to + begin, c.from + begin, std::min(c.bytes - begin, c.slice));
        return 0;
    };
    halide_do_par_for(nullptr, slice, 0, 64, reinterpret_cast<uint8_t*>(&job));
}

// memcpy of the frame's bytes, or of the pipeline's output bytes, on all threads; reports the
// frame's bytes per second.
void BM_MemcpyAllThreads(benchmark::State& state, uint8_t decoderType, Csi2FrameSize size,
                         size_t (*bytesOf)(const Csi2FrameFixture&)) {
    const Csi2FrameFixture& f = Csi2FrameFixture::Get(decoderType, size, false);
    std::vector<uint8_t> from(bytesOf(f), 0x5A);
    std::vector<uint8_t> copy(from.size());
    for (auto _ : state) {
        MemcpyOnAllThreads(copy.data(), from.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
}

// The median of numerator[i] / denominator[i].
double MedianRatio(const std::vector<double>& numerator, const std::vector<double>& denominator) {
    std::vector<double> ratios(numerator.size());
    for (size_t i = 0; i < ratios.size(); ++i) {
        ratios[i] = numerator[i] / denominator[i];
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

// Paired runs: memcpy of the frame, then the baseline pipeline and the pipeline, one frame each,
// round after round, on one thread or on all threads. A load that comes and goes weighs on all
// three of a round alike, so the ratios within rounds hold on a busy machine; their medians are
// reported as counters: "baseline" and "current" (time / the memcpy's), "ratio" (current /
// baseline). The two pipelines swap places every round: the one that runs right after the
// other finds some of the image they both write still cached.
void BM_PipelinePair(benchmark::State& state, PipelineCase pipeline, Csi2FrameSize size,
                     bool oneThread) {
    Csi2FrameFixture* const f = PipelineFixture(state, pipeline, size);
    if (f == nullptr) {
        return;
    }
    PipelineViews views(*f, pipeline.inGroup, pipeline.outGroup);
    views.Point(f->frame.data(), f->Image().pixels);
    std::vector<uint8_t> copy(f->frame.size());
    const HalideThreads threads(oneThread);
    // Each returns false when its pipeline refuses the frame.
    const std::array<std::function<bool()>, 3> runs{
        [&] {
            if (oneThread) {
                std::memcpy(copy.data(), f->frame.data(), copy.size());
            } else {
                MemcpyOnAllThreads(copy.data(), f->frame.data(), copy.size());
            }
            benchmark::DoNotOptimize(copy.data());
            return true;
        },
        [&] { return pipeline.baseline(&views.in, &views.out) == 0; },
        [&] { return pipeline.pipeline(&views.in, &views.out) == 0; },
    };
    std::array<std::vector<double>, 3> seconds; // of each run, by round
    for (auto _ : state) {
        const size_t round = seconds[0].size();
        const std::array<size_t, 3> order =
            round % 2 == 0 ? std::array<size_t, 3>{0, 1, 2} : std::array<size_t, 3>{0, 2, 1};
        for (const size_t run : order) {
            const auto start = std::chrono::steady_clock::now();
            if (!runs[run]()) {
                state.SkipWithError("pipeline refused the frame");
                return;
            }
            benchmark::ClobberMemory();
            seconds[run].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["baseline"] = MedianRatio(seconds[1], seconds[0]);
    state.counters["current"] = MedianRatio(seconds[2], seconds[0]);
    state.counters["ratio"] = MedianRatio(seconds[2], seconds[1]);
}

// Line counting of a RAW12 detection frame; it refills the fixture's line table unchanged.
void BM_CountType(benchmark::State& state, Csi2FrameSize size) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(0x2C, size, false);
    for (auto _ : state) {
        uint16_t pitch = 0;
        benchmark::DoNotOptimize(f.core.CSI2CountType(f.Frame(), 0x2C, pitch));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
}

void RegisterAll() {
    for (const Csi2FrameSize& size : kCsi2FrameSizes) {
        for (const RoutineCase& routine : kRoutines) {
            const std::string suffix = std::string("/") + size.name;
            benchmark::RegisterBenchmark(("memcpy/" + std::string(routine.name) + suffix).c_str(),
                                         BM_Memcpy, routine, size, FrameBytes);
            const Csi2FrameFixture& f =
                Csi2FrameFixture::Get(routine.decoderType, size, routine.limitDepthTo8);
            if (ImageBytes(f) > FrameBytes(f)) {
                benchmark::RegisterBenchmark(
                    ("memcpy_output/" + std::string(routine.name) + suffix).c_str(), BM_Memcpy,
                    routine, size, ImageBytes);
            }
            benchmark::RegisterBenchmark((std::string(routine.name) + suffix).c_str(), BM_Routine,
                                         routine, size, true);
            benchmark::RegisterBenchmark((std::string(routine.name) + "/scalar" + suffix).c_str(),
                                         BM_Routine, routine, size, false);
        }
        for (const PipelineCase& pipeline : kPipelines) {
            const std::string name = std::string(pipeline.routine) + "/";
            benchmark::RegisterBenchmark(("memcpy/all_threads/" + name + size.name).c_str(),
                                         BM_MemcpyAllThreads, pipeline.decoderType, size,
                                         FrameBytes)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("memcpy_output/all_threads/" + name + size.name).c_str(),
                                         BM_MemcpyAllThreads, pipeline.decoderType, size,
                                         ImageBytes)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("halide_cpu/one_thread/" + name + size.name).c_str(),
                                         BM_Pipeline, pipeline, size, true);
            benchmark::RegisterBenchmark(("halide_cpu/all_threads/" + name + size.name).c_str(),
                                         BM_Pipeline, pipeline, size, false)
                ->UseRealTime();
            if (pipeline.baseline != nullptr) {
                for (const bool oneThread : {true, false}) {
                    const std::string threads = oneThread ? "one_thread/" : "all_threads/";
                    benchmark::RegisterBenchmark(("paired/" + threads + name + size.name).c_str(),
                                                 BM_PipelinePair, pipeline, size, oneThread)
                        ->UseRealTime();
                }
            }
        }
        benchmark::RegisterBenchmark((std::string("CSI2CountType/RAW12/") + size.name).c_str(),
                                     BM_CountType, size);
    }
}

} // namespace

int main(int argc, char** argv) {
    DenyHalideFeatureFromEnvironment();
    return RunBenchmarks(argc, argv, RegisterAll);
}
