// The engine's module-thread body: runs a module's member function on a thread it counts as one
// of the module's lives.
#include "durv_engine_thread.h"
#include "durv_module.h"
#include "host_kernel.h"

void* HostKernel::ModuleThread(void* startBlock) {
    // The block lives on the creator's stack until `started` is set.
    const ModuleThreadBlock block = *static_cast<ModuleThreadBlock*>(startBlock);
    DURVModule& module = *block.module;
    DURVThread thread;
    {
        DURVMutexGuard guard(module.ioLock);
        module.threads.Append(&thread);
    }
    module.OneMoreLife();
    __atomic_store_n(block.started, true, __ATOMIC_RELEASE);
    try {
        (module.*block.function)();
    } catch (...) {
        // Errors were reported where they arose; a kill or an error ends the thread quietly.
    }
    {
        DURVMutexGuard guard(module.ioLock);
        module.threads.Remove(module.threads.Find(&thread));
    }
    // The module may be deleted as soon as its last life is lost.
    module.LoseOneLife();
    return nullptr;
}
