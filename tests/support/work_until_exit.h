// The body of a child process that ends while threads of its own still work, for the tests that
// nothing a piece of code uses goes with the static destructors under it.
#pragma once

#include <atomic>
#include <pthread.h>
#include <sched.h>

namespace durv_test {

// Starts `threads` (at most 8) detached threads, thread i calling step(i) over and over for as
// long as the process lives, and returns 0 once each has made one step: main returns it, so the
// process ends, and runs its exit handlers, under the working threads. Returns 2 when a thread
// cannot start. A sanitizer's report or a crash shows in the child's status and on stderr.
inline int WorkUntilExit(int threads, void (*step)(int thread)) {
    struct Worker {
        void (*step)(int);
        int index;
        std::atomic<int>* started;
    };
    // Plain static storage: nothing here is destroyed at exit.
    static std::atomic<int> started{0};
    static Worker workers[8];
    if (threads > 8)
        return 2;
    auto const work = [](void* argument) -> void* {
        Worker const& worker = *static_cast<Worker const*>(argument);
        for (bool counted = false;;) {
            worker.step(worker.index);
            if (!counted) {
                counted = true;
                ++*worker.started;
            }
            sched_yield();
        }
        return nullptr;
    };
    for (int i = 0; i < threads; ++i) {
        workers[i] = {step, i, &started};
        pthread_t thread;
        if (pthread_create(&thread, nullptr, work, &workers[i]) != 0)
            return 2;
        pthread_detach(thread);
    }
    while (started.load() < threads)
        sched_yield();
    return 0;
}

} // namespace durv_test
