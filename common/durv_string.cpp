// Byte string that keeps short texts inside the object and long ones in a heap block.
#include "durv_string.h"

namespace {

// Buffer size for a text of length characters: inline below n, else a heap block of whole
// steps of n bytes with room for the terminating zero byte and at least one more character.
int BufferSize(int length, int n) {
    return length < n ? n : n * ((length + 1) / n) + n;
}

} // namespace

template <int N>
DURVStackedString<N>& DURVStackedString<N>::operator=(const DURVStackedString& other) {
    if (this == &other)
        return *this;
    Reset(other.data, other.length);
    extra = other.extra;
    return *this;
}

template <int N> DURVStackedString<N>& DURVStackedString<N>::operator=(const char* text) {
    Reset(text, text ? Strlen(text) : 0);
    extra = 0;
    return *this;
}

template <int N> DURVStackedString<N>::~DURVStackedString() {
    if (data != inlineBuffer)
        delete[] data;
}

template <int N> void DURVStackedString<N>::init(int n, const char* bytes) {
    if (n < 0)
        n = 0;
    extra = 0;
    capacity = BufferSize(n, N);
    data = capacity == N ? inlineBuffer : new char[capacity];
    length = bytes ? n : 0;
    if (length > 0)
        DURV::Memcpy(data, bytes, length);
    data[length] = '\0';
}

template <int N> void DURVStackedString<N>::concat(int n, const char* bytes) {
    if (n <= 0)
        return;
    int total = length + n;
    if (total < capacity) {
        // The bytes may be this string's own text.
        DURV::Memmove(data + length, bytes, n);
    } else {
        int size = BufferSize(total, N);
        char* block = new char[size];
        DURV::Memcpy(block, data, length);
        // The old buffer is freed only after the copy: the bytes may lie in it.
        DURV::Memcpy(block + length, bytes, n);
        if (data != inlineBuffer)
            delete[] data;
        data = block;
        capacity = size;
    }
    length = total;
    data[length] = '\0';
}

template <int N> DURVStackedString<N>& DURVStackedString<N>::operator+=(const char* text) {
    if (text)
        concat(Strlen(text), text);
    return *this;
}

template <int N> DURVArray<DURVStackedString<N>> DURVStackedString<N>::Split(char separator) const {
    DURVArray<DURVStackedString> parts;
    int begin = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && data[i] != separator)
            continue;
        int partLength = 0;
        while (begin + partLength < i && data[begin + partLength] != '\0')
            ++partLength;
        parts.Append(DURVStackedString(partLength, data + begin));
        begin = i + 1;
    }
    return parts;
}

template <int N>
DURVStackedString<N> DURVStackedString<N>::Join(const char* a, int aLength, const char* b,
                                                int bLength) {
    DURVStackedString joined(aLength + bLength, nullptr);
    joined.concat(aLength, a);
    joined.concat(bLength, b);
    return joined;
}

template <int N> void DURVStackedString<N>::Reset(const char* bytes, int n) {
    int size = BufferSize(n, N);
    char* target = size == N ? inlineBuffer : new char[size];
    // Move, not copy: an inline target may overlap an inline source. A heap source stays
    // alive until the text is safe in the new buffer.
    if (n > 0)
        DURV::Memmove(target, bytes, n);
    target[n] = '\0';
    if (data != inlineBuffer)
        delete[] data;
    data = target;
    capacity = size;
    length = n;
}

template class DURVStackedString<40>;
