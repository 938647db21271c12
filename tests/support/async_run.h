// Test bodies run on threads of their own, and the generous bounds every wait for them uses.
#pragma once

#include <chrono>
#include <future>
#include <utility>

// Bound of every wait in the concurrency tests: generous, for slow and busy machines.
constexpr std::chrono::seconds GenerousWait{30};
constexpr long GenerousWaitMicroseconds = 30000000;

// Runs `body` on a thread of its own.
template <typename Body> auto RunAsync(Body body) {
    return std::async(std::launch::async, std::move(body));
}

// Whether the body behind `result` ends within GenerousWait.
template <typename T> bool Finishes(std::future<T>& result) {
    return result.wait_for(GenerousWait) == std::future_status::ready;
}

// Whether the body behind `result` has not ended yet; does not wait.
template <typename T> bool StillRunning(std::future<T>& result) {
    return result.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}
