// Two small records of the SDK's public interface: a symbol record and an indexed timestamp.
#pragma once

#include <cstdint>

// A record whose first field is an owned text.
struct DURVSymRec {
    DURVSymRec() = default;
    DURVSymRec(DURVSymRec const&) = delete;
    DURVSymRec& operator=(DURVSymRec const&) = delete;
    // Frees the text (a heap array) when set.
    ~DURVSymRec();

    char* name = nullptr;
};

// A timestamp with a word of its own, sortable with the C library's qsort.
struct DURVTimestampIndexed {
    uint64_t index;    // not read by the comparison
    int64_t timestamp; // microseconds

    // -1, 0 or 1 as a's timestamp is smaller than, equal to or larger than b's. Thread-safe.
    static int CompareDURVTimestampIndexed(void const* a, void const* b);
};
static_assert(sizeof(DURVTimestampIndexed) == 16, "two 64-bit words");
