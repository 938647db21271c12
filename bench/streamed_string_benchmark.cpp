// Builds report texts with a streamed string: one long string inserted at once, the same text
// as a C string, and texts made of many short insertions of each kind (strings, C strings,
// numbers), for growing lengths (the fitted complexity is printed as well: every one grows in
// proportion to the text).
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

// Many insertions, as the lines of a long report: 50-character strings, the same pieces as C
// strings, and numbers (10 characters each).
enum class Piece { String, CString, Number };

void BM_InsertMany(benchmark::State& state, Piece kind) {
    const std::string text(50, 'p');
    const DURVStackedString<40> stacked(text.c_str());
    const int64_t pieceLength = kind == Piece::Number ? 10 : 50;
    const int64_t pieces = state.range(0) / pieceLength;
    for (auto _ : state) {
        DURVStreamedString s;
        for (int64_t i = 0; i < pieces; ++i) {
            switch (kind) {
            case Piece::String:
                s << stacked;
                break;
            case Piece::CString:
                s << text.c_str();
                break;
            case Piece::Number:
                s << 1234567890L;
                break;
            }
        }
        benchmark::DoNotOptimize(s.data);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * pieces * pieceLength);
}

BENCHMARK(BM_InsertOneString)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_InsertOneCString)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_InsertMany, Strings, Piece::String)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_InsertMany, CStrings, Piece::CString)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_InsertMany, Numbers, Piece::Number)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
