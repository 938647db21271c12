// Renaming of element full names, shared by properties and actions.
#pragma once

#include "durv_string.h"

namespace DURVPrivate {

// The full name becomes newName (null: nothing) followed by the part of the full name from
// position keep on.
void RenameFullName(DURVStackedString<40>& fullName, char const* newName, int keep);

} // namespace DURVPrivate
