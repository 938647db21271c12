// 64-bit string hash for the string-keyed hash table.
#include "durv_string_hash.h"

namespace {

constexpr unsigned long kStringHashLevel = 0xDEAD;
constexpr unsigned long kGoldenRatio = 0x9e3779b97f4a7c13UL;
constexpr unsigned long kBlockSize = 24;

// Eight bytes read little-endian, whatever their alignment.
unsigned long Load64(const unsigned char* k) {
    unsigned long word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | k[i];
    return word;
}

} // namespace

unsigned long DURVStringHashFunction::operator()(const DURVStackedString<40>& key) const {
    return hash(reinterpret_cast<const unsigned char*>(key.data),
                static_cast<unsigned long>(key.length), kStringHashLevel);
}

unsigned long DURVStringHashFunction::hash(const unsigned char* k, unsigned long length,
                                           unsigned long level) {
    unsigned long a = level;
    unsigned long b = level;
    unsigned long c = kGoldenRatio;
    unsigned long left = length;
    for (; left >= kBlockSize; left -= kBlockSize, k += kBlockSize) {
        a += Load64(k);
        b += Load64(k + 8);
        c += Load64(k + 16);
        mix64(a, b, c);
    }
    // The lowest byte of c is taken by the length, so the tail's bytes 16 to 22 go one byte up.
    c += length;
    for (unsigned long i = 0; i < left; ++i) {
        unsigned long byte = k[i];
        if (i < 8)
            a += byte << (8 * i);
        else if (i < 16)
            b += byte << (8 * (i - 8));
        else
            c += byte << (8 * (i - 15));
    }
    mix64(a, b, c);
    return c;
}

void DURVStringHashFunction::mix64(unsigned long& a, unsigned long& b, unsigned long& c) {
    // clang-format off: one line per step of the mixing schedule
    a -= b;
    a -= c;
    a ^= c >> 43;
    b -= c;
    b -= a;
    b ^= a << 9;
    c -= a;
    c -= b;
    c ^= b >> 8;
    a -= b;
    a -= c;
    a ^= c >> 38;
    b -= c;
    b -= a;
    b ^= a << 23;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 35;
    b -= c;
    b -= a;
    b ^= a << 49;
    c -= a;
    c -= b;
    c ^= b >> 11;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 18;
    c -= a;
    c -= b;
    c ^= b >> 22;
    // clang-format on
}
