// A stand-in for the owner module of inputs and outputs: what the I/O path asks of it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

class DURVInput;
class DURVModule;

// The DURVModule* that inputs and outputs hold points at one of these in tests; the owner
// operations of durv_io_owner.h (and OwnerState) are defined over it in durv_test_module.cpp.
// Tests set the fields and the sequential cycle.
struct ModuleDouble {
    explicit ModuleDouble(std::string moduleName, bool isThreaded = true)
        : name(std::move(moduleName)), threaded(isThreaded) {}

    DURVModule* AsModule() { return reinterpret_cast<DURVModule*>(this); }
    static ModuleDouble& Of(DURVModule& module) { return reinterpret_cast<ModuleDouble&>(module); }

    std::string name;
    bool threaded;
    std::atomic<int> state{0};
    // Called by OwnerSequentialCore; may change state or throw.
    std::function<void(DURVInput&)> sequentialCore;
    std::atomic<int> sequentialCycles{0};
};
