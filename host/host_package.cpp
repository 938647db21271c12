// A package loaded by the stand-in engine: the shared object, its binding and its models.
#include "host_package.h"

#include <cstring>
#include <dlfcn.h>

#include "durv_pck_interface.h"

namespace {

// Fills a count of -1 with the entries before the terminating one, the first with a null name
// (its other bytes, padding included, are not read); false when none is in reach.
template <typename Entry> bool Count(int32_t& count, Entry const* table) {
    // A count other than -1 is trusted as given, and its table is not read.
    if (count != -1)
        return true;
    if (!table) {
        count = 0;
        return true;
    }
    // Reads at most MaxTableEntries entries. With entries "x", "y" and then a null name, the count
    // becomes 2.
    for (int n = 0; n < HostPackage::MaxTableEntries; ++n) {
        if (!table[n].name) {
            count = n;
            return true;
        }
    }
    // On failure the count is left at -1.
    return false;
}

} // namespace

HostPackage::~HostPackage() {
    Unload();
}

// The model pointers the package handed out are dropped before its handle closes. Nulling handle_
// makes repeated calls harmless.
void HostPackage::Unload() {
    models_.clear();
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

bool HostPackage::Load(char const* path, DURVKernelInterface& kernel, std::string* error) {
    // A failed Load therefore also leaves an earlier package unloaded.
    Unload();
    std::string const name = path ? path : "";
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        char const* reason = dlerror();
        *error = "cannot load " + name + ": " + (reason ? reason : "unknown reason");
        return false;
    }
    auto init = reinterpret_cast<DURVPckInitFunction>(dlsym(handle_, "DURVPckInit"));
    auto list = reinterpret_cast<DURVGetModulesDefStructFunction>(
        dlsym(handle_, "DURVGetModulesDefStruct"));
    // Both entry points are looked up before either is called.
    if (!init || !list) {
        *error = name + " is not a package: " + (init ? "DURVGetModulesDefStruct" : "DURVPckInit") +
                 " is missing";
        Unload();
        return false;
    }
    // Only 0 refuses the binding, and any other returned value is accepted without further use.
    int const version = init(&kernel, DURVPckInterfaceNumber);
    if (version == 0) {
        *error = name + " refused the binding (DURVPckInit returned 0)";
        Unload();
        return false;
    }
    // The first call, with no buffer, asks only for the count. The second call fills a buffer of
    // that size.
    int const count = list(nullptr, nullptr, 0);
    if (count < 0) {
        *error = name + " lists " + std::to_string(count) + " models";
        Unload();
        return false;
    }
    std::vector<void*> definitions(static_cast<size_t>(count));
    int const listed = count ? list(nullptr, definitions.data(), count) : 0;
    // The loop stops at the smaller of the two counts, so a second call that claims 5 models for a
    // buffer of 3 reads only 3.
    for (int i = 0; i < listed && i < count; ++i) {
        auto* model = static_cast<DURVComponentDefinition*>(definitions[i]);
        if (!model || !CountElements(*model)) {
            *error = name + ": model " + std::to_string(i) + " has a table without its end";
            Unload();
            return false;
        }
        models_.push_back(model);
    }
    return true;
}

// A null name on either side never matches, and the first match in package order wins.
DURVComponentDefinition* HostPackage::FindModel(char const* modelName) const {
    for (DURVComponentDefinition* model : models_) {
        if (modelName && model->modelName && std::strcmp(model->modelName, modelName) == 0)
            return model;
    }
    return nullptr;
}

bool HostPackage::CountElements(DURVComponentDefinition& definition) {
    // Each table is counted before the results are combined, so one unterminated table does not
    // stop the others from being counted.
    bool const inputs = Count(definition.nbInputs, definition.inputs);
    bool const outputs = Count(definition.nbOutputs, definition.outputs);
    bool const properties = Count(definition.nbProperties, definition.properties);
    bool const actions = Count(definition.nbActions, definition.actions);
    return inputs && outputs && properties && actions;
}
