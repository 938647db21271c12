// The stand-in engine's thread object, listed in a module's thread list while its thread runs.
#pragma once

#include <atomic>

#include "durv_engine_thread.h"

// One thread the host runs for a module or component. It keeps the last priority and processor
// the module handed it (the host applies neither to the system thread) and counts nothing.
// Thread-safe.
class HostThread : public DURVThread {
public:
    // -1 until the module hands a value.
    int Priority() const { return priority_.load(); }
    int Processor() const { return processor_.load(); }

    void SetProcessor(int processor) override { processor_.store(processor); }
    void SetPriority(int priority) override { priority_.store(priority); }

private:
    std::atomic<int> priority_{-1};
    std::atomic<int> processor_{-1};
};
