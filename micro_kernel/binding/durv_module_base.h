// The root class of every module object: its name and the definition that created it.
#pragma once

#include "durv_lock_order.h"
#include "durv_string.h"

class DURVModuleDefinition;

// Root class of every module object: its name and the definition that created it. Rename and
// NameCopy are thread-safe (both take moduleRecordLock).
class DURVModuleBase {
public:
    // Keeps a heap copy of the name (null allowed).
    explicit DURVModuleBase(char const* moduleName);
    DURVModuleBase(DURVModuleBase const&) = delete;
    DURVModuleBase& operator=(DURVModuleBase const&) = delete;
    virtual ~DURVModuleBase();
    // Follows a rename of this module or of its parent: a name equal to oldName becomes newName
    // (null newName: null name); a name "oldName.rest" becomes "newName.rest"; any other name
    // stays. The new name is published in a block of its own and the old one is freed: its
    // readers hold a lock that the rename holds too (durv_element_name.h).
    virtual void Rename(char const* oldName, char const* newName);
    // A copy of the name, taken under moduleRecordLock (empty for a null name). Every reader
    // other than the constructor, the destructor and the rename goes through it: a rename on
    // another thread replaces the text that name designates. Safe against a rename only in the
    // copy of the SDK that renames: code that the engine's copy may run reads a module's name
    // with DURVModule::NameCopyUnderIoLock (durv_element_name.h).
    DURVStackedString<40> NameCopy() const;

    // Set by the registry's instantiation when the factory returns the module.
    DURVModuleDefinition* definition = nullptr;
    char* name DURV_GUARDED_BY(DURVPrivate::moduleRecordLock) = nullptr; // owned; may be null
};
