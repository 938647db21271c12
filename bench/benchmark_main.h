// The main function of a benchmark program whose benchmarks are registered at run time.
#pragma once

#include <benchmark/benchmark.h>

// Calls registerAll, then runs the benchmarks the command line selects; 1 for an unknown
// argument.
inline int RunBenchmarks(int argc, char** argv, void (*registerAll)()) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
