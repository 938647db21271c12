// Renaming of element full names, shared by properties and actions.
#include "durv_element_name.h"

void DURVPrivate::RenameFullName(DURVStackedString<40>& fullName, char const* newName, int keep) {
    DURVStackedString<40> renamed(newName);
    renamed.concat(fullName.length - keep, fullName.data + keep);
    fullName = renamed;
}
