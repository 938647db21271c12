// How the stand-in engine reads the names of a package's modules and elements.
#pragma once

#include <string>

#include "durv_atomic_field.h"
#include "durv_module_base.h"
#include "durv_string.h"
#include "durv_thread_annotations.h"

// The text of a full name, copied as the engine reads names: directly from the record, with no
// lock. A rename keeps every text it replaces until the module is deleted
// (durv_element_name.h), so the copy is one whole name, old or new. The pointer is loaded with
// one atomic load, the engine's plain load as the thread checker can see it.
inline std::string HostElementName(DURVStackedString<40> const& name) {
    return DURVPrivate::AtomicLoadAcquire(name.data);
}

// A module's name (empty for a null name), read as HostElementName reads a full name. The
// package's moduleRecordLock, which the analysis expects, is not the engine's to take.
inline std::string HostModuleName(DURVModuleBase const& module) DURV_NO_THREAD_SAFETY_ANALYSIS {
    char const* const name = DURVPrivate::AtomicLoadAcquire(module.name);
    return name ? name : "";
}
