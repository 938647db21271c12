// The passes deferred to the end of a component's shutdown, under one lock of their own that is
// held only to read or change the table (a leaf: nothing is taken under it).
#include "durv_component_shutdown_gate.h"

#include <mutex>
#include <set>

#include "durv_component.h"
#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_ranked_mutex.h"
#include "durv_yield_point.h"

namespace {

// The components with a deferred pass, and their lock. Never destroyed: an engine thread may
// defer a pass while the process ends, after the static destructors ran. An entry exists only
// while its pass waits for the end of a shutdown, so an unloaded package leaves nothing of the
// table on the heap.
struct DeferredTable {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the shutdown gates' table lock"};
    std::set<DURVComponent const*> deferred;
};

DeferredTable& Table() {
    static DURVLasting<DeferredTable> table;
    return *table;
}

} // namespace

bool DURVPrivate::ShutdownKeepsPassesOut(DURVComponent const& component) {
    return component.IsDying() && !component.IsStarted();
}

void DURVPrivate::DeferPastShutdown(DURVComponent const& component) {
    DURV_YIELD_POINT();
    DeferredTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    table.deferred.insert(&component);
}

bool DURVPrivate::TakeDeferredPass(DURVComponent const& component) {
    DURV_YIELD_POINT();
    DeferredTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    return table.deferred.erase(&component) != 0;
}
