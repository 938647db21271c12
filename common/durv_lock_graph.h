// The lock graph of the test builds (DURV_LOCK_RANKS): for each lock the check knows, the locks
// that threads took while they held it, over every module of the process. A lock taken while
// holding one that it already leads to, directly or through others, closes a cycle: threads that
// walk the cycle's edges at once deadlock, and the check stops at the first such take, whether
// or not the threads ever met.
#pragma once

#ifdef DURV_LOCK_RANKS

#include <vector>

#include "durv_lock_place.h"

namespace DURVPrivate {

// One edge of the graph: `to` was taken at `place` while `from` was held.
struct LockEdge {
    void const* from;
    void const* to;
    LockPlace place;
};

// Records that `lock` was taken at `place` while `holding` was held. When the edge is new and
// `lock` already leads to `holding`, returns false with the path from `lock` to `holding` in
// `cycle` (the edge itself not recorded); true otherwise. Thread-safe.
bool AddLockEdge(void const* holding, void const* lock, LockPlace const& place,
                 std::vector<LockEdge>& cycle);

// Forgets the lock and every edge from or to it: its storage may hold another lock next.
// Thread-safe.
void ForgetLockEdges(void const* lock);

} // namespace DURVPrivate

#endif
