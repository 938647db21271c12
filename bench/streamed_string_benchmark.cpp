// Builds report texts with a streamed string: one long string inserted at once, the same text
// as a C string, and a text made of many short string insertions, for growing lengths (the
// fitted complexity is printed as well: all three grow in proportion to the text).
#include <benchmark/benchmark.h>
#include <string>

#include "durv_streamed_string.h"

namespace {

void BM_InsertOneString(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    const DURVStackedString<40> stacked(text.c_str());
    for (auto _ : state) {
        DURVStreamedString s;
        s << stacked;
        benchmark::DoNotOptimize(s.data);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_InsertOneCString(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    for (auto _ : state) {
        DURVStreamedString s;
        s << text.c_str();
        benchmark::DoNotOptimize(s.data);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Pieces of 50 characters, as the lines of a long report.
void BM_InsertManyStrings(benchmark::State& state) {
    const DURVStackedString<40> piece(std::string(50, 'p').c_str());
    const int64_t pieces = state.range(0) / 50;
    for (auto _ : state) {
        DURVStreamedString s;
        for (int64_t i = 0; i < pieces; ++i)
            s << piece;
        benchmark::DoNotOptimize(s.data);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * pieces * 50);
}

BENCHMARK(BM_InsertOneString)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_InsertOneCString)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_InsertManyStrings)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
