// String with stream-style insertion of texts and numbers, used to build every report text.
#include "durv_streamed_string.h"

#include <cstdio>

namespace {

constexpr int kHexBit = 1;
constexpr int kOctBit = 2;
constexpr int kNumberTextSize = 64;

} // namespace

DURVStreamedString& DURVStreamedString::operator<<(const DURVStackedString<40>& s) {
    if (&s == this) {
        // Appending to the source itself would chase its own growing length.
        const DURVStackedString<40> snapshot(s);
        return *this << snapshot;
    }
    for (int i = 0; i < s.length && s.data[i] != '\0'; ++i)
        concat(1, s.data + i);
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
