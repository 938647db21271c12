// A real module for the I/O path's tests, threaded or sequential, with a scripted sequential cycle.
#pragma once

#include <atomic>
#include <functional>

#include "durv_input.h"
#include "durv_module.h"

// Owns nothing the test does not add; its state flags start clear (not started) so that a test
// sees exactly the bits it sets. Tests set the state, `threaded` and the sequential cycle.
class TestModule : public DURVModule {
public:
    explicit TestModule(char const* moduleName, bool isThreaded = true)
        : DURVModule(moduleName, false, false) {
        SetState(0);
        threaded = isThreaded;
    }

    // Counts the cycle, then runs sequentialCore when set; throws what it throws.
    void SequentialCore(DURVInput* input) override {
        ++sequentialCycles;
        if (sequentialCore)
            sequentialCore(*input);
    }

    // Called by SequentialCore; may change state or throw.
    std::function<void(DURVInput&)> sequentialCore;
    std::atomic<int> sequentialCycles{0};
};
