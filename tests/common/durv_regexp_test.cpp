// Regular expressions: compiling, matching, captured positions and shared bodies.
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <vector>

#include <pcre.h>

#include "durv_regexp.h"

namespace {

bool Matches(DURVRegExp& re, const std::string& subject) {
    // The length is passed explicitly, so the subject is matched up to that length only.
    return re.exec(subject.c_str(), static_cast<int>(subject.size()));
}

// Runs body on a new thread with a stack of the given size and waits for it.
void RunOnStack(size_t stackBytes, std::function<void()> body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create needs.
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    // body is passed by address; the join below keeps it alive until the thread has finished.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace

TEST(RegExp, NamePattern) {
    struct Case {
        const char* subject;
        bool matches;
    };
    const Case cases[] = {
        {"input1", true}, {"a_B9", true}, {"1input", false}, {"a.b", false}, {"", false},
    };
    DURVRegExp re("^[a-zA-Z][a-zA-Z_0-9]*$", 0);
    ASSERT_TRUE(re.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(Matches(re, c.subject), c.matches);
    }
}

TEST(RegExp, CompileErrors) {
    // A null pattern fails like a malformed one: it reports an error text and an offset of at
    // least 0.
    const char* const patterns[] = {"(abc", "[a", "a)", "*a", nullptr};
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern ? pattern : "null");
        DURVRegExp re(pattern, 0);
        EXPECT_FALSE(re.Ok());
        EXPECT_NE(re.LastError(), nullptr);
        EXPECT_GE(re.ErrorOffset(), 0);
        EXPECT_FALSE(Matches(re, "abc"));
    }
    DURVRegExp none;
    // A default-constructed object has no pattern, no error text and an offset of -1, and it
    // matches nothing.
    EXPECT_FALSE(none.Ok());
    EXPECT_EQ(none.LastError(), nullptr);
    EXPECT_EQ(none.ErrorOffset(), -1);
    EXPECT_FALSE(Matches(none, ""));
}

TEST(RegExp, CapturedTexts) {
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<std::string> texts;
        std::vector<int> positions; // of every captured text, then one past the last
    };
    const Case cases[] = {
        // Five groups need a larger offset vector than a new body has.
        {"(a)(b)(c)(d)(e)", "xxabcde", {"abcde", "a", "b", "c", "d", "e"}, {2, 2, 3, 4, 5, 6, -1}},
        // An optional group that did not take part, before one that did.
        {"(x)?(b)", "ab", {"b", "", "b"}, {1, -1, 1, -1}},
        {"^[a-zA-Z][a-zA-Z_0-9]*$", "input1", {"input1"}, {0, -1}},
        {"(\\d+)-(\\d*)", "tel 12-", {"12-", "12", ""}, {4, 4, 7, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DURVRegExp re(c.pattern, 0);
        ASSERT_TRUE(Matches(re, c.subject));
        const DURVArray<DURVStackedString<40>>& texts = re.Substrings();
        // There is one text for the whole match plus one for each group, so "(a)(b)(c)(d)(e)"
        // gives 6.
        ASSERT_EQ(texts.count, static_cast<int>(c.texts.size()));
        for (int i = 0; i < texts.count; i++)
            EXPECT_EQ(std::string(texts[i].data, texts[i].length), c.texts[i]) << "text " << i;
        for (size_t i = 0; i < c.positions.size(); i++)
            EXPECT_EQ(re.Position(static_cast<int>(i)), c.positions[i]) << "text " << i;
        // An index below 0 gives -1, like the index one past the last text.
        EXPECT_EQ(re.Position(-1), -1);
    }
}

TEST(RegExp, FewerTextsReuseTheArray) {
    DURVRegExp re("(a)?(b)?c", 0);
    ASSERT_TRUE(Matches(re, "abc"));
    ASSERT_EQ(re.Substrings().count, 3);
    ASSERT_TRUE(Matches(re, "xc"));
    // A match with fewer texts shrinks the count, and positions past it give -1.
    ASSERT_EQ(re.Substrings().count, 1);
    EXPECT_STREQ(re.Substrings()[0].data, "c");
    EXPECT_EQ(re.Position(1), -1);
    ASSERT_TRUE(Matches(re, "bc"));
    ASSERT_EQ(re.Substrings().count, 3);
    // Group 1 did not take part in "bc", so its text is empty while group 2 holds "b".
    EXPECT_STREQ(re.Substrings()[1].data, "");
    EXPECT_STREQ(re.Substrings()[2].data, "b");
}

TEST(RegExp, MatchesOnlyTheGivenLength) {
    DURVRegExp re("^abc$", 0);
    // Only the first 3 bytes are the subject, so "abc" matches ^abc$ and "abcd" does not.
    EXPECT_TRUE(re.exec("abcdef", 3));
    EXPECT_FALSE(re.exec("abcdef", 4));
    // A null subject or a negative length matches nothing.
    EXPECT_FALSE(re.exec(nullptr, 0));
    EXPECT_FALSE(re.exec("abc", -1));
}

TEST(RegExp, FailedMatchKeepsPreviousResults) {
    // The second subjects fail late, after PCRE has tried (and written) offsets for the groups.
    struct Case {
        const char* pattern;
        const char* matching;
        const char* failing;
        std::vector<int> positions;
        const char* group1;
    };
    const Case cases[] = {
        {"(b+)", "abbc", "xyz", {1, 1}, "bb"},
        {"(a+)(b)", "aab", "xaaac", {0, 0, 2}, "aa"},
        {"^(x*)(y+)z$", "xxyyz", "xyyyyq", {0, 0, 2}, "xx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DURVRegExp re(c.pattern, 0);
        ASSERT_TRUE(Matches(re, c.matching));
        // The failed match leaves the texts and positions of the previous match in place.
        EXPECT_FALSE(Matches(re, c.failing));
        ASSERT_EQ(re.Substrings().count, static_cast<int>(c.positions.size()));
        for (size_t i = 0; i < c.positions.size(); i++)
            EXPECT_EQ(re.Position(static_cast<int>(i)), c.positions[i]) << "text " << i;
        EXPECT_STREQ(re.Substrings()[1].data, c.group1);
        // A subject that simply does not match is not an error.
        EXPECT_EQ(re.LastError(), nullptr);
    }
}

TEST(RegExp, CopiesShareBodyUntilSetPattern) {
    DURVRegExp re("abc", 0);
    DURVRegExp copy(re);
    ASSERT_TRUE(Matches(re, "xabc"));
    // The copy shares the body, so it sees the match made through re: "abc" starts at 1 in "xabc".
    EXPECT_EQ(copy.Position(0), 1);
    ASSERT_EQ(copy.Substrings().count, 1);

    re.SetOptions(PCRE_CASELESS);
    // After SetPattern, re has a body of its own; copy keeps the old case-sensitive "abc".
    re.SetPattern("^ABC$");
    EXPECT_TRUE(Matches(re, "abc"));
    EXPECT_FALSE(Matches(copy, "ABC"));
    EXPECT_TRUE(Matches(copy, "abc"));

    DURVRegExp assigned;
    assigned = re;
    DURVRegExp const& alias = assigned;
    // Assigning an object to itself through a reference keeps its body.
    assigned = alias;
    DURVRegExp sharing(assigned);
    // Assigning back from a copy that shares the body keeps the pattern, and it still matches
    // case-insensitively below.
    assigned = sharing;
    EXPECT_TRUE(Matches(assigned, "aBc"));
    EXPECT_EQ(re.Position(0), 0);
}

// A match nests one step per subject character here: 10,000 of them would run off a small
// thread stack (and off 8 MB ones too); the match fails with a report instead, studied or not,
// while shallow matches on the same stack still work.
TEST(RegExp, DeepMatchFailsWithAReportInsteadOfOverrunningTheStack) {
    const std::string deep = std::string(10000, 'a') + "c";
    for (bool studied : {false, true}) {
        SCOPED_TRACE(studied ? "studied" : "not studied");
        DURVRegExp re("(a|b)*c", 0);
        ASSERT_TRUE(re.Ok());
        if (studied) {
            // Studying must succeed without an error before the deep subject is tried.
            re.study_pattern();
            EXPECT_EQ(re.LastError(), nullptr);
        }
        bool shallow = false;
        bool deepMatched = true;
        // Standard error is captured to find the report of the abandoned match.
        testing::internal::CaptureStderr();
        // A 256 KiB stack is too small for 10,000 nested steps, while "abbac" needs only a few.
        RunOnStack(256 * 1024, [&] {
            shallow = Matches(re, "abbac");
            deepMatched = Matches(re, deep);
        });
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(shallow);
        // The failed deep match keeps the results of the shallow one: for "abbac", the last pass
        // of (a|b) before c took "a".
        ASSERT_EQ(re.Substrings().count, 2);
        EXPECT_EQ(std::string(re.Substrings()[1].data), "a");
        EXPECT_FALSE(deepMatched);
        // 10001 is the length of the deep subject: 10000 letters a and one c.
        EXPECT_NE(report.find("DURVRegExp::exec: match of 10001 bytes given up"), std::string::npos)
            << report;
    }
}
