// The package's one kernel interface pointer.
#include "durv_kernel_interface.h"

DURVKernelInterface* DURVPrivate::kernel = nullptr;
