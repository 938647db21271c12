// Thread creation, thread ids, names and priorities, and the sleeps of the runtime library.
#include "durv_thread.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "durv_time_arithmetic.h"

using DURVPrivate::MicrosecondsPerSecond;
using DURVPrivate::NanosecondsPerMicrosecond;

namespace {

constexpr int kPriorityScale = 255;
constexpr size_t kThreadNameMaxBytes = 15; // 16 bytes with the terminating zero
constexpr long kPollStepNanoseconds = 10000000;

// Heap record handed to a new thread; the thread frees it.
struct ThreadStartRecord {
    DURV::ThreadFunction fn;
    void* arg;
};

void* DURVPosixCreateThread(void* start) {
    const ThreadStartRecord record = *static_cast<ThreadStartRecord*>(start);
    delete static_cast<ThreadStartRecord*>(start);
    // Numbers are formatted and parsed with '.' whatever the user's locale.
    setlocale(LC_NUMERIC, "C");
    return record.fn(record.arg);
}

bool StartThread(DURV::ThreadFunction fn, void* arg, int detachState) {
    auto* record = new (std::nothrow) ThreadStartRecord{fn, arg};
    if (!record)
        return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete record;
        return false;
    }
    pthread_attr_setdetachstate(&attributes, detachState);
    pthread_attr_setinheritsched(&attributes, PTHREAD_INHERIT_SCHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, DURVPosixCreateThread, record);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        // The thread never ran, so the record is still ours to free.
        delete record;
        return false;
    }
    return true;
}

} // namespace

namespace DURV {

bool CreateThread(ThreadFunction fn, void* arg) {
    return StartThread(fn, arg, PTHREAD_CREATE_DETACHED);
}

bool CreateJoinableThread(ThreadFunction fn, void* arg) {
    return StartThread(fn, arg, PTHREAD_CREATE_JOINABLE);
}

bool JoinThread(unsigned long threadId) {
    return pthread_join(static_cast<pthread_t>(threadId), nullptr) == 0;
}

uint64_t GetCurrentThreadId() {
    return static_cast<uint64_t>(pthread_self());
}

long GetCurrentKernelThreadId() {
    return syscall(SYS_gettid);
}

void SetCurrentThreadName(const char* name) {
    if (!name)
        return;
    char cut[kThreadNameMaxBytes + 1] = {};
    std::strncpy(cut, name, kThreadNameMaxBytes);
    pthread_setname_np(pthread_self(), cut);
}

bool SetCurrentThreadPriority(int priority) {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0)
        return false;
    const int low = sched_get_priority_min(policy);
    const int high = sched_get_priority_max(policy);
    // Wide arithmetic so that no priority overflows; out-of-range results are refused as the
    // system would refuse them.
    const int64_t mapped = low + int64_t{priority} * (high - low) / kPriorityScale;
    if (mapped < low || mapped > high)
        return false;
    parameters.sched_priority = static_cast<int>(mapped);
    return pthread_setschedparam(pthread_self(), policy, &parameters) == 0;
}

void ReleaseCurrentThread() {
    sched_yield();
}

void Sleep(long microseconds) {
    timespec request{microseconds / MicrosecondsPerSecond,
                     (microseconds % MicrosecondsPerSecond) * NanosecondsPerMicrosecond};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

void Wait4AWhile() {
    const timespec request{0, kPollStepNanoseconds};
    nanosleep(&request, nullptr);
}

} // namespace DURV
