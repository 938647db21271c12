// The virtual-table slot of a member function, for tests of orders the engine relies on.
#pragma once

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>

// Slot index of a virtual operation: under the Itanium C++ ABI a pointer to a virtual member
// function holds 1 + the byte offset of its entry in the virtual table.
template <typename Pmf> int SlotOf(Pmf pmf) {
    static_assert(sizeof(Pmf) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer");
    std::ptrdiff_t words[2];
    std::memcpy(words, &pmf, sizeof words);
    return static_cast<int>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// An operation, the slot the engine calls it through, and the slot it has here (SlotOf).
struct ExpectedSlot {
    char const* name;
    int slot;
    int actual;
};

// Fails for every operation that is not in its slot.
inline void ExpectSlots(std::initializer_list<ExpectedSlot> operations) {
    for (ExpectedSlot const& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.actual, operation.slot);
    }
}
