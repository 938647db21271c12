// Lock annotations for clang's thread-safety analysis (-Wthread-safety); they expand to nothing
// under other compilers. A capability is a lock; GUARDED_BY names the lock a field needs,
// REQUIRES the locks a function needs held, ACQUIRE / RELEASE what a function takes or drops.
//
// What the analysis cannot check, the comments say: every public class and function of common/
// and micro_kernel/ states which threads may call it, in one of three words.
// - Thread-safe: any thread, at any time, also at the same time as other calls on the same
//   object.
// - Reentrant (as Qt and libcamera use the word): one thread at a time for one object, and only
//   the thread the statement names where it names one; different objects may be used on
//   different threads at once. The caller keeps the calls apart.
// - Engine thread only: the engine calls it, from the thread that loads packages, builds,
//   starts, stops and deletes components, never at the same time as another such call; the
//   component's own threads do not.
// A plain record or a constant needs no statement: whoever holds it guards it.
#pragma once

#if defined(__clang__)
#define DURV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DURV_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define DURV_CAPABILITY(name) DURV_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock for their scope.
#define DURV_SCOPED_CAPABILITY DURV_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only with the lock held.
#define DURV_GUARDED_BY(lock) DURV_THREAD_ANNOTATION(guarded_by(lock))
// Lock order: a lock taken after the given locks, never while it is held (checked by
// -Wthread-safety-beta, by declaration: for every object of the class alike).
#define DURV_ACQUIRED_AFTER(...) DURV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// Lock order: a lock taken before the given locks, never while one of them is held.
#define DURV_ACQUIRED_BEFORE(...) DURV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// A function called with the locks held, which returns with them still held.
#define DURV_REQUIRES(...) DURV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function called without the locks (it takes them itself).
#define DURV_EXCLUDES(...) DURV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns with the locks held which it was called without.
#define DURV_ACQUIRE(...) DURV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function called with the locks held which returns with them released.
#define DURV_RELEASE(...) DURV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that checks that the calling thread holds the locks (and stops it when not); the
// analysis takes them as held after the call.
#define DURV_ASSERT_CAPABILITY(...) DURV_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
// A function that takes the lock when it returns true.
#define DURV_TRY_ACQUIRE(...) DURV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function whose body the analysis skips; every use says why next to it.
#define DURV_NO_THREAD_SAFETY_ANALYSIS DURV_THREAD_ANNOTATION(no_thread_safety_analysis)
