// A scoped guard around the engine's structure-change bracket.
#pragma once

#include "durv_kernel_interface.h"

namespace DURVPrivate {

// Opens the engine's structure-change bracket for a scope and closes it however the scope ends.
// Reentrant: opened and closed on one thread.
class StructureChange {
public:
    explicit StructureChange(char const* activity) { kernel->BeginStructureChange(activity); }
    ~StructureChange() { kernel->EndStructureChange(); }
    StructureChange(StructureChange const&) = delete;
    StructureChange& operator=(StructureChange const&) = delete;
};

} // namespace DURVPrivate
