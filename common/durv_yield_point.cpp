// Seeded yield points (test builds only): a per-thread xorshift sequence decides at each point
// whether the thread goes on, yields its processor or sleeps a few microseconds.
#include "durv_yield_point.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<uint64_t> seed{0};
// Tells threads apart within one seed; bumped at each seeding so that every thread restarts.
std::atomic<uint64_t> generation{0};
std::atomic<uint64_t> threadsSeen{0};

struct ThreadSequence {
    uint64_t generation = ~uint64_t{0};
    uint64_t state = 0;
};

thread_local ThreadSequence sequence;

uint64_t Next(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

} // namespace

void DURVPrivate::SeedYieldPoints(uint64_t newSeed) {
    threadsSeen = 0;
    seed = newSeed;
    ++generation;
}

uint64_t DURVPrivate::YieldPointSeed() {
    return seed.load();
}

void DURVPrivate::YieldPoint() {
    uint64_t const current = seed.load(std::memory_order_relaxed);
    if (current == 0)
        return;
    uint64_t const now = generation.load(std::memory_order_relaxed);
    if (sequence.generation != now) {
        sequence.generation = now;
        // Never zero: xorshift stays at zero for good.
        sequence.state = (current ^ (++threadsSeen * 0x9E3779B97F4A7C15ULL)) | 1;
    }
    uint64_t const draw = Next(sequence.state) % 16;
    if (draw < 3)
        std::this_thread::yield();
    else if (draw == 3)
        std::this_thread::sleep_for(std::chrono::microseconds(Next(sequence.state) % 50));
}
