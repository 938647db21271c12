// A process that ends while threads of its own are inside Dynamic passes: the gate that keeps
// passes out of shutdowns must outlast the static destructors. Exits with 0 once every thread has
// passed; a sanitizer's report or a crash shows in its status and on stderr.
#include <atomic>
#include <pthread.h>
#include <sched.h>

#include "durv_component_shutdown_gate.h"

namespace {

constexpr int kThreads = 3;
std::atomic<int> passing{0};

// The gate knows a component by its address only: each thread passes for a component of its own.
alignas(64) unsigned char components[kThreads][64];

// Enters and leaves passes for as long as the process lives, staying inside each for a while.
void* PassForEver(void* component) {
    auto const& self = *static_cast<DURVComponent const*>(component);
    bool counted = false;
    for (;;) {
        DURVPrivate::DynamicPassEntry const entry(self);
        if (!counted) {
            counted = true;
            ++passing;
        }
        sched_yield();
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
