// Seeds a stress test: the kernel's yield points (in builds that have them) and the test's own
// choices (Seed), and prints the seed, so that a failing run names it; DURV_YIELD_SEED=<seed>
// replays one. The points are switched off again at the end of the scope.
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
        if (char const* given = std::getenv("DURV_YIELD_SEED"))
            seed_ = std::strtoull(given, nullptr, 0);
        while (seed_ == 0)
            seed_ = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
#ifdef DURV_YIELD_POINTS
        DURVPrivate::SeedYieldPoints(seed_);
        std::string const text =
            "yield points seeded with DURV_YIELD_SEED=" + std::to_string(seed_);
#else
        std::string const text = "seeded with DURV_YIELD_SEED=" + std::to_string(seed_);
#endif
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        ::testing::Test::RecordProperty("yield_seed", std::to_string(seed_));
    }
    ~ScopedYieldSeed() {
#ifdef DURV_YIELD_POINTS
        DURVPrivate::SeedYieldPoints(0);
#endif
    }
    ScopedYieldSeed(ScopedYieldSeed const&) = delete;
    ScopedYieldSeed& operator=(ScopedYieldSeed const&) = delete;

    // The seed of the run, never 0.
    uint64_t Seed() const {
        return seed_;
    }

private:
    uint64_t seed_ = 0;
};
