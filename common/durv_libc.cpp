// Thin wrappers over the C library.
#include "durv_libc.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace DURV {

void* Memcpy(void* destination, const void* source, long length) {
    // A zero or negative length copies nothing and touches neither pointer.
    if (length <= 0)
        return destination;
    return std::memcpy(destination, source, static_cast<size_t>(length));
}

void* Memset(void* destination, int value, long length) {
    return std::memset(destination, value, static_cast<size_t>(length));
}

void* Memmove(void* destination, const void* source, long length) {
    return std::memmove(destination, source, static_cast<size_t>(length));
}

int Memcmp(const void* a, const void* b, long length) {
    // A zero or negative length compares nothing and reports the blocks as equal.
    if (length <= 0)
        return 0;
    return std::memcmp(a, b, static_cast<size_t>(length));
}

double Modf(double value, double* integral) {
    return std::modf(value, integral);
}
double Fabs(double value) {
    return std::fabs(value);
}

int Strlen(const char* text) {
    // A null text counts as empty instead of reaching strlen.
    return text ? static_cast<int>(std::strlen(text)) : 0;
}
int Strcmp(const char* a, const char* b) {
    return std::strcmp(a, b);
}

int Strncmp(const char* a, const char* b, long count) {
    return std::strncmp(a, b, static_cast<size_t>(count));
}

int Stricmp(const char* a, const char* b) {
    // Bytes are read as unsigned, so bytes from 0x80 upward sort after all of ASCII and are never
    // folded.
    auto lower = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    };
    // The loop stops at the first differing folded byte, or when both texts end together. "Abc"
    // against "aBD" returns 'c' - 'd', that is -1; "ab" against "abc" returns 0 - 'c'.
    for (;; ++a, ++b) {
        int ca = lower(*a);
        int cb = lower(*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

const char* Strstr(const char* text, const char* pattern) {
    return std::strstr(text, pattern);
}
char* Strcpy(char* destination, const char* source) {
    return std::strcpy(destination, source);
}

char* Strncpy(char* destination, const char* source, int count) {
    return std::strncpy(destination, source, static_cast<size_t>(static_cast<long>(count)));
}

char* Strcat(char* destination, const char* source) {
    return std::strcat(destination, source);
}
const char* Strchr(const char* text, char c) {
    return std::strchr(text, c);
}
char* Strchr(char* text, char c) {
    return std::strchr(text, c);
}
char* Strdup(const char* text) {
    return ::strdup(text);
}

int Atoi(const char* text) {
    // Parses base 10 with no end pointer: text after the digits is ignored, and text with no
    // digits gives 0.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}
int64_t Atoi64(const char* text) {
    return std::strtoll(text, nullptr, 10);
}
long Strtol(const char* text, char** end, int base) {
    return std::strtol(text, end, base);
}

unsigned long Strtoul(const char* text, char** end, int base) {
    return std::strtoul(text, end, base);
}

int64_t Strtoi64(const char* text, char** end, int base) {
    return std::strtoll(text, end, base);
}

uint64_t Strtoui64(const char* text, char** end, int base) {
    return std::strtoull(text, end, base);
}

double Strtod(const char* text, char** end) {
    return std::strtod(text, end);
}

bool IsSpace(char c) {
    // The cast keeps bytes above 0x7F non-negative, which is the range isspace accepts besides
    // EOF.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    // Only ASCII '0' to '9' count, whatever the locale.
    return c >= '0' && c <= '9';
}

namespace {

// Writes magnitude in base after an optional minus sign; digits come out least significant
// first and are reversed in place.
char* WriteDigits(uint64_t magnitude, bool negative, char* text, int base) {
    // An unsupported base writes an empty text and no digits.
    if (base < 2 || base > 36) {
        text[0] = '\0';
        return text;
    }
    char* out = text;
    if (negative)
        *out++ = '-';
    char* first = out;
    // A do-while loop, so zero still writes the single digit "0". Digits come out least
    // significant first: 10 in base 10 is written '0','1', and the loop below swaps them to "10".
    do {
        int digit = static_cast<int>(magnitude % static_cast<unsigned>(base));
        *out++ = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    *out = '\0';
    // Only the digits are reversed, never a leading '-'.
    for (char* last = out - 1; first < last; ++first, --last) {
        char c = *first;
        *first = *last;
        *last = c;
    }
    return text;
}

} // namespace

char* Itoa(int value, char* text, int base) {
    // The magnitude is taken in 64 bits, so the negation of INT_MIN, 2147483648, fits. Other bases
    // format the 32-bit pattern, so -1 in base 16 gives "ffffffff".
    if (base == 10 && value < 0)
        return WriteDigits(0u - static_cast<uint64_t>(static_cast<int64_t>(value)), true, text,
                           base);
    return WriteDigits(static_cast<uint32_t>(value), false, text, base);
}

char* Itoa(long value, char* text, int base) {
    // Unsigned negation of the 64-bit pattern gives the magnitude even for the most negative long.
    // Other bases format all 64 bits: up to 64 binary digits plus the zero byte.
    if (base == 10 && value < 0)
        return WriteDigits(0u - static_cast<uint64_t>(value), true, text, base);
    return WriteDigits(static_cast<uint64_t>(value), false, text, base);
}

char* Itoa(unsigned long value, char* text, int base) {
    return WriteDigits(value, false, text, base);
}

} // namespace DURV
