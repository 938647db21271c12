// Thread creation, thread ids, names and priorities, and the sleeps of the runtime library.
// Every function here is thread-safe; the "current thread" ones act on the calling thread.
#pragma once

#include <cstdint>

namespace DURV {

// Thread body: receives the argument given at creation; its result is the thread's exit value.
using ThreadFunction = void* (*)(void*);

// Starts a detached thread running fn(arg), with the creator's scheduling policy and priority.
// Every thread started here first sets the process's numeric locale to "C". True when the
// thread was created; the thread's id is not handed back. Thread-safe.
bool CreateThread(ThreadFunction fn, void* arg);
// The same with a joinable thread, which someone must join with JoinThread.
bool CreateJoinableThread(ThreadFunction fn, void* arg);
// Waits for the joinable thread threadId to end; true when the join succeeded.
bool JoinThread(unsigned long threadId);

// POSIX id of the calling thread (the owner id of DURVMutex2).
uint64_t GetCurrentThreadId();
// Kernel id of the calling thread (gettid).
long GetCurrentKernelThreadId();
// Names the calling thread with the first 15 bytes of name (the kernel's limit).
void SetCurrentThreadName(const char* name);
// Maps priority 0..255 linearly onto the range of the calling thread's scheduling policy
// (min + priority * (max - min) / 255) and applies it; true when the system accepted it.
// Under the default time-sharing policy the range is 0..0.
bool SetCurrentThreadPriority(int priority);
// Gives the processor to another thread (sched_yield).
void ReleaseCurrentThread();
// Sleeps the given number of microseconds, resuming after signal interruptions.
void Sleep(long microseconds);
// Sleeps 10 ms once, the step of every polling loop; a signal may end it early.
void Wait4AWhile();

} // namespace DURV
