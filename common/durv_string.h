// Byte string that keeps short texts inside the object and long ones in a heap block.
#pragma once

#include "durv_array.h"
#include "durv_libc.h"

// The SDK's one string class: a zero-terminated byte string whose text stays in inlineBuffer
// while it has fewer than N characters and otherwise lives in a heap block sized in steps of N
// bytes. Every source text may lie inside the target string itself (assignment, +=, concat).
// Null texts are taken as the empty text. Reentrant: one string, one thread at a time.
template <int N> class DURVStackedString {
public:
    DURVStackedString() { inlineBuffer[0] = '\0'; }
    // Copies a zero-terminated text; implicit so that texts pass where strings are expected.
    DURVStackedString(const char* text) { init(Strlen(text), text); }
    // Copies n bytes, zero bytes included.
    DURVStackedString(int n, const char* bytes) { init(n, bytes); }
    DURVStackedString(const DURVStackedString& other) {
        init(other.length, other.data);
        extra = other.extra;
    }
    DURVStackedString& operator=(const DURVStackedString& other);
    DURVStackedString& operator=(const char* text);
    virtual ~DURVStackedString();

    // Sets up a string that owns no heap block (a constructor's job): buffer sized for n, the
    // first n bytes copied (none for null bytes or a negative n), extra 0. A heap block held
    // before is not freed.
    void init(int n, const char* bytes);
    // Appends n raw bytes (zero bytes included); bytes must be valid when n is above 0.
    void concat(int n, const char* bytes);
    DURVStackedString& operator+=(const char* text);
    // The parts between separators, empty ones included: one more part than separators. Each
    // part ends at its first zero byte.
    DURVArray<DURVStackedString> Split(char separator) const;

    friend bool operator==(const DURVStackedString& a, const DURVStackedString& b) {
        return a.length == b.length && DURV::Memcmp(a.data, b.data, a.length) == 0;
    }
    friend bool operator!=(const DURVStackedString& a, const DURVStackedString& b) {
        return !(a == b);
    }
    // The two texts in the order written; extra is the string's own when text is null, else 0.
    friend DURVStackedString operator+(const DURVStackedString& s, const char* text) {
        return text ? Join(s.data, s.length, text, Strlen(text)) : s;
    }
    friend DURVStackedString operator+(const char* text, const DURVStackedString& s) {
        return text ? Join(text, Strlen(text), s.data, s.length) : s;
    }

    int length = 0;   // characters before the terminating zero byte
    int capacity = N; // size of the buffer that data designates; N exactly when inline
    int extra = 0;    // carried by copies, never interpreted
    char* data = inlineBuffer;
    char inlineBuffer[N];

private:
    static int Strlen(const char* text) { return DURV::Strlen(text); }
    static DURVStackedString Join(const char* a, int aLength, const char* b, int bLength);
    // Replaces the text by n bytes that may lie inside this string's own buffer.
    void Reset(const char* bytes, int n);
};

extern template class DURVStackedString<40>;

// Strings sit inside records that the engine reads (type names and units of I/O elements).
static_assert(sizeof(DURVStackedString<40>) == 72, "string layout changed");
