// A process that ends while threads of its own test types against a model's static filter with
// name and unit patterns: the filter's destruction at exit must not free a compiled pattern
// under a match. Exits with 0 once every thread has matched; a sanitizer's report or a crash
// shows in its status and on stderr.
#include <atomic>
#include <pthread.h>
#include <sched.h>

#include "durv_type_filter.h"

namespace {

constexpr int kThreads = 3;
std::atomic<int> matching{0};

// As a model defines its input's filter: a static object, destroyed at exit.
DURVTypeFilterBase imageFilter(0, 0, 0x20, "^camera_[0-9]+$", "^(px|pixel)$");

// Tests types against the filter for as long as the process lives.
void* MatchForEver(void*) {
    DURVTypeInfo type(0x20);
    type.SetName("camera_7");
    type.SetUnit("px");
    bool counted = false;
    for (;;) {
        DURV::TypeFilter(type, imageFilter);
        if (!counted) {
            counted = true;
            ++matching;
        }
    }
    return nullptr;
}

} // namespace

int main() {
    for (int i = 0; i < kThreads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, MatchForEver, nullptr) != 0)
            return 2;
        pthread_detach(thread);
    }
    while (matching.load() < kThreads)
        sched_yield();
    return 0;
}
