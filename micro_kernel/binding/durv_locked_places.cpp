// The places of component code that the calling thread is in, and the calls they refuse.
#include "durv_locked_places.h"

#include "durv_report.h"
#include "durv_string.h"
#include "durv_wait_results.h"

namespace {

using DURVPrivate::LockedCall;
using DURVPrivate::LockedPlace;

constexpr int PlaceCount = 4;
constexpr int RefusalLevel = 1;

struct Place {
    char const* name;
    bool refusesSymbols;
    bool refusesDiagram;
};

// By LockedPlace, innermost first when several refuse: the most specific place names the
// refusal.
constexpr Place Places[PlaceCount] = {
    {"a property callback", true, true},
    {"a sequential start", false, true},
    {"a sequential Core", true, true},
    {"a sequential death", true, true},
};

// How deep the calling thread is in each place; plain ints, as thread-local objects with
// destructors would keep the package from being unloaded.
thread_local int depth[PlaceCount] = {};

bool Refuses(Place const& place, LockedCall kind) {
    return kind == LockedCall::Symbols ? place.refusesSymbols : place.refusesDiagram;
}

} // namespace

DURVPrivate::LockedPlaceScope::LockedPlaceScope(LockedPlace place) : place_(place) {
    ++depth[static_cast<int>(place_)];
}

DURVPrivate::LockedPlaceScope::~LockedPlaceScope() {
    --depth[static_cast<int>(place_)];
}

char const* DURVPrivate::RefusingPlace(LockedCall kind) {
    for (int i = 0; i < PlaceCount; ++i) {
        if (depth[i] > 0 && Refuses(Places[i], kind))
            return Places[i].name;
    }
    return nullptr;
}

bool DURVPrivate::RefusedHere(LockedCall kind, char const* call) {
    char const* const place = RefusingPlace(kind);
    if (place == nullptr)
        return false;
    DURVStackedString<40> text(call);
    text += " is refused in ";
    text += place;
    text += kind == LockedCall::Symbols
                ? ": it takes the engine's symbol-table lock, which comes before the locks held "
                  "there."
                : ": it changes the diagram, which needs the locks held there.";
    Report(text.data, DURVSeverity::Error, RefusalLevel, true);
    return true;
}

void DURVPrivate::RefuseHere(LockedCall kind, char const* call) {
    if (RefusedHere(kind, call))
        throw ModuleError;
}
