// The locks that belong to no object of the package.
#include "durv_lock_order.h"

// Never destroyed: a module may still report while the package's statics are torn down.
DURVMutex& DURVPrivate::moduleRecordLock = *new DURVMutex();

DURVEngineLock DURVPrivate::timeMonitor;
