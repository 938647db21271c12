// The root class of every module object: its name and the definition that created it.
#include "durv_module_base.h"

#include <cstring>
#include <memory>

#include "durv_element_name.h"
#include "durv_kept_names.h"
#include "durv_name_text.h"

namespace {

using DURVPrivate::CopyName;

// The name that a rename from oldName to newName gives to name: newName (a copy; null when
// null) for a name equal to oldName, newName followed by the rest for "oldName.rest", name itself
// otherwise.
char* RenamedName(char* name, char const* oldName, char const* newName) {
    if (DURVPrivate::SameName(name, oldName))
        return CopyName(newName);
    if (!name || !oldName)
        return name;
    size_t const oldLength = std::strlen(oldName);
    if (std::strncmp(name, oldName, oldLength) != 0 || name[oldLength] != '.')
        return name;
    char const* rest = name + oldLength;
    size_t const newLength = newName ? std::strlen(newName) : 0;
    size_t const restSize = std::strlen(rest) + 1;
    char* renamed = new char[newLength + restSize];
    if (newLength)
        std::memcpy(renamed, newName, newLength);
    std::memcpy(renamed + newLength, rest, restSize);
    return renamed;
}

} // namespace

DURVModuleBase::DURVModuleBase(char const* moduleName) : name(CopyName(moduleName)) {}

DURVModuleBase::~DURVModuleBase() {
    delete[] name;
    DURVPrivate::FreeKeptNames(this);
}

void DURVModuleBase::Rename(char const* oldName, char const* newName) {
    DURVMutexGuard guard(DURVPrivate::moduleRecordLock);
    char* const renamed = RenamedName(name, oldName, newName);
    if (renamed != name)
        DURVPrivate::PublishName(this, name, std::unique_ptr<char[]>(renamed));
}

DURVStackedString<40> DURVModuleBase::NameCopy() const {
    DURVMutexGuard guard(DURVPrivate::moduleRecordLock);
    return DURVStackedString<40>(DURVPrivate::AtomicLoadAcquire(name));
}
