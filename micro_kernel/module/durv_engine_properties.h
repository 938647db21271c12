// Reading any property of the running diagram by its full name, through its owner module, and
// the engine's shutdown time-out. Thread-safe: the engine's symbol table is locked for each read.
#pragma once

#include "durv_property_value.h"
#include "durv_string.h"

namespace DURV {
// The value of a string property, or the selected text of an enumeration property. The engine's
// symbol table stays locked from the lookup until the owner module has read the value, and is
// unlocked on every path. With found given, every failure gives an empty text and *found false;
// without it, an absent name or another type is reported at level 1 and throws ModuleError
// (int -5), and what the owner's read throws passes on. Refused in a property callback (set or
// get) and in a sequential Core or death, which run under locks of the package while the engine
// takes its symbol-table lock before them (durv_locked_places.h): reported at level 1, then
// failed as above. A model's callback or sequential Core that needs another component's value
// reads it before its Set or in its Birth, or asks a thread of its own to read it.
DURVStackedString<40> GetStringProperty(char const* name, bool* found);
// The value of an enumeration property; failures as above, the result of a failure (with found
// given) being an enumeration without values and selected index -1.
DURVEnumStruct GetEnumsProperty(char const* name, bool* found);
} // namespace DURV

namespace DURVPrivate {
// "Engine.shutdownTimeout" in microseconds: how long a shutdown waits for a component's threads;
// 10 s when the engine has no such property or a negative value.
long ShutdownTimeout();
} // namespace DURVPrivate
