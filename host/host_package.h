// A package loaded by the stand-in engine: the shared object, its binding and its models.
#pragma once

#include <string>
#include <vector>

#include "durv_definitions.h"

class DURVKernelInterface;

// Opens a package file, binds it to a kernel through DURVPckInit and lists its component models
// through DURVGetModulesDefStruct, the way the engine does. The package stays loaded for the
// object's life. Reentrant.
class HostPackage {
public:
    HostPackage() = default;
    // Unloads the package.
    ~HostPackage();
    HostPackage(HostPackage const&) = delete;
    HostPackage& operator=(HostPackage const&) = delete;

    // Loads the package at path (RTLD_NOW, local symbols), binds it to kernel with the interface
    // number 0x80538 and reads its models, their element counts fixed (CountElements). False,
    // with the reason in *error and nothing loaded, when the file does not load, an entry point
    // is missing, the binding is refused or the model list is not readable.
    bool Load(char const* path, DURVKernelInterface& kernel, std::string* error);
    // The package's component models in the package's order.
    std::vector<DURVComponentDefinition*> const& Models() const { return models_; }
    // The model of that name, or null.
    DURVComponentDefinition* FindModel(char const* modelName) const;

    // Replaces every element count of -1 by the number of table entries before the terminating
    // entry, the first with a null name (a null table has none), as the engine does before it
    // calls a factory. False when a table has no end within MaxTableEntries; that count stays -1.
    static bool CountElements(DURVComponentDefinition& definition);
    static constexpr int MaxTableEntries = 4096;

private:
    void Unload();

    void* handle_ = nullptr;
    std::vector<DURVComponentDefinition*> models_;
};
