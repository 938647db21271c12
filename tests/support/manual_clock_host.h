// A stand-in host installed as the SDK's kernel, whose accurate time moves only when a test says.
#pragma once

#include <chrono>
#include <future>

#include "host_kernel.h"

// Bound of every wait in the concurrency tests: generous, for slow and busy machines.
constexpr std::chrono::seconds GenerousWait{30};
constexpr long GenerousWaitMicroseconds = 30000000;

// Installed for the lifetime of the object; reports are kept, not echoed.
struct ManualClockHost {
    ManualClockHost() : kernel(HostClock::Mode::Manual) {
        kernel.SetEcho(false);
        kernel.Install();
    }

    HostClock& Clock() { return kernel.Clock(); }
    HostEventService& Events() { return kernel.Events(); }
    // True once `count` calls of the event service's Wait have blocked.
    bool AwaitBlockedWaits(long count) {
        return kernel.Events().AwaitBlockedWaits(count, GenerousWaitMicroseconds);
    }

    HostKernel kernel;
};

// Runs `body` on a thread of its own.
template <typename Body> auto RunAsync(Body body) {
    return std::async(std::launch::async, std::move(body));
}

template <typename T> bool Finishes(std::future<T>& result) {
    return result.wait_for(GenerousWait) == std::future_status::ready;
}

template <typename T> bool StillRunning(std::future<T>& result) {
    return result.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}
