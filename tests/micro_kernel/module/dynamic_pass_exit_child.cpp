// A process that ends while threads of its own defer Dynamic passes past shutdowns and take them
// back: the table of the deferred passes must outlast the static destructors.
#include <sched.h>

#include "durv_component_shutdown_gate.h"
#include "work_until_exit.h"

namespace {

constexpr int kThreads = 3;
// The table knows a component by its address only: each thread passes for a component of its own.
alignas(64) unsigned char components[kThreads][64];

// Defers a pass and takes it back, keeping it for a while.
void DeferAndTake(int thread) {
    auto const& self = *reinterpret_cast<DURVComponent const*>(components[thread]);
    DURVPrivate::DeferPastShutdown(self);
    sched_yield();
    DURVPrivate::TakeDeferredPass(self);
}

} // namespace

int main() {
    return durv_test::WorkUntilExit(kThreads, DeferAndTake);
}
