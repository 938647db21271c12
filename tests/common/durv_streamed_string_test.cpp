// Streamed strings: number formats per base, string insertion, manipulators.
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "durv_streamed_string.h"

namespace {

// Copies length bytes instead of stopping at a zero byte, so the tests see every byte the string
// counts.
std::string Text(const DURVStackedString<40>& s) {
    return std::string(s.data, static_cast<size_t>(s.length));
}

} // namespace

TEST(StreamedString, NumbersFollowTheBaseInFlags) {
    struct Case {
        const char* name;
        int flags;
        void (*insert)(DURVStreamedString&);
        const char* expected;
    };
    // Flag bit 1 picks hex and bit 2 octal, hex winning when both are set (3 prints 255 as ff) and
    // a higher bit alone leaving decimal; negatives in hex or octal print as the unsigned pattern
    // of their own width, so short -1 gives ffff but int -1 gives ffffffff. Floating values ignore
    // the base and keep at most nine significant digits, 123456789012.0 becoming 1.23456789e+11,
    // while the _print helpers keep their fixed base whatever the flags.
    const Case cases[] = {
        {"short -1 hex", 1, [](DURVStreamedString& s) { s << short(-1); }, "ffff"},
        {"short -1 oct", 2, [](DURVStreamedString& s) { s << short(-1); }, "177777"},
        {"short -1 dec", 0, [](DURVStreamedString& s) { s << short(-1); }, "-1"},
        {"short min dec", 0, [](DURVStreamedString& s) { s << short(SHRT_MIN); }, "-32768"},
        {"ushort max dec", 0, [](DURVStreamedString& s) { s << (unsigned short)65535; }, "65535"},
        {"int 255 both bits", 3, [](DURVStreamedString& s) { s << 255; }, "ff"},
        {"int -1 hex", 1, [](DURVStreamedString& s) { s << -1; }, "ffffffff"},
        {"int -8 oct", 2, [](DURVStreamedString& s) { s << -8; }, "37777777770"},
        {"int min dec", 0, [](DURVStreamedString& s) { s << INT_MIN; }, "-2147483648"},
        {"unsigned max dec", 0, [](DURVStreamedString& s) { s << UINT_MAX; }, "4294967295"},
        {"long -1 hex", 1, [](DURVStreamedString& s) { s << -1L; }, "ffffffffffffffff"},
        {"long -1 oct", 2, [](DURVStreamedString& s) { s << -1L; }, "1777777777777777777777"},
        {"long min dec", 0, [](DURVStreamedString& s) { s << LONG_MIN; }, "-9223372036854775808"},
        {"ulong max dec", 0, [](DURVStreamedString& s) { s << ULONG_MAX; }, "18446744073709551615"},
        {"higher flag bits ignored", 4, [](DURVStreamedString& s) { s << 255; }, "255"},
        {"double 0.1", 1, [](DURVStreamedString& s) { s << 0.1; }, "0.1"},
        {"double 1e20", 0, [](DURVStreamedString& s) { s << 1e20; }, "1e+20"},
        {"double ten digits", 0, [](DURVStreamedString& s) { s << 123456789012.0; },
         "1.23456789e+11"},
        {"float widened", 2, [](DURVStreamedString& s) { s << 0.5f; }, "0.5"},
        {"pointer", 0, [](DURVStreamedString& s) { s << reinterpret_cast<const void*>(0x1f); },
         "0x1f"},
        {"fixed hex ignores flags", 2, [](DURVStreamedString& s) { s._printHex32(255); }, "ff"},
        {"fixed oct ignores flags", 1, [](DURVStreamedString& s) { s._printOct16(8); }, "10"},
        {"fixed hex 64", 0, [](DURVStreamedString& s) { s._printHex64(ULONG_MAX); },
         "ffffffffffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DURVStreamedString s;
        // The "<" goes in before the flags change, so each expectation also checks that the value
        // is appended after text already present.
        s << "<";
        s.flags = c.flags;
        c.insert(s);
        EXPECT_EQ(Text(s), std::string("<") + c.expected);
    }
}

TEST(StreamedString, StringInsertionStopsAtFirstZeroByte) {
    DURVStreamedString s;
    // The first string has length 5 but a zero at index 2, so only "ab" is taken from it.
    s << DURVStackedString<40>(5, "ab\0cd") << "|" << DURVStackedString<40>("ef");
    EXPECT_EQ(Text(s), "ab|ef");
}

TEST(StreamedString, StringInsertionGrowsOneCharacterAtATime) {
    // Each character follows the growth rule on its own, so 79 characters fit in 80 bytes.
    DURVStreamedString s;
    s << DURVStackedString<40>(std::string(79, 'c').c_str());
    EXPECT_EQ(s.length, 79);
    // The 40th character is the first that does not fit the 40-byte inline block, so the text
    // moves to 80 bytes, where 79 characters and the terminator just fit.
    EXPECT_EQ(s.capacity, 80);
}

// A text built by many insertions is moved to a new block only a few times, whatever is
// inserted: growing the block by the 40-byte rule would copy the whole text again every 40 bytes.
TEST(StreamedString, ManyInsertionsOfEachKindMoveTheTextAFewTimes) {
    const std::string piece(50, 'p');
    const DURVStackedString<40> stacked(piece.c_str());
    struct Kind {
        const char* name;
        std::function<void(DURVStreamedString&)> insert;
        std::string text; // what one insertion appends
    } const kinds[] = {
        {"string", [&](DURVStreamedString& s) { s << stacked; }, piece},
        {"C string", [&](DURVStreamedString& s) { s << piece.c_str(); }, piece},
        {"number", [](DURVStreamedString& s) { s << 1234567890L; }, "1234567890"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        DURVStreamedString s;
        int moves = 0;
        std::string expected;
        // Ten thousand 50-byte pieces make 500000 bytes; steps of 40 bytes would move the text
        // about 12500 times, against the limit of 20 checked below.
        for (int i = 0; i < 10000; ++i) {
            const char* before = s.data;
            kind.insert(s);
            expected += kind.text;
            // A changed data pointer is the only sign of a move, so each insertion is compared
            // with the pointer it started from.
            moves += s.data != before;
        }
        EXPECT_EQ(Text(s), expected);
        EXPECT_EQ(s.data[s.length], '\0');
        EXPECT_LT(s.length, s.capacity);
        EXPECT_LE(moves, 20);
    }
}

TEST(StreamedString, InsertingItselfDoublesTheText) {
    // A length of 3 doubles inside the inline block, 39 doubles to 78 and must leave it, and 70
    // moves from one heap block to a larger one. In the last two cases the buffer being read is
    // the one being replaced.
    for (int length : {3, 39, 70}) {
        SCOPED_TRACE(length);
        const std::string text(static_cast<size_t>(length), 'z');
        DURVStreamedString s;
        s << text.c_str();
        s << s;
        EXPECT_EQ(Text(s), text + text);
        EXPECT_EQ(s.data[s.length], '\0');
    }
}

TEST(StreamedString, ManipulatorsSetTheBase) {
    // The manipulators carry the same numbers as the base flags, so dec, hex and oct set the base
    // directly; endl appends a newline, and ends adds nothing to the counted text.
    static_assert(DURVSManip::dec == 0 && DURVSManip::hex == 1 && DURVSManip::oct == 2 &&
                  DURVSManip::endl == 16 && DURVSManip::ends == 17);
    DURVStreamedString s;
    s << DURVSManip::hex << 255 << " " << DURVSManip::oct << 8 << " " << DURVSManip::dec << 10
      << DURVSManip::endl
      << DURVSManip::ends;
    EXPECT_EQ(Text(s), "ff 10 10\n");
    // Ending the chain on dec leaves the flags at 0.
    EXPECT_EQ(s.flags, 0);

    s = "reset";
    EXPECT_EQ(Text(s), "reset");
}
