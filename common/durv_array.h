// Ring array with a power-of-two capacity, the SDK's indexed container.
#pragma once

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Ring array: logical element i lives at data[(start + i) & (capacity - 1)]. An owning array
// (the default) destroys its block; a non-owning one wraps a caller's block and never frees or
// replaces it until it regrows, after which it owns a copy of its former contents. Regrowing
// removes the rotation (start becomes 0). Copies are deep and always owning.
// Reentrant: no lock. Negative indexes are not allowed.
template <typename T> class DURVArray {
public:
    DURVArray() = default;
    // Non-owning view of a caller's block of blockCapacity elements (0 or a power of two), the
    // first elementCount of which are in use. The block must outlive the view.
    DURVArray(T* block, int blockCapacity, int elementCount)
        : capacity(blockCapacity), count(elementCount), data(block), ownsData(false) {}
    DURVArray(const DURVArray& other) { CopyFrom(other); }
    DURVArray(DURVArray&& other) noexcept { Steal(other); }
    DURVArray& operator=(const DURVArray& other) {
        if (this != &other) {
            DURVArray copy(other);
            Release();
            Steal(copy);
        }
        return *this;
    }
    DURVArray& operator=(DURVArray&& other) noexcept {
        if (this != &other) {
            Release();
            Steal(other);
        }
        return *this;
    }
    virtual ~DURVArray() { Release(); }

    // Logical element i, growing the array when i lies past what it may use in place: an owning
    // array uses its whole capacity (raising count to i + 1), a non-owning one only its count.
    T& operator()(int i) {
        if (i < (ownsData ? capacity : count)) {
            if (i >= count)
                count = i + 1;
            return At(i);
        }
        Regrow(i);
        count = i + 1;
        return At(i);
    }

    // Logical element i below count, without growth.
    T& operator[](int i) { return At(i); }
    const T& operator[](int i) const { return data[(start + i) & (capacity - 1)]; }

    // Adds a copy of value after the last element; value may be an element of this array.
    void Append(const T& value) {
        if (ownsData && count < capacity) {
            At(count) = value;
        } else {
            T copy(value);
            Regrow(count);
            At(count) = std::move(copy);
        }
        ++count;
    }

    int capacity = 0;
    int count = 0;
    int start = 0;
    T* data = nullptr;
    bool ownsData = true;

private:
    T& At(int i) { return data[(start + i) & (capacity - 1)]; }

    // The largest power of two an int holds: no capacity can hold an index at or above it.
    static constexpr int kLargestCapacity = 1 << 30;

    // Replaces the block by one of the smallest power of two above i (1 for i = 0) holding the
    // elements in logical order from place 0. Throws std::length_error for an index no
    // capacity holds, before anything changes.
    void Regrow(int i) {
        if (i >= kLargestCapacity)
            throw std::length_error("DURVArray: index past the largest capacity");
        int newCapacity = 1;
        while (newCapacity <= i)
            newCapacity <<= 1;
        std::unique_ptr<T[]> block(new T[newCapacity]);
        for (int k = 0; k < count; ++k)
            Transfer(block[k], At(k));
        int keptCount = count;
        Release();
        data = block.release();
        capacity = newCapacity;
        count = keptCount;
    }

    // Elements of an owned block are moved (the block dies next); those of a borrowed block are
    // copied, unless the type cannot be copied.
    void Transfer(T& to, T& from) {
        if constexpr (std::is_copy_assignable_v<T>) {
            if (!ownsData) {
                to = from;
                return;
            }
        }
        to = std::move(from);
    }

    void CopyFrom(const DURVArray& other) {
        if (other.count == 0)
            return;
        std::unique_ptr<T[]> block(new T[other.capacity]);
        for (int k = 0; k < other.count; ++k)
            block[k] = other[k];
        data = block.release();
        capacity = other.capacity;
        count = other.count;
    }

    void Steal(DURVArray& other) {
        capacity = other.capacity;
        count = other.count;
        start = other.start;
        data = other.data;
        ownsData = other.ownsData;
        other.capacity = other.count = other.start = 0;
        other.data = nullptr;
        other.ownsData = true;
    }

    void Release() {
        if (ownsData)
            delete[] data;
        capacity = count = start = 0;
        data = nullptr;
        ownsData = true;
    }
};
