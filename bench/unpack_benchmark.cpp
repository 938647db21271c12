// Times every hand-written unpack routine (vector and scalar kernels) and the CPU Halide
// pipelines (one thread and all threads) on 1080p and 4K frames beside memcpy of the same input
// bytes (one thread and all threads), and the line count of a detection frame; all report the
// frame's bytes per second.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

#include <HalideRuntime.h>

#include "csi2_frame_fixture.h"
#include "csi2_unpack_rows.h"
#include "csi2decoder_raw12_cpu.h"
#include "csi2decoder_yuv422_8_cpu.h"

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

// memcpy of the frame the routine of decoderType reads, into a buffer of the same size.
void BM_Memcpy(benchmark::State& state, uint8_t decoderType, Csi2FrameSize size) {
    const Csi2FrameFixture& f = Csi2FrameFixture::Get(decoderType, size, false);
    std::vector<uint8_t> copy(f.frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.frame.data(), f.frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
}

// A CPU pipeline and the routine whose frames and results it shares.
struct PipelineCase {
    const char* routine;
    uint8_t decoderType;
    int (*pipeline)(halide_buffer_t* input, halide_buffer_t* output);
    int inGroup;  // packed bytes per pixel pair
    int outGroup; // output bytes per pixel pair
};

const PipelineCase kPipelines[] = {
    {"YUV422_1E_8bit", 0x1E, csi2decoder_yuv422_8_cpu, 4, 6},
    {"RAW12_16bit", 0x2C, csi2decoder_raw12_cpu, 3, 4},
};

// Runs a parallel loop's tasks one after another on the calling thread. halide_set_num_threads
// cannot take back workers the pool has once started, so one-thread runs replace the loop.
int SerialParFor(void* userContext, halide_task_t task, int min, int size, uint8_t* closure) {
    for (int i = min; i < min + size; ++i) {
        if (const int result = task(userContext, i, closure); result != 0) {
            return result;
        }
    }
    return 0;
}

// The pipeline on the fixture's frame, with views laid out as the decoder lays them out; on one
// thread, or on all threads of the Halide run time's pool.
void BM_Pipeline(benchmark::State& state, PipelineCase pipeline, Csi2FrameSize size,
                 bool oneThread) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(pipeline.decoderType, size, false);
    if (!f.ok || f.core.lines.empty() || f.core.FirstLineOffGrid() != f.core.lines.size()) {
        state.SkipWithError("frame not detected or its lines not evenly spaced");
        return;
    }
    const int pairs = f.core.imageWidth / 2;
    halide_dimension_t inDims[3] = {{0, pipeline.inGroup, 1},
                                    {0, pairs, pipeline.inGroup},
                                    {0, f.core.imageHeight, f.core.linePitch}};
    halide_dimension_t outDims[3] = {{0, pipeline.outGroup, 1},
                                     {0, pairs, pipeline.outGroup},
                                     {0, f.core.imageHeight, f.model.widthStep}};
    halide_buffer_t in{};
    in.host = f.frame.data() + f.core.lines[0].offset + sizeof(CSI2HEADER_t);
    in.type = halide_type_t(halide_type_uint, 8);
    in.dimensions = 3;
    in.dim = inDims;
    halide_buffer_t out = in;
    out.host = f.Image().pixels;
    out.dim = outDims;
    const halide_do_par_for_t previous =
        halide_set_custom_do_par_for(oneThread ? SerialParFor : halide_default_do_par_for);
    for (auto _ : state) {
        if (pipeline.pipeline(&in, &out) != 0) {
            state.SkipWithError("pipeline refused the frame");
            break;
        }
        benchmark::ClobberMemory();
    }
    halide_set_custom_do_par_for(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
}

// memcpy of the frame in 64 slices spread over the Halide run time's pool (all threads).
void BM_MemcpyAllThreads(benchmark::State& state, uint8_t decoderType, Csi2FrameSize size) {
    const Csi2FrameFixture& f = Csi2FrameFixture::Get(decoderType, size, false);
    std::vector<uint8_t> copy(f.frame.size());
    struct Copy {
        const uint8_t* from;
        uint8_t* to;
        size_t bytes;
        size_t slice;
    } job{f.frame.data(), copy.data(), copy.size(), (copy.size() + 63) / 64};
    const halide_task_t slice = [](void*, int i, uint8_t* closure) {
        const Copy& c = *reinterpret_cast<const Copy*>(closure);
        const size_t begin = std::min(c.bytes, size_t(i) * c.slice);
        std::memcpy(c.to + begin, c.from + begin, std::min(c.bytes - begin, c.slice));
        return 0;
    };
    for (auto _ : state) {
        halide_do_par_for(nullptr, slice, 0, 64, reinterpret_cast<uint8_t*>(&job));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.frame.size()));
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
                                         BM_Memcpy, routine.decoderType, size);
            benchmark::RegisterBenchmark((std::string(routine.name) + suffix).c_str(), BM_Routine,
                                         routine, size, true);
            benchmark::RegisterBenchmark((std::string(routine.name) + "/scalar" + suffix).c_str(),
                                         BM_Routine, routine, size, false);
        }
        for (const PipelineCase& pipeline : kPipelines) {
            const std::string name = std::string(pipeline.routine) + "/";
            benchmark::RegisterBenchmark(("memcpy/all_threads/" + name + size.name).c_str(),
                                         BM_MemcpyAllThreads, pipeline.decoderType, size)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("halide_cpu/one_thread/" + name + size.name).c_str(),
                                         BM_Pipeline, pipeline, size, true);
            benchmark::RegisterBenchmark(("halide_cpu/all_threads/" + name + size.name).c_str(),
                                         BM_Pipeline, pipeline, size, false)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark((std::string("CSI2CountType/RAW12/") + size.name).c_str(),
                                     BM_CountType, size);
    }
}

} // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
