// The package's entry points: the two functions the engine resolves by name after loading.
#include "durv_pck_entry.h"

#include <algorithm>
#include <vector>

#include "durv_kernel_version.h"
#include "durv_module_registry.h"
#include "durv_mutex.h"
#include "durv_pck_interface.h"

int DURVPckInit(DURVKernelInterface* kernel, int interfaceNumber) {
    if (interfaceNumber != DURVPckInterfaceNumber || !kernel)
        return 0;
    try {
        DURVMutexGuard guard(DURVPrivate::DURVPckInit_Mutex);
        if (DURVPrivate::kernel)
            return DURV::KernelBuild >> 16;
        // Stored first: init callbacks may already report to the engine.
        DURVPrivate::kernel = kernel;
        try {
            DURVModuleManagement::Initialize(nullptr);
        } catch (...) {
            // A failed bind leaves the package unbound (the registry not initialized), so that
            // a later call can bind again.
            DURVPrivate::kernel = nullptr;
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return DURV::KernelBuild >> 16;
}

int DURVGetModulesDefStruct(char const* group, void** definitions, int max) {
    try {
        if (!definitions)
            return DURVModuleManagement::NumberOfReferencedModules(group, true);
        if (max <= 0)
            return 0;
        int const count = DURVModuleManagement::NumberOfReferencedModules(group, true);
        if (count <= 0)
            return 0;
        std::vector<DURVModuleDefinition*> found(std::min(max, count));
        int const n = DURVModuleManagement::EnumerateAvailableModules(
            found.data(), static_cast<int>(found.size()), group, true);
        for (int i = 0; i < n; ++i)
            definitions[i] = found[i]->data;
        return n;
    } catch (...) {
        return 0;
    }
}
