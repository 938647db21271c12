// Wall-clock measurement for the decoder's benchmark timers.
#pragma once

#include <chrono>

// Started at construction; AddTo adds the time since then to a timer held in seconds, in
// single precision as T = (elapsed ns + T x 1e9) / 1e9.
class DURVcsi2Stopwatch {
public:
    void AddTo(float& timer) const {
        auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start_)
                                 .count();
        timer = (static_cast<float>(elapsed) + timer * 1e9f) / 1e9f;
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
