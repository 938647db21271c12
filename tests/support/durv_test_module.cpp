// The owner functions of the I/O path over the stand-in module.
#include "durv_test_module.h"

#include "durv_io_owner.h"

namespace DURVPrivate {

bool OwnerThreaded(DURVModule& owner) {
    return owner.threaded;
}

char const* OwnerName(DURVModule& owner) {
    return owner.name.c_str();
}

int OwnerState(DURVModule& owner) {
    return owner.state.load();
}

void OwnerSequentialCore(DURVModule& owner, DURVInput& input) {
    ++owner.sequentialCycles;
    if (owner.sequentialCore) {
        owner.sequentialCore(input);
    }
}

} // namespace DURVPrivate
