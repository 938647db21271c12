// What properties and actions ask of the module that owns them: typed reads and writes of a
// property, reports, and the module's state flags.
#pragma once

#include "durv_string.h"

class DURVEnumStruct;
class DURVModule;
class DURVProperty;

// durv_property_action_owner.cpp defines these by calling the module's own operations (its
// virtual Get and Set family through its virtual table, so that a component's overrides are
// honoured; its non-virtual enumeration Set; its virtual Report; its state flags). Declared here
// so that properties and actions need no more of the module than this. Thread-safe as the
// module's operations they call: the reads and writes take the owner's locks.
namespace DURVPrivate {

void OwnerSet(DURVModule& owner, DURVProperty& property, bool value);
void OwnerSet(DURVModule& owner, DURVProperty& property, long value);
void OwnerSet(DURVModule& owner, DURVProperty& property, double value);
void OwnerSet(DURVModule& owner, DURVProperty& property, DURVStackedString<40> const& value);
void OwnerSet(DURVModule& owner, DURVProperty& property, DURVEnumStruct const& value);
// The enumeration from its text form and a selected index.
void OwnerSet(DURVModule& owner, DURVProperty& property, DURVStackedString<40> const& list,
              int selected);

void OwnerGet(DURVModule& owner, DURVProperty& property, bool& value);
void OwnerGet(DURVModule& owner, DURVProperty& property, long& value);
void OwnerGet(DURVModule& owner, DURVProperty& property, double& value);
void OwnerGet(DURVModule& owner, DURVProperty& property, DURVStackedString<40>& value);
void OwnerGet(DURVModule& owner, DURVProperty& property, DURVEnumStruct& value);

// The owner's state flags word (bit 0: dead).
int OwnerState(DURVModule& owner);
// The owner's Report(text, severity, level).
void OwnerReport(DURVModule& owner, char const* text, int severity, int level);

} // namespace DURVPrivate
