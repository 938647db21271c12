// Seeds the kernel's yield points for a stress test (in builds that have them) and prints the
// seed, so that a failing run names it; DURV_YIELD_SEED=<seed> replays one. The points are
// switched off again at the end of the scope.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "durv_yield_point.h"

class ScopedYieldSeed {
public:
    ScopedYieldSeed() {
#ifdef DURV_YIELD_POINTS
        uint64_t seed = 0;
        if (char const* given = std::getenv("DURV_YIELD_SEED"))
            seed = std::strtoull(given, nullptr, 0);
        while (seed == 0)
            seed = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
        DURVPrivate::SeedYieldPoints(seed);
        std::string const text = "yield points seeded with DURV_YIELD_SEED=" + std::to_string(seed);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        ::testing::Test::RecordProperty("yield_seed", std::to_string(seed));
#endif
    }
    ~ScopedYieldSeed() {
#ifdef DURV_YIELD_POINTS
        DURVPrivate::SeedYieldPoints(0);
#endif
    }
    ScopedYieldSeed(ScopedYieldSeed const&) = delete;
    ScopedYieldSeed& operator=(ScopedYieldSeed const&) = delete;
};
