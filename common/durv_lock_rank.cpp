// The lock-rank check of the test builds: the ranks of the locks in one table, the ranked locks
// each thread holds in a list of its own.
#include "durv_lock_rank.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "durv_lasting.h"

namespace {

struct Rank {
    int level;
    void const* owner;
    std::string name;
};

// A ranked lock a thread holds. Trivial, as is all the thread-local state here: thread-local
// objects with destructors would keep a package that links the check from being unloaded.
struct Held {
    void const* lock;
    int level;
    void const* owner;
};

// Never destroyed: locks with static storage are taken and forgotten during the exit. The mutex
// is a leaf: held only to read or change the table.
DURVLasting<std::shared_mutex> tableMutexStorage;
std::shared_mutex& tableMutex = *tableMutexStorage;
DURVLasting<std::unordered_map<void const*, Rank>> tableStorage;

std::unordered_map<void const*, Rank>& Table() {
    return *tableStorage;
}

constexpr int MaxHeld = 64;
thread_local Held held[MaxHeld];
thread_local int heldCount = 0;

bool FindRank(void const* lock, Held& found) {
    std::shared_lock<std::shared_mutex> guard(tableMutex);
    auto const entry = Table().find(lock);
    if (entry == Table().end())
        return false;
    found = Held{lock, entry->second.level, entry->second.owner};
    return true;
}

std::string NameOf(void const* lock) {
    std::shared_lock<std::shared_mutex> guard(tableMutex);
    auto const entry = Table().find(lock);
    return entry == Table().end() ? std::string("a forgotten lock") : entry->second.name;
}

// Whether the order puts `taken` before `holding`: the same owner, or no owner on either side,
// and a level not after it.
bool OutOfOrder(Held const& taken, Held const& holding) {
    bool const compared =
        taken.owner == nullptr || holding.owner == nullptr || taken.owner == holding.owner;
    return compared && taken.level <= holding.level;
}

[[noreturn]] void Stop(char const* what, Held const& taken, Held const* holding) {
    if (holding != nullptr)
        std::fprintf(stderr, "%s: taking %s (level %d) while holding %s (level %d)\n", what,
                     NameOf(taken.lock).c_str(), taken.level, NameOf(holding->lock).c_str(),
                     holding->level);
    else
        std::fprintf(stderr, "%s: taking %s\n", what, NameOf(taken.lock).c_str());
    std::abort();
}

void Push(Held const& taken) {
    if (heldCount == MaxHeld)
        Stop("Too many ranked locks held", taken, nullptr);
    held[heldCount++] = taken;
}

} // namespace

void DURVPrivate::RankLock(void const* lock, int level, void const* owner, char const* kind,
                           char const* ownerName) {
    std::string name(kind);
    if (ownerName != nullptr)
        name = name + " of " + ownerName;
    std::unique_lock<std::shared_mutex> guard(tableMutex);
    Table()[lock] = Rank{level, owner, std::move(name)};
}

void DURVPrivate::ForgetLockRank(void const* lock) {
    std::unique_lock<std::shared_mutex> guard(tableMutex);
    Table().erase(lock);
    DURVGiveBackWhenEmpty(Table());
}

void DURVPrivate::TakingLock(void const* lock) {
    Held taken;
    if (!FindRank(lock, taken))
        return;
    bool reentry = false;
    for (int i = 0; i < heldCount; ++i)
        reentry = reentry || held[i].lock == lock;
    for (int i = 0; i < heldCount && !reentry; ++i) {
        if (OutOfOrder(taken, held[i]))
            Stop("Lock order broken", taken, &held[i]);
    }
    Push(taken);
}

void DURVPrivate::TookLock(void const* lock) {
    Held taken;
    if (FindRank(lock, taken))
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
