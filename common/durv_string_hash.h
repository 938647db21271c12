// 64-bit string hash for the string-keyed hash table.
#pragma once

#include "durv_string.h"

// Hashes a string's bytes with the 64-bit lookup8 hash at level 0xDEAD. Thread-safe.
class DURVStringHashFunction {
public:
    virtual unsigned long operator()(const DURVStackedString<40>& key) const;
    virtual ~DURVStringHashFunction() = default;

    // lookup8 hash of length bytes at k, starting from level.
    static unsigned long hash(const unsigned char* k, unsigned long length, unsigned long level);
    // Reversible mixing of three 64-bit words.
    static void mix64(unsigned long& a, unsigned long& b, unsigned long& c);
};
