// The generous bounds every wait in the tests uses, and a poll under them.
#pragma once

#include <chrono>

#include "durv_thread.h"

// Bound of every wait in the tests: generous, for slow and busy machines; only reached when
// something is broken.
constexpr std::chrono::seconds GenerousWait{30};
constexpr long GenerousWaitMicroseconds = 30000000;

// Polls (10 ms steps) until the predicate holds or the generous bound passes; true once it holds.
template <typename Predicate> bool Eventually(Predicate predicate) {
    auto const end = std::chrono::steady_clock::now() + GenerousWait;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        DURV::Wait4AWhile();
    }
    return true;
}
