// The owner operations that properties and actions ask of their module, defined over the
// module's own operations.
#include "durv_property_action_owner.h"

#include "durv_module.h"

// Each goes through the module's own operations: the typed Get and Set through the virtual
// table, so that a component's overrides are honoured.

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, bool value) {
    owner.Set(property, value);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, long value) {
    owner.Set(property, value);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, double value) {
    owner.Set(property, value);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property,
                           DURVStackedString<40> const& value) {
    owner.Set(property, value);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, DURVEnumStruct const& value) {
    owner.Set(property, value);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property,
                           DURVStackedString<40> const& list, int selected) {
    owner.Set(property, list, selected);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty& property, bool& value) {
    owner.Get(property, value);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty& property, long& value) {
    owner.Get(property, value);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty& property, double& value) {
    owner.Get(property, value);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty& property,
                           DURVStackedString<40>& value) {
    owner.Get(property, value);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty& property, DURVEnumStruct& value) {
    owner.Get(property, value);
}

void DURVPrivate::OwnerReport(DURVModule& owner, char const* text, int severity, int level) {
    owner.Report(text, severity, level);
}

int DURVPrivate::OwnerState(DURVModule& owner) {
    return owner.GetState();
}
