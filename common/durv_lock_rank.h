// The lock-rank check of the test builds (DURV_LOCK_RANKS): each lock of the kernel's lock order
// carries a level, each thread keeps the ranked locks it holds, and a thread that takes a lock
// which the order puts before one it holds stops at once, naming both. A deadlock needs two
// threads in a narrow window; the check sees a wrong order on every path a test walks. Elsewhere
// the hooks are nothing, and the packages carry none.
#pragma once

#ifdef DURV_LOCK_RANKS

namespace DURVPrivate {

// Gives the lock its level (smaller levels are taken first) and its owner: the order is kept
// among the locks of one owner, and a lock without owner (null) comes in the order of every
// other. kind and ownerName (null for none), copied, name the lock in the failure's text.
void RankLock(void const* lock, int level, void const* owner, char const* kind,
              char const* ownerName);
// Forgets the lock's rank; its storage may hold another lock next.
void ForgetLockRank(void const* lock);
// Before the calling thread blocks on the lock: when it holds a ranked lock that the order puts
// after this one (a higher level of the same owner, or of any owner when either has none),
// writes both names to stderr and aborts. A lock the thread holds already may be taken again
// (a recursive lock). Then counts the lock as held by the thread.
void TakingLock(void const* lock);
// After a try-lock that took the lock: counts it as held, without the check (it did not wait).
void TookLock(void const* lock);
// After the calling thread gave the lock back: one level of it is no longer held.
void ReleasedLock(void const* lock);

} // namespace DURVPrivate

#define DURV_RANK_LOCK(lock, level, owner, kind, ownerName)                                        \
    DURVPrivate::RankLock(lock, static_cast<int>(level), owner, kind, ownerName)
#define DURV_FORGET_LOCK_RANK(lock) DURVPrivate::ForgetLockRank(lock)
#define DURV_TAKING_LOCK(lock) DURVPrivate::TakingLock(lock)
#define DURV_TOOK_LOCK(lock) DURVPrivate::TookLock(lock)
#define DURV_RELEASED_LOCK(lock) DURVPrivate::ReleasedLock(lock)

#else

#define DURV_RANK_LOCK(lock, level, owner, kind, ownerName) static_cast<void>(0)
#define DURV_FORGET_LOCK_RANK(lock) static_cast<void>(0)
#define DURV_TAKING_LOCK(lock) static_cast<void>(0)
#define DURV_TOOK_LOCK(lock) static_cast<void>(0)
#define DURV_RELEASED_LOCK(lock) static_cast<void>(0)

#endif
