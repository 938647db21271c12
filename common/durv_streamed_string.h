// String with stream-style insertion of texts and numbers, used to build every report text.
#pragma once

#include <memory>

#include "durv_string.h"

// Stream manipulator values. They convert to int with these values; inserted into a
// DURVStreamedString, dec, hex and oct select the base of later integer insertions, endl
// appends a line feed and ends appends nothing (the text is always zero-terminated).
struct DURVSManip {
    enum Value : int { dec = 0, hex = 1, oct = 2, endl = 16, ends = 17 };
};

// DURVStackedString<40> that appends what is inserted with <<. Integers follow the base in
// flags (bit 0 hexadecimal, tested first; bit 1 octal; else decimal; hexadecimal and octal show
// the two's-complement bits of negative values); floating point is written as "%.10g" in the
// numeric locale of the thread. A char or bool has no insertion of its own and goes in as its
// int value. Reentrant.
class DURVStreamedString : public DURVStackedString<40> {
public:
    DURVStreamedString() = default;
    using DURVStackedString<40>::operator=;

    // Every insertion appends its text in one step, into the buffer that appending character
    // by character would end with; a heap block too small for it is replaced by one of at least
    // twice its size, so that a text built by many insertions is copied only a few times.
    // A string inserts its characters up to its length or its first zero byte, whichever comes
    // first; it may be this string.
    DURVStreamedString& operator<<(const DURVStackedString<40>& s);
    DURVStreamedString& operator<<(const char* text);
    DURVStreamedString& operator<<(short value);
    DURVStreamedString& operator<<(unsigned short value);
    DURVStreamedString& operator<<(int value);
    DURVStreamedString& operator<<(unsigned int value);
    DURVStreamedString& operator<<(long value);
    DURVStreamedString& operator<<(unsigned long value);
    DURVStreamedString& operator<<(float value);
    DURVStreamedString& operator<<(double value);
    DURVStreamedString& operator<<(const void* pointer);
    DURVStreamedString& operator<<(DURVSManip::Value manipulator);

    // Fixed-base insertions that ignore flags.
    DURVStreamedString& _printHex16(unsigned short value);
    DURVStreamedString& _printOct16(unsigned short value);
    DURVStreamedString& _printHex32(unsigned int value);
    DURVStreamedString& _printOct32(unsigned int value);
    DURVStreamedString& _printHex64(unsigned long value);
    DURVStreamedString& _printOct64(unsigned long value);

    int flags = 0; // integer base: bit 0 hexadecimal, bit 1 octal, neither decimal

private:
    // Appends n bytes, which may lie in this string's own buffer, by the growth rule above.
    void Append(const char* bytes, int n);
    // Moves the text into a new heap block of size bytes; returns the heap block it left, if
    // any, for the caller to free once nothing reads it.
    std::unique_ptr<char[]> Regrow(int size);
    // Appends one value formatted by printf rules; the widest result (a 64-bit octal or a
    // "%.10g" double) fits the local buffer.
    template <typename V> DURVStreamedString& Print(const char* format, V value);
    // Picks the format for the base in flags.
    template <typename V>
    DURVStreamedString& PrintInBase(const char* hex, const char* oct, const char* decimal, V value);
};

static_assert(sizeof(DURVStreamedString) == 80, "streamed string layout changed");
