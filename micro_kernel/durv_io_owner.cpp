// Stand-ins for the owner operations of the I/O path, used only while no module class defines
// them.
#include "durv_io_owner.h"

// Weak definitions: the module's source provides the real ones, which replace these at link
// time. Until then every module counts as threaded, so an output runs no sequential component.

[[gnu::weak]] bool DURVPrivate::OwnerThreaded(DURVModule&) {
    return true;
}

[[gnu::weak]] char const* DURVPrivate::OwnerName(DURVModule&) {
    return "";
}

[[gnu::weak]] void DURVPrivate::OwnerSequentialCore(DURVModule&, DURVInput&) {}
