// The places of component code that the calling thread is in, and the calls they refuse.
#include "durv_locked_places.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_mutex.h"
#include "durv_ranked_mutex.h"
#include "durv_report.h"
#include "durv_string.h"
#include "durv_wait_results.h"

namespace {

using DURVPrivate::LockedCall;
using DURVPrivate::LockedPlace;

constexpr int PlaceCount = 6;
constexpr int RefusalLevel = 1;

struct Place {
    char const* name;
    bool refusesSymbols;
    bool refusesDiagram;
    // The calls that the place allows while it is the innermost one, whatever the places and
    // life locks around it refuse.
    bool liftsSymbols;
    bool liftsDiagram;
};

// By LockedPlace, innermost first when several refuse: the most specific place names the
// refusal.
constexpr Place Places[PlaceCount] = {
    {"a property callback", true, true, false, false},
    {"a sequential start", false, true, false, false},
    {"a sequential Core", true, true, false, false},
    {"a sequential death", true, true, false, false},
    {"a Dynamic pass", false, false, true, false},
    {"a Dynamic pass's removals", false, false, true, true},
};

// How deep the calling thread is in each place; plain ints, as thread-local objects with
// destructors would keep the package from being unloaded.
thread_local int depth[PlaceCount] = {};
// The innermost place of the calling thread, -1 when none.
thread_local int innermost = -1;

bool Refuses(Place const& place, LockedCall kind) {
    return kind == LockedCall::Symbols ? place.refusesSymbols : place.refusesDiagram;
}

bool Lifts(Place const& place, LockedCall kind) {
    return kind == LockedCall::Symbols ? place.liftsSymbols : place.liftsDiagram;
}

// The lifeLock and componentLock of each component of this copy, under a leaf lock. Never
// destroyed: a late thread may still ask at process exit; empty, it holds nothing on the heap.
struct LifeLocks {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the components' life locks table lock"};
    std::vector<std::pair<DURVMutex const*, DURVMutex const*>> components;
};

LifeLocks& Components() {
    static DURVLasting<LifeLocks> lifeLocks;
    return *lifeLocks;
}

// Which life locks of one component the calling thread holds: 0 none, 1 lifeLock alone, 2 both.
int HeldLifeLocks() {
    pid_t const self = gettid();
    LifeLocks& table = Components();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    for (auto const& [life, component] : table.components) {
        if (life->HeldByThread(self))
            return component->HeldByThread(self) ? 2 : 1;
    }
    return 0;
}

} // namespace

DURVPrivate::LockedPlaceScope::LockedPlaceScope(LockedPlace place)
    : place_(place), outer_(innermost) {
    ++depth[static_cast<int>(place_)];
    innermost = static_cast<int>(place_);
}

DURVPrivate::LockedPlaceScope::~LockedPlaceScope() {
    innermost = outer_;
    --depth[static_cast<int>(place_)];
}

void DURVPrivate::KeepLifeLocks(DURVMutex const& lifeLock, DURVMutex const& componentLock) {
    LifeLocks& table = Components();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    table.components.emplace_back(&lifeLock, &componentLock);
}

void DURVPrivate::ForgetLifeLocks(DURVMutex const& lifeLock) {
    LifeLocks& table = Components();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto& components = table.components;
    components.erase(std::remove_if(components.begin(), components.end(),
                                    [&](auto const& entry) { return entry.first == &lifeLock; }),
                     components.end());
    DURVGiveBackWhenEmpty(components);
}

bool DURVPrivate::HoldsALifeLock() {
    return HeldLifeLocks() != 0;
}

char const* DURVPrivate::RefusingPlace(LockedCall kind) {
    if (innermost >= 0 && Lifts(Places[innermost], kind))
        return nullptr;
    for (int i = 0; i < PlaceCount; ++i) {
        if (depth[i] > 0 && Refuses(Places[i], kind))
            return Places[i].name;
    }
    int const held = HeldLifeLocks();
    if (held == 0)
        return nullptr;
    Place const& place = Places[static_cast<int>(held == 2 ? LockedPlace::SequentialStart
                                                           : LockedPlace::SequentialDeath)];
    return Refuses(place, kind) ? place.name : nullptr;
}

bool DURVPrivate::RefusedHere(LockedCall kind, char const* call) {
    char const* const place = RefusingPlace(kind);
    if (place == nullptr)
        return false;
    DURVStackedString<40> text(call);
    text += " is refused in ";
    text += place;
    text += kind == LockedCall::Symbols
                ? ": it takes the engine's symbol-table lock, out of order with the locks held "
                  "there."
                : ": it changes the diagram, which needs the locks held there.";
    Report(text.data, DURVSeverity::Error, RefusalLevel, true);
    return true;
}

void DURVPrivate::RefuseHere(LockedCall kind, char const* call) {
    if (RefusedHere(kind, call))
        throw ModuleError;
}
