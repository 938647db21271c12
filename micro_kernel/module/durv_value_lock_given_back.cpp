// Gives a module's valueLock back for a scope in which the thread takes the module's ioLock.
#include "durv_value_lock_given_back.h"

// The levels held depend on the thread's callers, which the analysis does not follow.
DURVPrivate::ValueLockGivenBack::ValueLockGivenBack(DURVModule& module)
    DURV_NO_THREAD_SAFETY_ANALYSIS : module_(module) {
    if (module_.ioLock.HeldByCurrentThread())
        return;
    for (; module_.valueLock.HeldByCurrentThread(); ++levels_)
        module_.valueLock.Release();
}

DURVPrivate::ValueLockGivenBack::~ValueLockGivenBack() DURV_NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < levels_; ++i)
        module_.valueLock.Lock();
}
