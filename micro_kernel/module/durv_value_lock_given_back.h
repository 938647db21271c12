// Keeps ioLock before valueLock when a thread that holds its module's valueLock alone (a property
// callback) needs the module's ioLock: what it holds of valueLock is given back first.
#pragma once

#include "durv_module.h"

namespace DURVPrivate {

// For its scope, when the calling thread holds module.valueLock but not module.ioLock, gives back
// every level of valueLock it holds, and takes them again at its end: a lock guard of ioLock made
// in that scope then takes ioLock in order. Otherwise it does nothing. What the outer callback
// read under valueLock is open to other threads meanwhile, as around a wait. Reentrant.
class ValueLockGivenBack {
public:
    explicit ValueLockGivenBack(DURVModule& module);
    ~ValueLockGivenBack();
    ValueLockGivenBack(ValueLockGivenBack const&) = delete;
    ValueLockGivenBack& operator=(ValueLockGivenBack const&) = delete;

private:
    DURVModule& module_;
    int levels_ = 0;
};

} // namespace DURVPrivate
