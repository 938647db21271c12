// Text encoding conversion: wide text, invalid input, locale forms in child processes, threads.
#include <cstdlib>
#include <cwchar>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "clean_exits.h"
#include "durv_child_process.h"
#include "durv_iconv.h"

namespace {

// Gives the sentinel "<null>" when conversion fails, so a failure compares unequal to any expected
// text. The converted buffer is freed with the matching wide release.
std::wstring ToWide(const char* utf8) {
    wchar_t* wide = DURVIconv::UTF8ToWide(utf8);
    if (!wide)
        return L"<null>";
    std::wstring result = wide;
    DURVIconv::releaseWide(wide);
    return result;
}

// Works like ToWide in the other direction and frees the result with the UTF-8 release.
std::string ToUtf8(const wchar_t* wide) {
    char* utf8 = DURVIconv::wideToUTF8(wide);
    if (!utf8)
        return "<null>";
    std::string result = utf8;
    DURVIconv::releaseUTF8(utf8);
    return result;
}

// "é€😀": 2-, 3- and 4-byte sequences.
constexpr const char* kMultibyte = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
// The same three characters as single wide characters. The last is above U+FFFF, so it fits in one
// wchar_t only where wchar_t has 32 bits, as on Linux.
constexpr const wchar_t* kMultibyteWide = L"\u00e9\u20ac\U0001F600";

} // namespace

TEST(Iconv, WideConversionsBothWays) {
    const std::string longAscii(1000, 'x'); // grows the output several times towards wide text
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
        int columns;
    };
    const Case cases[] = {
        {"empty", "", L"", 0},
        {"ascii", "abc", L"abc", 3},
        {"multibyte", kMultibyte, kMultibyteWide, 3},
        {"long ascii", longAscii, std::wstring(1000, L'x'), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToWide(c.utf8.c_str()), c.wide);
        EXPECT_EQ(ToUtf8(c.wide.c_str()), c.utf8);
        // Columns count characters, not bytes: the multibyte case is 9 bytes but 3 columns.
        EXPECT_EQ(DURVIconv::NbColumns(c.utf8.c_str()), c.columns);
        // On success the filling form must replace the prior content, also for the empty text,
        // where the result is an empty string.
        DURVStackedString<40> filled("unchanged");
        EXPECT_TRUE(DURVIconv::wideToUTF8(c.wide.c_str(), filled));
        EXPECT_STREQ(filled.data, c.utf8.c_str());
    }
}

TEST(Iconv, InvalidInputGivesNothing) {
    struct Case {
        const char* name;
        const char* utf8;
    };
    // The cases are a byte never valid in UTF-8, sequences cut short at the end and before more
    // text, an overlong form of '/', and an encoded UTF-16 surrogate. Each must be refused.
    const Case cases[] = {
        {"invalid byte", "ab\xff"},
        {"cut short at the end", "ab\xc3"},
        {"cut short before more text", "a\xe2\x82z"},
        {"overlong slash", "\xc0\xaf"},
        {"surrogate", "\xed\xa0\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToWide(c.utf8), L"<null>");
        // NbColumns signals invalid text with -1 rather than counting the part it could read.
        EXPECT_EQ(DURVIconv::NbColumns(c.utf8), -1);
    }
    // A lone high surrogate and a code point just past U+10FFFF, each zero-terminated. On failure
    // the filling form returns false and leaves its target as it was.
    const wchar_t badWide[][2] = {{0xD800, 0}, {0x110000, 0}};
    for (const wchar_t* wide : badWide) {
        SCOPED_TRACE(static_cast<unsigned>(wide[0]));
        EXPECT_EQ(ToUtf8(wide), "<null>");
        DURVStackedString<40> filled("unchanged");
        EXPECT_FALSE(DURVIconv::wideToUTF8(wide, filled));
        EXPECT_STREQ(filled.data, "unchanged");
    }
}

TEST(Iconv, NullTextsGiveNull) {
    EXPECT_EQ(DURVIconv::localeToUTF8(nullptr), nullptr);
    EXPECT_EQ(DURVIconv::UTF8ToLocale(nullptr), nullptr);
    EXPECT_EQ(DURVIconv::UTF8ToWide(nullptr), nullptr);
    EXPECT_EQ(DURVIconv::wideToUTF8(nullptr), nullptr);
    DURVStackedString<40> filled("unchanged");
    EXPECT_FALSE(DURVIconv::localeToUTF8(nullptr, filled));
    EXPECT_FALSE(DURVIconv::wideToUTF8(nullptr, filled));
    EXPECT_STREQ(filled.data, "unchanged");
    // convert with no converter returns null.
    EXPECT_EQ(DURVIconv::convert(nullptr, "abc", 4), nullptr);
    // The release functions accept null.
    DURVIconv::releaseLocale(nullptr);
    DURVIconv::releaseWide(nullptr);
    DURVIconv::releaseUTF8(nullptr);
}

TEST(Iconv, OwnConverterTerminatesUnterminatedInput) {
    // An unknown codeset gives no handle at all, rather than one that fails later.
    EXPECT_EQ(DURVIconv::open("UTF-8", "NO-SUCH-CODESET"), nullptr);
    DURVIconvHandle* toLatin1 = DURVIconv::open("UTF-8", "ISO-8859-1");
    ASSERT_NE(toLatin1, nullptr);
    // Five bytes with no zero after them. convert takes the length and must stop there, returning
    // a zero-terminated Latin-1 text in which é has become the single byte 0xE9.
    const char text[] = {'c', 'a', 'f', '\xc3', '\xa9'}; // no terminating zero
    char* latin1 = DURVIconv::convert(toLatin1, text, sizeof text);
    ASSERT_NE(latin1, nullptr);
    EXPECT_STREQ(latin1, "caf\xe9");
    // The converted text is released with releaseLocale, and the handle from open is closed after
    // it.
    DURVIconv::releaseLocale(latin1);
    DURVIconv::close(toLatin1);
}

TEST(Iconv, ConcurrentConversionsStayIntact) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    // Each thread counts into its own element, so the counters need no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                // Each text is unique to its thread and round; for example, thread 2 in round 3
                // gives the suffix 1003. A result from another thread's conversion would therefore
                // not match.
                const std::string text = std::string(kMultibyte) + std::to_string(t * kRounds + i);
                wchar_t* wide = DURVIconv::UTF8ToWide(text.c_str());
                char* back = DURVIconv::wideToUTF8(wide);
                // A failed wide conversion passes null on, and the conversion back then gives null
                // too, which counts as a failure.
                if (!back || text != back)
                    ++failures[t];
                DURVIconv::releaseWide(wide);
                DURVIconv::releaseUTF8(back);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Threads that convert while their process ends: the closing of the converters at exit waits
// for the conversion under way and leaves the later ones a null result, never a freed converter.
TEST(Iconv, ProcessEndsCleanlyWhileThreadsConvert) {
    ExpectCleanExits(DURV_ICONV_EXIT_CHILD);
}

// The locale cases run in child processes: each needs the locale set from the environment
// before the first conversion of the process, and the very first wide conversion of the process
// is the one that would carry a byte-order mark.
TEST(IconvLocale, ChildProcesses) {
    // The Latin-1 locale is compiled with localedef into a temporary folder. LOCPATH in the
    // child's environment makes the C library look for locales there.
    durv_test::TemporaryFolder locales;
    ASSERT_FALSE(locales.Path().empty());
    ASSERT_TRUE(durv_test::BuildLatin1Locale(locales.Path())) << "localedef failed";
    struct Case {
        const char* test;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"IconvInChild.Utf8Locale", {"LC_ALL=C.UTF-8"}},
        {"IconvInChild.Latin1Locale",
         {"LOCPATH=" + locales.Path(), std::string("LC_ALL=") + durv_test::kLatin1Locale}},
        {"IconvInChild.AsciiLocale", {"LC_ALL=C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        // Each case reruns one IconvInChild test in a child process with that environment. A zero
        // exit means its expectations held.
        EXPECT_EQ(durv_test::RunTestInChild(c.test, c.environment), 0);
    }
}

namespace {

std::string ToLocale(const char* utf8) {
    char* converted = DURVIconv::UTF8ToLocale(utf8);
    if (!converted)
        return "<null>";
    std::string result = converted;
    DURVIconv::releaseLocale(converted);
    return result;
}

std::string FromLocale(const char* text) {
    // Starts at "<null>" so that a refused text, which leaves the target untouched, reads as the
    // sentinel.
    DURVStackedString<40> out("<null>");
    DURVIconv::localeToUTF8(text, out);
    return out.data;
}

} // namespace

TEST(IconvInChild, Utf8Locale) {
    // Outside a child process these tests skip, since their locale would not be set before the
    // first conversion.
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process started by IconvLocale.ChildProcesses";
    // First conversions of the process, one per wide converter: no byte-order mark either way.
    EXPECT_EQ(ToWide(kMultibyte), kMultibyteWide);
    EXPECT_EQ(ToUtf8(kMultibyteWide), kMultibyte);
    EXPECT_TRUE(DURVIconv::isLocaleUTF8());
    EXPECT_EQ(ToLocale(kMultibyte), kMultibyte);
    EXPECT_EQ(FromLocale(kMultibyte), kMultibyte);
    EXPECT_EQ(ToLocale(""), "");
    // Taking the locale from the environment leaves the numeric category at C, even with LC_ALL
    // set to C.UTF-8.
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(IconvInChild, Latin1Locale) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process started by IconvLocale.ChildProcesses";
    EXPECT_FALSE(DURVIconv::isLocaleUTF8());
    EXPECT_EQ(ToLocale("caf\xc3\xa9"), "caf\xe9");
    EXPECT_EQ(FromLocale("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(ToLocale("\xe2\x82\xac"), "<null>") << "the euro sign has no Latin-1 form";
    // Text cut short in the middle of é is refused rather than converted up to the cut.
    EXPECT_EQ(ToLocale("caf\xc3"), "<null>");
    // Columns are counted on the UTF-8 text whatever the locale: "café" is 5 bytes and 4 columns.
    EXPECT_EQ(DURVIconv::NbColumns("caf\xc3\xa9"), 4);
}

TEST(IconvInChild, AsciiLocale) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process started by IconvLocale.ChildProcesses";
    EXPECT_FALSE(DURVIconv::isLocaleUTF8());
    EXPECT_EQ(ToLocale("plain"), "plain");
    // The C locale can carry é in neither direction, so both conversions give the sentinel.
    EXPECT_EQ(ToLocale("caf\xc3\xa9"), "<null>");
    EXPECT_EQ(FromLocale("caf\xe9"), "<null>");
}
