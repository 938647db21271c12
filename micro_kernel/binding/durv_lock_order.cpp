// The locks that belong to no object of the package.
#include "durv_lock_order.h"

#include "durv_lasting.h"

namespace {

// Never destroyed: a module may still report while the package's statics are torn down.
DURVMutex& MakeModuleRecordLock() {
    static DURVLasting<DURVMutex> storage;
    DURV_RANK_LASTING_LOCK(&*storage, DURVPrivate::LockLevel::Leaf, "moduleRecordLock");
    return *storage;
}

} // namespace

DURVMutex& DURVPrivate::moduleRecordLock = MakeModuleRecordLock();

DURVEngineLock DURVPrivate::timeMonitor;
