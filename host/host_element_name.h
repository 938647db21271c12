// How the stand-in engine reads the names of a package's modules and elements.
#pragma once

#include <string>

#include "durv_module_base.h"
#include "durv_string.h"
#include "durv_symbol_table_lock.h"
#include "durv_thread_annotations.h"

// The text of a full name, copied from its record by a caller that holds the engine's
// symbol-table lock.
inline std::string HostElementText(DURVStackedString<40> const& name) {
    return name.data;
}

// The text of a full name, copied as the engine reads names: under its symbol-table lock, which
// every rename in the package holds (durv_element_name.h). Takes the lock through the engine's
// own kernel interface, so the caller holds no lock that comes after it in the package's order,
// or holds the symbol-table lock already and the lock is recursive.
inline std::string HostElementName(DURVStackedString<40> const& name) {
    DURVPrivate::SymbolTableLock symbols;
    return HostElementText(name);
}

// A module's name (empty for a null name), read as HostElementName reads a full name. The
// package's moduleRecordLock, which the analysis expects, is not the engine's to take: the
// symbol-table lock guards the name against the package's renames.
inline std::string HostModuleName(DURVModuleBase const& module) DURV_NO_THREAD_SAFETY_ANALYSIS {
    DURVPrivate::SymbolTableLock symbols;
    return module.name ? module.name : "";
}
