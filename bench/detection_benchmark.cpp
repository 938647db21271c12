// Times AUTO detection of a frame of zero-length packets whose data identifiers alternate, so
// that no run of repeats collapses, for a growing number of packets: the time grows in
// proportion to the packets (the fitted complexity is printed as well).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "csi2_decoder_core.h"
#include "csi2_frame_builder.h"

namespace {

std::vector<uint8_t> AlternatingPackets(int64_t packets) {
    Csi2FrameBuilder frame;
    frame.bytes.reserve(64 + static_cast<size_t>(packets) * 8);
    for (int64_t i = 0; i < packets; ++i) {
        frame.Packet(i % 2 == 0 ? CSI2_DT_RAW8 : CSI2_DT_RAW10, 0, {}, -1, 0);
    }
    return frame.SizeWord().bytes;
}

void BM_AutoDetection(benchmark::State& state) {
    const std::vector<uint8_t> frame = AlternatingPackets(state.range(0));
    DURVcsi2Core core;
    for (auto _ : state) {
        const DURVcsi2Detection detection = core.Detect(
            {frame.data(), static_cast<uint32_t>(frame.size())}, CSI2_DT_AUTO, CSI2_DT_AUTO, false);
        benchmark::DoNotOptimize(detection);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AutoDetection)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
