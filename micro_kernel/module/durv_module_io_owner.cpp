// The owner operations through which the I/O path and actions see a module's state and threads.
#include "durv_io_owner.h"
#include "durv_module.h"

// Kept apart from the property owner operations, so that a test program may stand in for
// either family alone.

int DURVPrivate::OwnerState(DURVModule& owner) {
    return owner.GetState();
}

bool DURVPrivate::OwnerThreaded(DURVModule& owner) {
    return owner.threaded.load();
}

char const* DURVPrivate::OwnerName(DURVModule& owner) {
    return owner.name;
}

void DURVPrivate::OwnerSequentialCore(DURVModule& owner, DURVInput& input) {
    owner.SequentialCore(&input);
}
