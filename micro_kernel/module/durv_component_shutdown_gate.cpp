// The components in shutdown and their passes, under one lock of their own that is held only to
// read or change this table (a leaf: nothing is taken under it).
#include "durv_component_shutdown_gate.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "durv_yield_point.h"

namespace {

struct Gate {
    int passes = 0; // admitted passes not over yet
    bool shuttingDown = false;
    bool deferred = false; // a pass was asked for during the shutdown
};

std::mutex gateMutex;
std::condition_variable passEnded;
// Entries exist only while a pass runs or a shutdown lasts: an idle component has none.
std::map<DURVComponent const*, Gate> gates;

void ForgetIfIdle(DURVComponent const* component) {
    auto found = gates.find(component);
    if (found != gates.end() && found->second.passes == 0 && !found->second.shuttingDown)
        gates.erase(found);
}

} // namespace

DURVPrivate::DynamicPassEntry::DynamicPassEntry(DURVComponent const& component)
    : component_(component) {
    DURV_YIELD_POINT();
    std::lock_guard<std::mutex> lock(gateMutex);
    Gate& gate = gates[&component_];
    admitted_ = !gate.shuttingDown;
    if (admitted_)
        ++gate.passes;
    else
        gate.deferred = true;
}

DURVPrivate::DynamicPassEntry::~DynamicPassEntry() {
    if (!admitted_)
        return;
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        --gates[&component_].passes;
        ForgetIfIdle(&component_);
    }
    passEnded.notify_all();
}

DURVPrivate::ShutdownScope::ShutdownScope(DURVComponent const& component) : component_(component) {
    std::lock_guard<std::mutex> lock(gateMutex);
    gates[&component_].shuttingDown = true;
}

DURVPrivate::ShutdownScope::~ShutdownScope() {
    if (finished_)
        return;
    std::lock_guard<std::mutex> lock(gateMutex);
    End();
}

void DURVPrivate::ShutdownScope::AwaitPasses() {
    DURV_YIELD_POINT();
    std::unique_lock<std::mutex> lock(gateMutex);
    passEnded.wait(lock, [this] { return gates[&component_].passes == 0; });
}

bool DURVPrivate::ShutdownScope::TakeDeferred() {
    DURV_YIELD_POINT();
    std::lock_guard<std::mutex> lock(gateMutex);
    Gate& gate = gates[&component_];
    if (gate.deferred) {
        gate.deferred = false;
        return true;
    }
    End();
    return false;
}

void DURVPrivate::ShutdownScope::End() {
    finished_ = true;
    gates[&component_].shuttingDown = false;
    ForgetIfIdle(&component_);
}
