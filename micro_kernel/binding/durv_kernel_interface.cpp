// The package's one kernel interface pointer and the lock of its binding.
#include "durv_kernel_interface.h"

#include "durv_lasting.h"
#include "durv_mutex.h"

namespace {
DURVLasting<DURVMutex2> bindingLockStorage;
} // namespace

DURVKernelInterface* DURVPrivate::kernel = nullptr;
DURVMutex2& DURVPrivate::DURVPckInit_Mutex = *bindingLockStorage;
