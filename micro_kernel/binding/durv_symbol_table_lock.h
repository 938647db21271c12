// A scoped hold of the engine's symbol-table lock.
#pragma once

#include "durv_kernel_interface.h"

namespace DURVPrivate {

// Holds the engine's symbol-table lock for its scope: first in the package's lock order
// (durv_lock_order.h), as the engine holds it around its own reads and writes of properties.
class SymbolTableLock {
public:
    SymbolTableLock() { kernel->LockSymbols(); }
    ~SymbolTableLock() { kernel->UnlockSymbols(); }
    SymbolTableLock(SymbolTableLock const&) = delete;
    SymbolTableLock& operator=(SymbolTableLock const&) = delete;
};

} // namespace DURVPrivate
