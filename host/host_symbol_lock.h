// The stand-in engine's symbol-table lock, plain or recursive, first of the lock order in the rank
// check of the test builds (durv_lock_order.h).
#pragma once

#include <mutex>

#include "durv_lock_order.h"

// A mutex (BasicLockable) that the rank check sees at the symbol table's level: a thread that
// takes it while it holds a lock of a module stops at once. Whether a thread may take it again
// while it holds it is chosen at construction, as engines may differ there; the rank check stops
// a thread that takes the plain one twice, where it would otherwise deadlock.
class HostSymbolLock {
public:
    enum class Kind { Plain, Recursive };

    explicit HostSymbolLock(Kind kind) : kind_(kind) {
        DURV_RANK_LOCK(this, DURVPrivate::LockLevel::SymbolTable, nullptr,
                       "the engine's symbol-table lock", nullptr);
    }
    ~HostSymbolLock() { DURV_FORGET_LOCK_RANK(this); }
    HostSymbolLock(HostSymbolLock const&) = delete;
    HostSymbolLock& operator=(HostSymbolLock const&) = delete;

    Kind GetKind() const { return kind_; }

    void lock() {
        if (kind_ == Kind::Recursive) {
            DURV_TAKING_RECURSIVE_LOCK(this);
            recursive_.lock();
        } else {
            DURV_TAKING_LOCK(this);
            plain_.lock();
        }
    }
    void unlock() {
        if (kind_ == Kind::Recursive)
            recursive_.unlock();
        else
            plain_.unlock();
        DURV_RELEASED_LOCK(this);
    }

private:
    Kind const kind_;
    std::mutex plain_;
    std::recursive_mutex recursive_;
};
