// The components in shutdown and their passes, under one lock of their own that is held only to
// read or change this table (a leaf: nothing is taken under it).
#include "durv_component_shutdown_gate.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_ranked_mutex.h"
#include "durv_yield_point.h"

namespace {

struct Gate {
    int passes = 0; // admitted passes not over yet
    bool shuttingDown = false;
    bool deferred = false; // a pass was asked for during the shutdown
};

// The gates of every component and their lock. Never destroyed: an engine thread may be inside a
// pass while the process ends, after the static destructors ran. Entries exist only while a pass
// runs or a shutdown lasts: an idle component has none, so an unloaded package leaves nothing of
// the table on the heap.
struct GateTable {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the shutdown gates' table lock"};
    std::condition_variable passEnded;
    std::map<DURVComponent const*, Gate> gates;
};

GateTable& Table() {
    static DURVLasting<GateTable> table;
    return *table;
}

void ForgetIfIdle(GateTable& table, DURVComponent const* component) {
    auto found = table.gates.find(component);
    if (found != table.gates.end() && found->second.passes == 0 && !found->second.shuttingDown)
        table.gates.erase(found);
}

} // namespace

DURVPrivate::DynamicPassEntry::DynamicPassEntry(DURVComponent const& component)
    : component_(component) {
    DURV_YIELD_POINT();
    GateTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    Gate& gate = table.gates[&component_];
    admitted_ = !gate.shuttingDown;
    if (admitted_)
        ++gate.passes;
    else
        gate.deferred = true;
}

DURVPrivate::DynamicPassEntry::~DynamicPassEntry() {
    if (!admitted_)
        return;
    GateTable& table = Table();
    {
        std::lock_guard<DURVRankedMutex> lock(table.mutex);
        --table.gates[&component_].passes;
        ForgetIfIdle(table, &component_);
    }
    table.passEnded.notify_all();
}

DURVPrivate::ShutdownScope::ShutdownScope(DURVComponent const& component) : component_(component) {
    GateTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    table.gates[&component_].shuttingDown = true;
}

DURVPrivate::ShutdownScope::~ShutdownScope() {
    if (finished_)
        return;
    std::lock_guard<DURVRankedMutex> lock(Table().mutex);
    End();
}

void DURVPrivate::ShutdownScope::AwaitPasses() {
    DURV_YIELD_POINT();
    GateTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    table.mutex.Wait(table.passEnded, [&] { return table.gates[&component_].passes == 0; });
}

bool DURVPrivate::ShutdownScope::TakeDeferred() {
    DURV_YIELD_POINT();
    std::lock_guard<DURVRankedMutex> lock(Table().mutex);
    Gate& gate = Table().gates[&component_];
    if (gate.deferred) {
        gate.deferred = false;
        return true;
    }
    End();
    return false;
}

void DURVPrivate::ShutdownScope::End() {
    finished_ = true;
    GateTable& table = Table();
    table.gates[&component_].shuttingDown = false;
    ForgetIfIdle(table, &component_);
}
