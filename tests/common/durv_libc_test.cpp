// C-library wrappers: the few that differ from libc.
#include <climits>
#include <gtest/gtest.h>
#include <string>

#include "durv_libc.h"

TEST(Libc, StrlenOfNullAndEmptyIsZero) {
    // A null pointer gives 0, the same as the empty string.
    EXPECT_EQ(DURV::Strlen(nullptr), 0);
    EXPECT_EQ(DURV::Strlen(""), 0);
    EXPECT_EQ(DURV::Strlen("abc"), 3);
}

TEST(Libc, StricmpFoldsAsciiLettersOnly) {
    // Letters are folded to lower case before subtracting, so "ABC" against "abd" gives 'c' - 'd'.
    // '[' and '{' are 32 apart like a case pair but are not letters, so they stay unequal.
    EXPECT_EQ(DURV::Stricmp("ABC", "abd"), 'c' - 'd');
    EXPECT_EQ(DURV::Stricmp("A[", "a{"), '[' - '{');
    EXPECT_EQ(DURV::Stricmp("abc", "ABC"), 0);
    EXPECT_GT(DURV::Stricmp("ab", "a"), 0);
    // Bytes above 127 are not folded and compare as unsigned values, giving +32 for é against É.
    EXPECT_EQ(DURV::Stricmp("\xe9", "\xc9"), 0xe9 - 0xc9);
}

TEST(Libc, ClassifiersTakeHighBytes) {
    EXPECT_TRUE(DURV::IsSpace(' '));
    // High bytes such as 0xA0 and 0xB7 are taken as plain values and classified as neither space
    // nor digit.
    EXPECT_FALSE(DURV::IsSpace('\xa0'));
    EXPECT_TRUE(DURV::IsDigit('7'));
    EXPECT_FALSE(DURV::IsDigit('\xb7'));
}

TEST(Libc, ItoaCases) {
    struct Case {
        long value;
        int base;
        bool intForm;
        const char* expected;
    };
    // The int form writes negatives in bases other than 10 as their 32-bit two's complement, and
    // the long form writes them as 64 bits. Base 10 keeps the minus sign, also for INT_MIN and
    // LONG_MIN. Bases outside 2 to 36 give an empty text.
    const Case cases[] = {
        {255, 16, true, "ff"},
        {-255, 10, true, "-255"},
        {-1, 2, true, "11111111111111111111111111111111"},
        {-1, 16, true, "ffffffff"},
        {-1, 16, false, "ffffffffffffffff"},
        {0, 10, true, "0"},
        {35, 36, true, "z"},
        {INT_MIN, 10, true, "-2147483648"},
        {LONG_MIN, 10, false, "-9223372036854775808"},
        {10, 1, true, ""},
        {10, 37, false, ""},
        {10, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " base " + std::to_string(c.base));
        char text[80];
        if (c.intForm)
            DURV::Itoa(static_cast<int>(c.value), text, c.base);
        else
            DURV::Itoa(c.value, text, c.base);
        EXPECT_STREQ(text, c.expected);
    }
    char text[80];
    // The unsigned long form returns the buffer it wrote.
    EXPECT_STREQ(DURV::Itoa(ULONG_MAX, text, 10), "18446744073709551615");
}

TEST(Libc, AtoiStopsAtFirstNonDigit) {
    EXPECT_EQ(DURV::Atoi("12abc"), 12);
    EXPECT_EQ(DURV::Atoi("x"), 0);
    // Atoi64 takes values past the 32-bit range.
    EXPECT_EQ(DURV::Atoi64("-9000000000"), -9000000000LL);
}

TEST(Libc, MemcpyOfZeroCopiesNothing) {
    std::string source(100, 'x');
    std::string target(100, '.');
    // A zero length writes nothing, while the long-length form copies all 100 bytes.
    DURV::Memcpy(&target[0], source.data(), 0);
    EXPECT_EQ(target, std::string(100, '.'));
    DURV::Memcpy(&target[0], source.data(), 100L);
    EXPECT_EQ(target, source);
}
