// The package's entry points: the two functions the engine resolves by name after loading.
#pragma once

#include "durv_kernel_interface.h"

// Marks a function the engine or a host resolves by name; every other symbol stays hidden.
#define DURV_EXPORT __attribute__((visibility("default")))

extern "C" {
// Binds the package to the engine. Returns 0 (and changes nothing) unless interfaceNumber is
// 0x80538 and kernel is not null; else the kernel build's major version (4). The first accepted
// call stores the kernel, then runs the registry's init callbacks; later calls change nothing
// until DURVPrivate::Exit unbinds. An init callback that throws makes the call return 0 and
// leaves the package unbound (no kernel, registry not initialized), so that a later call binds
// it again and runs the init callbacks that have not run yet. Thread-safe, also against
// DURVPrivate::Exit: both hold DURVPckInit_Mutex throughout. Never throws.
DURV_EXPORT int DURVPckInit(DURVKernelInterface* kernel, int interfaceNumber);

// definitions null: the number of model definitions of the group and its child groups (all
// groups when group is null), -1 for an unknown group. Else writes the data pointers (for a
// component model its DURVComponentDefinition*) of up to max definitions, the group's own
// first, and returns how many; 0 when max is 0 or less or the group is unknown. Takes no lock:
// call it on one thread after DURVPckInit. Never throws.
DURV_EXPORT int DURVGetModulesDefStruct(char const* group, void** definitions, int max);
}
