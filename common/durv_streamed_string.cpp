// String with stream-style insertion of texts and numbers, used to build every report text.
#include "durv_streamed_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int kHexBit = 1;
constexpr int kOctBit = 2;
constexpr int kNumberTextSize = 64;
// Heap blocks of strings are whole multiples of the inline buffer's size.
constexpr int kBlockStep = 40;

} // namespace

DURVStreamedString& DURVStreamedString::operator<<(const DURVStackedString<40>& s) {
    if (&s == this) {
        // Appending to the source itself would chase its own growing length.
        const DURVStackedString<40> snapshot(s);
        return *this << snapshot;
    }
    const void* zero = s.length > 0 ? std::memchr(s.data, '\0', s.length) : nullptr;
    const int n = zero ? static_cast<int>(static_cast<const char*>(zero) - s.data) : s.length;
    if (n <= 0)
        return *this;
    const long total = static_cast<long>(length) + n;
    if (total >= capacity) {
        // The block that appending character by character ends with: the first multiple of the
        // step above the new length. A heap block too small grows to at least twice its size,
        // so that a text built by many insertions is copied a number of times that grows with
        // the logarithm of its length only.
        long size = kBlockStep * (total / kBlockStep) + kBlockStep;
        if (data != inlineBuffer)
            size = std::max(size, 2L * capacity);
        if (size <= std::numeric_limits<int>::max())
            Regrow(static_cast<int>(size));
    }
    concat(n, s.data);
    return *this;
}

DURVStreamedString& DURVStreamedString::operator<<(const char* text) {
    *this += text;
    return *this;
}

DURVStreamedString& DURVStreamedString::operator<<(short value) {
    // Hexadecimal and octal show the 16 bits of the value, not its widened form.
    if (flags & (kHexBit | kOctBit))
        return *this << static_cast<unsigned short>(value);
    return Print("%d", value);
}

DURVStreamedString& DURVStreamedString::operator<<(unsigned short value) {
    return PrintInBase("%x", "%o", "%u", value);
}
DURVStreamedString& DURVStreamedString::operator<<(int value) {
    return PrintInBase("%x", "%o", "%d", value);
}
DURVStreamedString& DURVStreamedString::operator<<(unsigned int value) {
    return PrintInBase("%x", "%o", "%u", value);
}
DURVStreamedString& DURVStreamedString::operator<<(long value) {
    return PrintInBase("%lx", "%lo", "%ld", value);
}
DURVStreamedString& DURVStreamedString::operator<<(unsigned long value) {
    return PrintInBase("%lx", "%lo", "%lu", value);
}
DURVStreamedString& DURVStreamedString::operator<<(float value) {
    return Print("%.10g", static_cast<double>(value));
}
DURVStreamedString& DURVStreamedString::operator<<(double value) {
    return Print("%.10g", value);
}
DURVStreamedString& DURVStreamedString::operator<<(const void* pointer) {
    return Print("%p", pointer);
}

DURVStreamedString& DURVStreamedString::operator<<(DURVSManip::Value manipulator) {
    switch (manipulator) {
    case DURVSManip::dec:
        flags = 0;
        break;
    case DURVSManip::hex:
        flags = kHexBit;
        break;
    case DURVSManip::oct:
        flags = kOctBit;
        break;
    case DURVSManip::endl:
        *this += "\n";
        break;
    case DURVSManip::ends:
        break;
    }
    return *this;
}

DURVStreamedString& DURVStreamedString::_printHex16(unsigned short value) {
    return Print("%x", value);
}
DURVStreamedString& DURVStreamedString::_printOct16(unsigned short value) {
    return Print("%o", value);
}
DURVStreamedString& DURVStreamedString::_printHex32(unsigned int value) {
    return Print("%x", value);
}
DURVStreamedString& DURVStreamedString::_printOct32(unsigned int value) {
    return Print("%o", value);
}
DURVStreamedString& DURVStreamedString::_printHex64(unsigned long value) {
    return Print("%lx", value);
}
DURVStreamedString& DURVStreamedString::_printOct64(unsigned long value) {
    return Print("%lo", value);
}

void DURVStreamedString::Regrow(int size) {
    char* block = new char[size];
    std::memcpy(block, data, static_cast<size_t>(length) + 1);
    if (data != inlineBuffer)
        delete[] data;
    data = block;
    capacity = size;
}

template <typename V> DURVStreamedString& DURVStreamedString::Print(const char* format, V value) {
    char text[kNumberTextSize];
    int written = std::snprintf(text, sizeof text, format, value);
    if (written > 0)
        concat(written < kNumberTextSize ? written : kNumberTextSize - 1, text);
    return *this;
}

template <typename V>
DURVStreamedString& DURVStreamedString::PrintInBase(const char* hex, const char* oct,
                                                    const char* decimal, V value) {
    if (flags & kHexBit)
        return Print(hex, value);
    if (flags & kOctBit)
        return Print(oct, value);
    return Print(decimal, value);
}
