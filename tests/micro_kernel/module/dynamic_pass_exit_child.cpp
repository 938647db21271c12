// A process that ends while threads of its own defer Dynamic passes past shutdowns and take them
// back: the table of the deferred passes must outlast the static destructors. Exits with 0 once
// every thread has passed; a sanitizer's report or a crash shows in its status and on stderr.
#include <atomic>
#include <pthread.h>
#include <sched.h>

#include "durv_component_shutdown_gate.h"

namespace {

constexpr int kThreads = 3;
std::atomic<int> passing{0};

// The table knows a component by its address only: each thread passes for a component of its own.
alignas(64) unsigned char components[kThreads][64];

// Defers passes and takes them back for as long as the process lives, keeping each for a while.
void* PassForEver(void* component) {
    auto const& self = *static_cast<DURVComponent const*>(component);
    bool counted = false;
    for (;;) {
        DURVPrivate::DeferPastShutdown(self);
        if (!counted) {
            counted = true;
            ++passing;
        }
        sched_yield();
        DURVPrivate::TakeDeferredPass(self);
    }
    return nullptr;
}

} // namespace

int main() {
    for (auto& component : components) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, PassForEver, component) != 0)
            return 2;
        pthread_detach(thread);
    }
    while (passing.load() < kThreads)
        sched_yield();
    return 0;
}
