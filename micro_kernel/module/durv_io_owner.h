// The operations of an element's owner module that the I/O path calls.
#pragma once

#include "durv_element_owner.h"
#include "durv_string.h"

class DURVInput;
class DURVModule;

// The module's source defines these with the module's own fields and virtual operations; the
// I/O path needs no more of the module than this and OwnerState.
namespace DURVPrivate {

// Whether the module runs in a thread of its own; a sequential module runs in its writer's.
bool OwnerThreaded(DURVModule& owner);
// A copy of the module's name, as published with its state flags.
DURVStackedString<40> OwnerName(DURVModule& owner);
// The module's virtual SequentialCore(input): one sequential cycle for a sample on input.
// Throws what the cycle throws.
void OwnerSequentialCore(DURVModule& owner, DURVInput& input);

} // namespace DURVPrivate
