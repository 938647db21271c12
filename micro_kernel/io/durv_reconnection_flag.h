// The reconnection flag of an input: who holds the input's reconnection hand-shake.
#pragma once

#include <atomic>
#include <cstdint>

// Who holds an input's reconnection hand-shake, kept in the one byte of the input record that the
// engine shares (`reconnecting`): nobody (0), the engine, re-attaching the input (1), or a
// component's shutdown walk, pulling the reader out of its read (2). A reader asks only whether
// the flag is raised; whoever claimed the flag releases it. The hand-shake as a whole, with its
// locks: durv_lock_order.h. Thread-safe; no transition waits.
class DURVReconnectionFlag {
public:
    // The byte's values.
    enum Holder : uint8_t { Nobody = 0, Engine = 1, ShutdownWalk = 2 };

    DURVReconnectionFlag() = default;
    DURVReconnectionFlag(DURVReconnectionFlag const&) = delete;
    DURVReconnectionFlag& operator=(DURVReconnectionFlag const&) = delete;

    // Whether someone holds the hand-shake: the reader then lets go of the input and waits.
    bool IsRaised() const { return holder_.load() != Nobody; }
    // Whether the shutdown walk holds it.
    bool HeldByWalk() const { return holder_.load() == ShutdownWalk; }

    // Claimed by the engine for a reconnection, also over a walk's claim: the engine does not
    // wait for walks, and the walk leaves a flag it lost alone.
    void ClaimForEngine() {
        uint8_t holder = holder_.load();
        while (!holder_.compare_exchange_weak(holder, Engine)) {
        }
    }
    // Released by the engine; nothing when the engine does not hold the flag.
    void ReleaseByEngine() {
        uint8_t expected = Engine;
        holder_.compare_exchange_strong(expected, Nobody);
    }
    // Claimed by a shutdown walk, only while nobody holds the flag; false otherwise.
    bool ClaimForWalk() {
        uint8_t expected = Nobody;
        return holder_.compare_exchange_strong(expected, ShutdownWalk);
    }
    // Released by the walk that claimed it; false when the engine has taken it over since.
    bool ReleaseByWalk() {
        uint8_t expected = ShutdownWalk;
        return holder_.compare_exchange_strong(expected, Nobody);
    }

private:
    std::atomic<uint8_t> holder_{Nobody};
};

static_assert(sizeof(DURVReconnectionFlag) == 1 && alignof(DURVReconnectionFlag) == 1,
              "the flag keeps the width and alignment of the engine's byte");
