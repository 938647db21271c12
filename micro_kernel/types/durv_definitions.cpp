// Definition records: freeing what property and action definitions own.
#include "durv_definitions.h"

// Property and action definitions delete the default value or handler record they own;
// CopyWithoutDefault copies a property without it.
DURVPropertyDefinition::~DURVPropertyDefinition() {
    delete defaultValue;
}

void DURVPropertyDefinition::CopyWithoutDefault(DURVPropertyDefinition const& other) {
    name = other.name;
    // Null, so two records never delete one default.
    defaultValue = nullptr;
    unit = other.unit;
    mustBeSet = other.mustBeSet;
    changeableWhileRunning = other.changeableWhileRunning;
    readOnly = other.readOnly;
    enumValuesLocked = other.enumValuesLocked;
    subType = other.subType;
}

DURVActionDefinition::~DURVActionDefinition() {
    delete function;
}
