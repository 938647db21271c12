// One-thread and all-thread runs of the Halide pipelines in a benchmark.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <HalideRuntime.h>

// Runs a parallel loop's tasks one after another on the calling thread. halide_set_num_threads
// cannot take back workers the pool has once started, so one-thread runs replace the loop.
inline int SerialParFor(void* userContext, halide_task_t task, int min, int size,
                        uint8_t* closure) {
    for (int i = min; i < min + size; ++i) {
        if (const int result = task(userContext, i, closure); result != 0) {
            return result;
        }
    }
    return 0;
}

// Nanoseconds spent in the parallel loops of the pipelines under a HalideThreads so far: a
// pipeline's own work, apart from the checks on entry.
inline std::atomic<int64_t>& ParallelLoopNanoseconds() {
    static std::atomic<int64_t> nanoseconds{0};
    return nanoseconds;
}

// The parallel loop run, timed into ParallelLoopNanoseconds.
template <halide_do_par_for_t run>
int TimedParFor(void* userContext, halide_task_t task, int min, int size, uint8_t* closure) {
    const auto start = std::chrono::steady_clock::now();
    const int result = run(userContext, task, min, size, closure);
    ParallelLoopNanoseconds() += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
    return result;
}

// Puts the one-thread loop, or the run time's pool (all threads), each timed, in place for the
// process while it lives. Not thread-safe: create it where no pipeline runs.
class HalideThreads {
public:
    explicit HalideThreads(bool oneThread)
        : previous_(halide_set_custom_do_par_for(
              oneThread ? TimedParFor<SerialParFor> : TimedParFor<halide_default_do_par_for>)) {}
    ~HalideThreads() { halide_set_custom_do_par_for(previous_); }
    HalideThreads(const HalideThreads&) = delete;
    HalideThreads& operator=(const HalideThreads&) = delete;

private:
    halide_do_par_for_t previous_;
};
