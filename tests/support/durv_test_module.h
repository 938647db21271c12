// A stand-in for the module class: just what the I/O path asks of an element's owner module.
#pragma once

#include <atomic>
#include <functional>
#include <string>

class DURVInput;

// The I/O path reaches a module only through the DURVPrivate owner functions, which this file's
// source defines over these fields; tests set the fields and the sequential cycle. Until the
// module classes exist, a test program that links this is the whole module side.
class DURVModule {
public:
    explicit DURVModule(std::string moduleName, bool isThreaded = true)
        : name(std::move(moduleName)), threaded(isThreaded) {}

    std::string name;
    bool threaded;
    std::atomic<int> state{0};
    // Called by OwnerSequentialCore; may change state or throw.
    std::function<void(DURVInput&)> sequentialCore;
    std::atomic<int> sequentialCycles{0};
};
