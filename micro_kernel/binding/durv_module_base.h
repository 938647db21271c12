// The root class of every module object: its name and the definition that created it.
#pragma once

#include "durv_atomic_field.h"
#include "durv_lock_order.h"
#include "durv_string.h"

class DURVModuleDefinition;

// Root class of every module object: its name and the definition that created it. Rename,
// NameCopy and NameText are thread-safe.
class DURVModuleBase {
public:
    // Keeps a heap copy of the name (null allowed).
    explicit DURVModuleBase(char const* moduleName);
    DURVModuleBase(DURVModuleBase const&) = delete;
    DURVModuleBase& operator=(DURVModuleBase const&) = delete;
    // Frees the name and every text that renames replaced in the names of the module's records.
    virtual ~DURVModuleBase();
    // Follows a rename of this module or of its parent: a name equal to oldName becomes newName
    // (null newName: null name); a name "oldName.rest" becomes "newName.rest"; any other name
    // stays. The new name is published in a block of its own, under moduleRecordLock; the old
    // one is kept until the module is deleted, as the engine reads the name with no lock
    // (durv_element_name.h).
    virtual void Rename(char const* oldName, char const* newName);
    // A copy of the name, taken under moduleRecordLock (empty for a null name): how the package's
    // own code reads it.
    DURVStackedString<40> NameCopy() const;
    // The name as the engine reads it: one load of the pointer, no lock (null for a null name).
    // Valid until the module is deleted. The non-virtual functions that the engine's copy of the
    // code may run read the name so.
    char const* NameText() const DURV_NO_THREAD_SAFETY_ANALYSIS {
        return DURVPrivate::AtomicLoadAcquire(name);
    }

    // Set by the registry's instantiation when the factory returns the module.
    DURVModuleDefinition* definition = nullptr;
    char* name DURV_GUARDED_BY(DURVPrivate::moduleRecordLock) = nullptr; // owned; may be null
};
