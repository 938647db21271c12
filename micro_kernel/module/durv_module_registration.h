// Taking back an element's registration with the engine: the removals of elements and a creation
// refused after the registration share it.
#pragma once

#include "durv_module.h"

namespace DURVPrivate {

// Unregisters the full name with the engine and takes its first entry out of the module's
// registered names. Thread-safe under the module's ioLock.
void DropRegistration(DURVModule& module, DURVStackedString<40> const& fullName)
    DURV_REQUIRES(module.ioLock);

} // namespace DURVPrivate
