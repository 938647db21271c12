// Test bodies run on threads of their own, and waits for them under the generous bound.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <utility>

#include "generous_wait.h"

// Runs `body` on a thread of its own.
template <typename Body> auto RunAsync(Body body) {
    return std::async(std::launch::async, std::move(body));
}

// Whether the body behind `result` ends within GenerousWait.
template <typename T> bool Finishes(std::future<T>& result) {
    return result.wait_for(GenerousWait) == std::future_status::ready;
}

// Whether the body behind `result` ends, waiting GenerousWait at a time for as long as `progress`
// moves in between: a long body that a loaded machine slows down passes, one that stops moving
// (a deadlock) fails within GenerousWait of its last step.
template <typename T>
bool FinishesWhileAdvancing(std::future<T>& result, std::atomic<int> const& progress) {
    for (int seen = progress.load();;) {
        if (Finishes(result))
            return true;
        int const now = progress.load();
        if (now == seen)
            return false;
        seen = now;
    }
}

// Whether the body behind `result` has not ended yet; does not wait.
template <typename T> bool StillRunning(std::future<T>& result) {
    return result.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Whether `body`, run on a thread of its own while another thread holds `lock`, ends within
// GenerousWait: a body that waits for the lock does not. The lock is given back either way, so
// such a body ends afterwards.
template <typename Lock, typename Body> bool EndsWhileHeldElsewhere(Lock& lock, Body body) {
    std::promise<void> held;
    std::promise<void> letGo;
    auto holder = RunAsync([&] {
        lock.Lock();
        held.set_value();
        letGo.get_future().wait();
        lock.Release();
    });
    held.get_future().wait();
    auto result = RunAsync(std::move(body));
    bool const ended = Finishes(result);
    letGo.set_value();
    holder.get();
    result.get();
    return ended;
}
