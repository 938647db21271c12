// The lock checks of the test builds: the ranks of the locks in one table, the ranked locks each
// thread holds in a list of its own, with the places it took them, and the graph of what was
// taken under what (durv_lock_graph.h).
#include "durv_lock_rank.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "durv_lasting.h"
#include "durv_lock_graph.h"
#include "durv_lock_place.h"

namespace {

using DURVPrivate::LockPlace;

struct Rank {
    int level;
    void const* owner;
    std::string name;
};

// A ranked lock a thread holds, and where it took it. Trivial, as is all the thread-local state
// here: thread-local objects with destructors would keep a package that links the check from
// being unloaded.
struct Held {
    void const* lock;
    int level;
    void const* owner;
    LockPlace place;
};

// Never destroyed: locks with static storage are taken and forgotten during the exit. The mutex
// is a leaf: held only to read or change the table. Made on first use: locks with static storage
// are ranked while the statics are made.
struct Table {
    std::shared_mutex mutex;
    std::unordered_map<void const*, Rank> ranks;
};

Table& TheTable() {
    static DURVLasting<Table> table;
    return *table;
}

// The ranks of lasting locks: an entry is written, then published by its lock's address.
struct LastingRank {
    std::atomic<void const*> lock;
    int level;
    char const* name;
};
constexpr int MaxLasting = 8;
LastingRank lastingRanks[MaxLasting];
std::atomic<int> lastingCount{0};

LastingRank const* FindLasting(void const* lock) {
    int const count = std::min(lastingCount.load(), MaxLasting);
    for (int i = 0; i < count; ++i) {
        if (lastingRanks[i].lock.load(std::memory_order_acquire) == lock)
            return &lastingRanks[i];
    }
    return nullptr;
}

constexpr int MaxHeld = 64;
thread_local Held held[MaxHeld];
thread_local int heldCount = 0;

bool FindRank(void const* lock, Held& found) {
    if (LastingRank const* lasting = FindLasting(lock)) {
        found = Held{lock, lasting->level, nullptr, LockPlace{}};
        return true;
    }
    Table& table = TheTable();
    std::shared_lock<std::shared_mutex> guard(table.mutex);
    auto const entry = table.ranks.find(lock);
    if (entry == table.ranks.end())
        return false;
    found = Held{lock, entry->second.level, entry->second.owner, LockPlace{}};
    return true;
}

std::string NameOf(void const* lock) {
    if (LastingRank const* lasting = FindLasting(lock))
        return lasting->name;
    Table& table = TheTable();
    std::shared_lock<std::shared_mutex> guard(table.mutex);
    auto const entry = table.ranks.find(lock);
    return entry == table.ranks.end() ? std::string("a forgotten lock") : entry->second.name;
}

// Whether the order puts `taken` before `holding`: the same owner, or no owner on either side,
// and a level not after it.
bool OutOfOrder(Held const& taken, Held const& holding) {
    bool const compared =
        taken.owner == nullptr || holding.owner == nullptr || taken.owner == holding.owner;
    return compared && taken.level <= holding.level;
}

void PrintPlace(char const* what, LockPlace const& place) {
    std::fprintf(stderr, "%s:\n", what);
    DURVPrivate::PrintPlace(place);
}

[[noreturn]] void StopOutOfOrder(Held const& taken, Held const& holding) {
    std::fprintf(stderr, "Lock order broken: taking %s (level %d) while holding %s (level %d)\n",
                 NameOf(taken.lock).c_str(), taken.level, NameOf(holding.lock).c_str(),
                 holding.level);
    PrintPlace("taken at", taken.place);
    PrintPlace("held since", holding.place);
    std::abort();
}

[[noreturn]] void StopTakenAgain(Held const& taken, Held const& holding) {
    std::fprintf(stderr, "Lock taken again by the thread that holds it: %s, not recursive\n",
                 NameOf(taken.lock).c_str());
    PrintPlace("taken again at", taken.place);
    PrintPlace("held since", holding.place);
    std::abort();
}

[[noreturn]] void StopCycle(Held const& taken, Held const& holding,
                            std::vector<DURVPrivate::LockEdge> const& path) {
    std::string text = "Lock cycle: taking " + NameOf(taken.lock) + " while holding " +
                       NameOf(holding.lock) + ", where ";
    for (size_t i = 0; i < path.size(); ++i) {
        text += (i == 0 ? "" : ", and ") + NameOf(path[i].to) + " was taken while holding " +
                NameOf(path[i].from);
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    PrintPlace("taken at", taken.place);
    PrintPlace("held since", holding.place);
    for (DURVPrivate::LockEdge const& edge : path) {
        std::string const what =
            NameOf(edge.to) + " taken while holding " + NameOf(edge.from) + ", first at";
        PrintPlace(what.c_str(), edge.place);
    }
    std::abort();
}

void Push(Held const& taken) {
    if (heldCount == MaxHeld) {
        std::fprintf(stderr, "Too many ranked locks held: taking %s\n", NameOf(taken.lock).c_str());
        std::abort();
    }
    held[heldCount++] = taken;
}

Held const* HeldEntryOf(void const* lock) {
    for (int i = 0; i < heldCount; ++i) {
        if (held[i].lock == lock)
            return &held[i];
    }
    return nullptr;
}

// The checks of a lock about to be taken by a thread that does not hold it: the order against
// each lock it holds, then the graph's edges from them.
void CheckNewTake(Held const& taken) {
    for (int i = 0; i < heldCount; ++i) {
        if (OutOfOrder(taken, held[i]))
            StopOutOfOrder(taken, held[i]);
    }
    std::vector<DURVPrivate::LockEdge> cycle;
    for (int i = 0; i < heldCount; ++i) {
        if (!DURVPrivate::AddLockEdge(held[i].lock, taken.lock, taken.place, cycle))
            StopCycle(taken, held[i], cycle);
    }
}

void Taking(void const* lock, bool recursive) {
    Held taken;
    if (!FindRank(lock, taken))
        return;
    taken.place = DURVPrivate::CallersPlace();
    if (Held const* holding = HeldEntryOf(lock)) {
        if (!recursive)
            StopTakenAgain(taken, *holding);
    } else {
        CheckNewTake(taken);
    }
    Push(taken);
}

} // namespace

void DURVPrivate::RankLock(void const* lock, int level, void const* owner, char const* kind,
                           char const* ownerName) {
    std::string name(kind);
    if (ownerName != nullptr)
        name = name + " of " + ownerName;
    Table& table = TheTable();
    std::unique_lock<std::shared_mutex> guard(table.mutex);
    table.ranks[lock] = Rank{level, owner, std::move(name)};
}

void DURVPrivate::RankLastingLock(void const* lock, int level, char const* name) {
    int const i = lastingCount++;
    if (i >= MaxLasting) {
        std::fprintf(stderr, "Too many lasting locks ranked: %s\n", name);
        std::abort();
    }
    lastingRanks[i].level = level;
    lastingRanks[i].name = name;
    lastingRanks[i].lock.store(lock, std::memory_order_release);
}

void DURVPrivate::ForgetLockRank(void const* lock) {
    if (LastingRank const* lasting = FindLasting(lock))
        const_cast<LastingRank*>(lasting)->lock.store(nullptr);
    {
        Table& table = TheTable();
        std::unique_lock<std::shared_mutex> guard(table.mutex);
        table.ranks.erase(lock);
        DURVGiveBackWhenEmpty(table.ranks);
    }
    ForgetLockEdges(lock);
}

void DURVPrivate::TakingLock(void const* lock) {
    Taking(lock, false);
}

void DURVPrivate::TakingRecursiveLock(void const* lock) {
    Taking(lock, true);
}

void DURVPrivate::TookLock(void const* lock) {
    Held taken;
    if (!FindRank(lock, taken))
        return;
    taken.place = CallersPlace();
    Push(taken);
}

void DURVPrivate::ReleasedLock(void const* lock) {
    for (int i = heldCount - 1; i >= 0; --i) {
        if (held[i].lock == lock) {
            for (int j = i + 1; j < heldCount; ++j)
                held[j - 1] = held[j];
            --heldCount;
            return;
        }
    }
}
