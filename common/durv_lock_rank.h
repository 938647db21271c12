// The lock checks of the test builds (DURV_LOCK_RANKS): each lock of the kernel's lock order
// carries a level, each thread keeps the ranked locks it holds and where it took them, and a
// thread stops at once, naming the locks and the places, when it takes a lock which the order
// puts before one it holds, when it takes again a lock it holds that is not recursive, or when
// the take closes a cycle in the graph of what every thread took under what, across modules
// (durv_lock_graph.h). A deadlock needs two threads in a narrow window; the checks see a wrong
// order on every path a test walks. Elsewhere the hooks are nothing, and the packages carry none.
#pragma once

#ifdef DURV_LOCK_RANKS

namespace DURVPrivate {

// Gives the lock its level (smaller levels are taken first) and its owner: the order is kept
// among the locks of one owner, and a lock without owner (null) comes in the order of every
// other. kind and ownerName (null for none), copied, name the lock in the failure's text.
void RankLock(void const* lock, int level, void const* owner, char const* kind,
              char const* ownerName);
// Gives a lock with static storage its level, with no owner, named by `name`, which must last
// as long (a literal). Kept in a small fixed table without the heap: a package that links the
// check and ranks its lasting locks at load leaves nothing behind when it is unloaded.
void RankLastingLock(void const* lock, int level, char const* name);
// Forgets the lock's rank and its edges in the graph; its storage may hold another lock next.
void ForgetLockRank(void const* lock);
// Before the calling thread blocks on the lock, which is not recursive: when it holds the lock
// already, or holds a ranked lock that the order puts after this one (a higher level of the same
// owner, or of any owner when either has none), or holds one that the graph says this one led
// to, writes the names and the places to stderr and aborts. Then records the edges from the
// locks it holds and counts the lock as held by the thread.
void TakingLock(void const* lock);
// The same for a recursive lock, which the thread that holds it may take again unchecked.
void TakingRecursiveLock(void const* lock);
// After a try-lock that took the lock: counts it as held, without the check (it did not wait).
void TookLock(void const* lock);
// After the calling thread gave the lock back: one level of it is no longer held.
void ReleasedLock(void const* lock);

} // namespace DURVPrivate

#define DURV_RANK_LOCK(lock, level, owner, kind, ownerName)                                        \
    DURVPrivate::RankLock(lock, static_cast<int>(level), owner, kind, ownerName)
#define DURV_RANK_LASTING_LOCK(lock, level, name)                                                  \
    DURVPrivate::RankLastingLock(lock, static_cast<int>(level), name)
#define DURV_FORGET_LOCK_RANK(lock) DURVPrivate::ForgetLockRank(lock)
#define DURV_TAKING_LOCK(lock) DURVPrivate::TakingLock(lock)
#define DURV_TAKING_RECURSIVE_LOCK(lock) DURVPrivate::TakingRecursiveLock(lock)
#define DURV_TOOK_LOCK(lock) DURVPrivate::TookLock(lock)
#define DURV_RELEASED_LOCK(lock) DURVPrivate::ReleasedLock(lock)

#else

#define DURV_RANK_LOCK(lock, level, owner, kind, ownerName) static_cast<void>(0)
#define DURV_RANK_LASTING_LOCK(lock, level, name) static_cast<void>(0)
#define DURV_FORGET_LOCK_RANK(lock) static_cast<void>(0)
#define DURV_TAKING_LOCK(lock) static_cast<void>(0)
#define DURV_TAKING_RECURSIVE_LOCK(lock) static_cast<void>(0)
#define DURV_TOOK_LOCK(lock) static_cast<void>(0)
#define DURV_RELEASED_LOCK(lock) static_cast<void>(0)

#endif
