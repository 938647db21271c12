// The locks that belong to no object of the package.
#include "durv_lock_order.h"

#include "durv_lasting.h"

namespace {
DURVLasting<DURVMutex> moduleRecordLockStorage;
} // namespace

// Never destroyed: a module may still report while the package's statics are torn down.
DURVMutex& DURVPrivate::moduleRecordLock = *moduleRecordLockStorage;

DURVEngineLock DURVPrivate::timeMonitor;
