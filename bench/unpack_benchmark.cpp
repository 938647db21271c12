// Times every hand-written unpack routine (vector and scalar kernels) on 1080p and 4K frames
// beside memcpy of the same input bytes, and the line count of a detection frame; all report
// the frame's bytes per second.
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

#include "csi2_frame_fixture.h"
#include "csi2_unpack_rows.h"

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
        const bool done = (f.core.*run)(f.frame.data(), f.Output());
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

// Line counting of a RAW12 detection frame; it refills the fixture's line table unchanged.
void BM_CountType(benchmark::State& state, Csi2FrameSize size) {
    Csi2FrameFixture& f = Csi2FrameFixture::Get(0x2C, size, false);
    for (auto _ : state) {
        uint16_t pitch = 0;
        benchmark::DoNotOptimize(f.core.CSI2CountType(f.frame.data(), 0x2C, pitch));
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
