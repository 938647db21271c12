// The reconnection flag of an input.
#pragma once

#include <atomic>
#include <cstdint>

// The one byte of the input record that says that the input's reconnection hand-shake is under
// way: the engine raises it while it re-attaches the input, and a component's shutdown while it
// pulls the readers of its outputs out of their reads; each lowers it when done, without taking
// inputMutex. A reader only asks whether it is raised. The hand-shake as a whole, with its
// locks: durv_lock_order.h. Thread-safe.
class DURVReconnectionFlag {
public:
    DURVReconnectionFlag() = default;
    DURVReconnectionFlag(DURVReconnectionFlag const&) = delete;
    DURVReconnectionFlag& operator=(DURVReconnectionFlag const&) = delete;

    // Whether the hand-shake is under way: the reader then lets go of the input and waits.
    bool IsRaised() const { return raised_.load() != 0; }
    void Raise() { raised_.store(1); }
    void Lower() { raised_.store(0); }

private:
    std::atomic<uint8_t> raised_{0};
};

static_assert(sizeof(DURVReconnectionFlag) == 1 && alignof(DURVReconnectionFlag) == 1,
              "the flag keeps the width and alignment of the engine's byte");
