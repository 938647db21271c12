// Ring arrays: growth by index and by appending, rotation, borrowed blocks, deep copies.
#include <climits>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "durv_array.h"
#include "durv_string.h"

using String = DURVStackedString<40>;

// Indexing with () grows only when the index reaches capacity, to the smallest power of two above
// the index, and raises count to index + 1 when that is larger: capacity 2 with index 5 becomes 8
// with count 6, while capacity 4 with count 3 and index 1 keeps both.
TEST(Array, IndexingGrowsOnlyPastCapacity) {
    struct Case {
        int capacityBefore; // 0 for an empty array, else filled by indexing capacity - 1
        int countBefore;
        int index;
        int capacity;
        int count;
        bool reallocates;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 1, true},  {4, 2, 4, 8, 5, true}, {4, 0, 2, 4, 3, false},
        {4, 3, 1, 4, 3, false}, {2, 2, 5, 8, 6, true}, {8, 8, 8, 16, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " of capacity " +
                     std::to_string(c.capacityBefore));
        DURVArray<int> array;
        // Indexing capacity - 1 makes the capacity exactly capacityBefore, as index 3 gives 4.
        if (c.capacityBefore > 0)
            array(c.capacityBefore - 1);
        for (int i = 0; i < c.countBefore; ++i)
            array[i] = 100 + i;
        // count is set directly because the indexing above left it at capacityBefore.
        array.count = c.countBefore;
        const int* before = array.data;

        array(c.index) = 7;
        EXPECT_EQ(array.capacity, c.capacity);
        EXPECT_EQ(array.count, c.count);
        EXPECT_EQ(array.data != before, c.reallocates);
        for (int i = 0; i < c.countBefore; ++i) {
            if (i != c.index) {
                EXPECT_EQ(array[i], 100 + i);
            }
        }
        EXPECT_EQ(array[c.index], 7);
    }
}

TEST(Array, RegrowingRemovesTheRotation) {
    DURVArray<int> array;
    array(7);
    // start 6 of capacity 8 makes the logical elements wrap, so element 2 lives in data[0].
    array.start = 6;
    array.count = 4;
    for (int i = 0; i < 4; ++i)
        array[i] = 10 + i;
    EXPECT_EQ(array.data[6], 10);
    EXPECT_EQ(array.data[7], 11);
    EXPECT_EQ(array.data[0], 12);
    EXPECT_EQ(array.data[1], 13);

    // Growing to 16 copies the elements in logical order from data[0] and resets start to 0.
    array(8) = 99;
    EXPECT_EQ(array.start, 0);
    EXPECT_EQ(array.capacity, 16);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(array.data[i], 10 + i);
}

// Index 2^30 would need capacity 2^31, beyond int, so the call throws std::length_error and leaves
// data, capacity, count and contents as they were.
TEST(Array, IndexesNoCapacityHoldsAreRefusedUnchanged) {
    // 2^30 and above need a capacity past the largest power of two of an int.
    for (const int index : {1 << 30, (1 << 30) + 1, INT_MAX}) {
        SCOPED_TRACE(index);
        DURVArray<int> array;
        array(2) = 5;
        const int* before = array.data;
        EXPECT_THROW(array(index), std::length_error);
        EXPECT_EQ(array.data, before);
        EXPECT_EQ(array.capacity, 4);
        EXPECT_EQ(array.count, 3);
        EXPECT_EQ(array[2], 5);
    }
}

TEST(Array, AppendingKeepsCapacityAPowerOfTwo) {
    DURVArray<String> array;
    // Append doubles the capacity only when full: 1, 2, 4, 4, 8 and so on.
    const int expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int k = 1; k <= 9; ++k) {
        array.Append(String(std::string(static_cast<size_t>(k * 10), 'a').c_str()));
        EXPECT_EQ(array.count, k);
        EXPECT_EQ(array.capacity, expected[k - 1]);
    }
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(array[k - 1].length, k * 10);
}

// At capacity 1 the array is full, so Append must grow while its argument still refers into the
// old storage; the new element must still equal the first.
TEST(Array, AppendingOwnElementWhileFull) {
    DURVArray<String> array;
    array.Append(String(std::string(60, 'x').c_str()));
    array.Append(array[0]);
    ASSERT_EQ(array.count, 2);
    EXPECT_EQ(array[1], array[0]);
}

TEST(Array, BorrowedBlockIsCopiedWhenIndexedPastCount) {
    int block[4] = {1, 2, 3, 4};
    {
        // Capacity 4 and count 2 over the caller's block: indexing below count returns the block's
        // own element, and indexing past count first copies into owned storage, so the block keeps
        // 3 at index 2.
        DURVArray<int> view(block, 4, 2);
        EXPECT_EQ(&view(1), &block[1]);
        view(2) = 30;
        EXPECT_TRUE(view.ownsData);
        EXPECT_NE(view.data, block);
        EXPECT_EQ(view.capacity, 4);
        EXPECT_EQ(view.count, 3);
        EXPECT_EQ(view[0], 1);
        EXPECT_EQ(view[1], 2);
        EXPECT_EQ(view[2], 30);
    }
    EXPECT_EQ(block[2], 3);
}

TEST(Array, CopiesAreDeepAndUnrotated) {
    DURVArray<String> original;
    original(3);
    original.start = 3;
    original.count = 2;
    original[0] = std::string(50, 'p').c_str();
    original[1] = "q";
    original[0].extra = 5;

    // Copying a rotated array yields start 0 and copies extra too; deleting the source before
    // assigned is read shows assignment shares no storage, and the move leaves the moved-from data
    // null.
    auto* source = new DURVArray<String>(original);
    DURVArray<String> assigned;
    assigned = *source;
    EXPECT_EQ(source->start, 0);
    delete source;
    EXPECT_EQ(assigned.count, 2);
    EXPECT_EQ(assigned[0], String(std::string(50, 'p').c_str()));
    EXPECT_EQ(assigned[0].extra, 5);
    EXPECT_EQ(assigned[1], String("q"));

    DURVArray<String> moved(std::move(assigned));
    EXPECT_EQ(moved.count, 2);
    EXPECT_EQ(assigned.data, nullptr);
}
