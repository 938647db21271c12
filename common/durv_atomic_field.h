// Whole-value access to a plain field that threads share without a lock.
#pragma once

namespace DURVPrivate {

// Relaxed atomic read and write of a field of a record whose layout the engine fixes, so that it
// cannot become a std::atomic (std::atomic_ref does this from C++20 on). Each access sees or
// stores one whole value; nothing is ordered around it. Thread-safe, as their purpose is.
template <typename T> T AtomicLoad(T const& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

template <typename T> void AtomicStore(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

// Publication of a pointer to data written before it: whoever loads the pointer with
// AtomicLoadAcquire sees the data whole. An aligned pointer store and load do this on x86-64.
template <typename T> void AtomicStoreRelease(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

template <typename T> T AtomicLoadAcquire(T const& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

} // namespace DURVPrivate
