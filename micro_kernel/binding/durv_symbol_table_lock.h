// The engine's symbol-table lock held for a scope, first of the package's lock order
// (durv_lock_order.h).
#pragma once

#include "durv_kernel_interface.h"

namespace DURVPrivate {

// Holds the engine's symbol-table lock (LockSymbols) for its scope. Taken before any lock of the
// package, around what calls the engine for a symbol under those locks: the engine's lock is
// recursive, so the calls inside take it again. The engine's own code names its interface.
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
