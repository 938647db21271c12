// One-thread and all-thread runs of the Halide pipelines in a benchmark.
#pragma once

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

// Puts the one-thread loop, or the run time's pool (all threads), in place for the process
// while it lives. Not thread-safe: create it where no pipeline runs.
class HalideThreads {
public:
    explicit HalideThreads(bool oneThread)
        : previous_(
              halide_set_custom_do_par_for(oneThread ? SerialParFor : halide_default_do_par_for)) {}
    ~HalideThreads() { halide_set_custom_do_par_for(previous_); }
    HalideThreads(const HalideThreads&) = delete;
    HalideThreads& operator=(const HalideThreads&) = delete;

private:
    halide_do_par_for_t previous_;
};
