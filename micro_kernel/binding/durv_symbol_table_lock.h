// The engine's symbol-table lock held for a scope, for a read of a property by name
// (durv_lock_order.h).
#pragma once

#include "durv_kernel_interface.h"

namespace DURVPrivate {

// Holds the engine's symbol-table lock (LockSymbols) for its scope: a read by name holds it from
// the lookup until the owner's value has been read, so that the engine keeps the property
// meanwhile. The engine's own code names its interface.
class SymbolTableLock {
public:
    explicit SymbolTableLock(DURVKernelInterface& engine = *kernel) : engine_(engine) {
        engine_.LockSymbols();
    }
    ~SymbolTableLock() { engine_.UnlockSymbols(); }
    SymbolTableLock(SymbolTableLock const&) = delete;
    SymbolTableLock& operator=(SymbolTableLock const&) = delete;

private:
    DURVKernelInterface& engine_;
};

} // namespace DURVPrivate
