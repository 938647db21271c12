// An object kept in static storage and never destroyed.
#pragma once

#include <new>
#include <utility>

// Holds one T made in place in its own storage and never destroyed, for what code may still use
// after the static destructors have run (a late thread at process exit, a run-time library's
// clean-up at unload). It takes nothing from the heap, so an unloaded package leaves nothing of
// it behind; what the object itself allocates it must give back through its own operations.
// Made as a function-local static (initialised once, thread-safe) or at load time; access is
// as thread-safe as T.
template <typename T> class DURVLasting {
public:
    template <typename... Args> explicit DURVLasting(Args&&... args) {
        new (m_storage) T(std::forward<Args>(args)...);
    }
    DURVLasting(DURVLasting const&) = delete;
    DURVLasting& operator=(DURVLasting const&) = delete;

    T& operator*() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

// Gives the heap of an emptied container of a DURVLasting object back. An unordered container
// keeps its bucket array when its last entry goes, and that array would stay behind an unloaded
// package; an empty container made anew takes nothing from the heap.
template <typename Container> void DURVGiveBackWhenEmpty(Container& container) {
    if (container.empty())
        Container().swap(container);
}
