// String with stream-style insertion of texts and numbers, used to build every report text.
#include "durv_streamed_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int kHexBit = 1;
constexpr int kOctBit = 2;
constexpr int kNumberTextSize = 64;
// Heap blocks of strings are whole multiples of the inline buffer's size.
constexpr int kBlockStep = 40;

} // namespace

DURVStreamedString& DURVStreamedString::operator<<(const DURVStackedString<40>& s) {
    const void* zero = s.length > 0 ? std::memchr(s.data, '\0', s.length) : nullptr;
    Append(s.data, zero ? static_cast<int>(static_cast<const char*>(zero) - s.data) : s.length);
    return *this;
}

DURVStreamedString& DURVStreamedString::operator<<(const char* text) {
    if (text)
        Append(text, static_cast<int>(std::strlen(text)));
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
        Append("\n", 1);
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

void DURVStreamedString::Append(const char* bytes, int n) {
    if (n <= 0)
        return;
    const long total = static_cast<long>(length) + n;
    std::unique_ptr<char[]> oldBlock;
    if (total >= capacity) {
        // The block that appending character by character ends with: the first multiple of the
        // step above the new length. A heap block too small grows to at least twice its size,
        // so that a text built by many insertions is copied a number of times that grows with
        // the logarithm of its length only.
        long size = kBlockStep * (total / kBlockStep) + kBlockStep;
        if (data != inlineBuffer)
            size = std::max(size, 2L * capacity);
        if (size <= std::numeric_limits<int>::max())
            oldBlock = Regrow(static_cast<int>(size));
    }
    // The bytes may lie in the old block (a string inserted into itself): it goes only now.
    concat(n, bytes);
}

std::unique_ptr<char[]> DURVStreamedString::Regrow(int size) {
    char* block = new char[size];
    std::memcpy(block, data, static_cast<size_t>(length) + 1);
    std::unique_ptr<char[]> oldBlock(data != inlineBuffer ? data : nullptr);
    data = block;
    capacity = size;
    return oldBlock;
}

template <typename V> DURVStreamedString& DURVStreamedString::Print(const char* format, V value) {
    char text[kNumberTextSize];
    int written = std::snprintf(text, sizeof text, format, value);
    if (written > 0)
        Append(text, written < kNumberTextSize ? written : kNumberTextSize - 1);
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
