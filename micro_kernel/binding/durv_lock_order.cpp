// The locks that belong to no object of the package.
#include "durv_lock_order.h"

#include <new>

namespace {
// The package's own storage of moduleRecordLock: nothing of it stays on the heap after an unload.
alignas(DURVMutex) unsigned char moduleRecordLockStorage[sizeof(DURVMutex)];
} // namespace

// Never destroyed: a module may still report while the package's statics are torn down.
DURVMutex& DURVPrivate::moduleRecordLock = *new (moduleRecordLockStorage) DURVMutex();

DURVEngineLock DURVPrivate::timeMonitor;
