// How the stand-in engine reads the name of an element of the package.
#pragma once

#include <string>

#include "durv_atomic_field.h"
#include "durv_string.h"

// The text of a full name, read as the engine does: one aligned load of the text pointer, then a
// copy of the text at once, which a rename in the package never rewrites and frees only after
// several later renames of the same name (durv_element_name.h).
inline std::string HostElementName(DURVStackedString<40> const& name) {
    return DURVPrivate::AtomicLoadAcquire(name.data);
}
