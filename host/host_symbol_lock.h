// The stand-in engine's symbol-table lock: recursive, and first of the lock order in the rank
// check of the test builds (durv_lock_order.h).
#pragma once

#include <mutex>

#include "durv_lock_order.h"

// A recursive mutex (BasicLockable) that the rank check sees at the symbol table's level: a
// thread that takes it while it holds a lock of a module stops at once.
class HostSymbolLock {
public:
    HostSymbolLock() {
        DURV_RANK_LOCK(this, DURVPrivate::LockLevel::SymbolTable, nullptr,
                       "the engine's symbol-table lock", nullptr);
    }
    ~HostSymbolLock() { DURV_FORGET_LOCK_RANK(this); }
    HostSymbolLock(HostSymbolLock const&) = delete;
    HostSymbolLock& operator=(HostSymbolLock const&) = delete;

    void lock() {
        DURV_TAKING_RECURSIVE_LOCK(this);
        mutex_.lock();
    }
    void unlock() {
        mutex_.unlock();
        DURV_RELEASED_LOCK(this);
    }

private:
    std::recursive_mutex mutex_;
};
