// Regular expressions: compiling, matching, captured positions and shared bodies.
#include <gtest/gtest.h>
#include <string>

#include <pcre.h>

#include "durv_regexp.h"

namespace {

bool Matches(DURVRegExp& re, const std::string& subject) {
    return re.exec(subject.c_str(), static_cast<int>(subject.size()));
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
    EXPECT_FALSE(none.Ok());
    EXPECT_EQ(none.LastError(), nullptr);
    EXPECT_EQ(none.ErrorOffset(), -1);
    EXPECT_FALSE(Matches(none, ""));
}

TEST(RegExp, PositionsOfCapturedTexts) {
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<int> positions; // of every captured text, then one past the last
    };
    const Case cases[] = {
        // Five groups need a larger offset vector than a new body has.
        {"(a)(b)(c)(d)(e)", "xxabcde", {2, 2, 3, 4, 5, 6, -1}},
        // An optional group that did not take part, before one that did.
        {"(x)?(b)", "ab", {1, -1, 1, -1}},
        {"b", "abc", {1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DURVRegExp re(c.pattern, 0);
        ASSERT_TRUE(Matches(re, c.subject));
        for (size_t i = 0; i < c.positions.size(); i++)
            EXPECT_EQ(re.Position(static_cast<int>(i)), c.positions[i]) << "text " << i;
        EXPECT_EQ(re.Position(-1), -1);
    }
}

TEST(RegExp, MatchesOnlyTheGivenLength) {
    DURVRegExp re("^abc$", 0);
    EXPECT_TRUE(re.exec("abcdef", 3));
    EXPECT_FALSE(re.exec("abcdef", 4));
    EXPECT_FALSE(re.exec(nullptr, 0));
    EXPECT_FALSE(re.exec("abc", -1));
}

TEST(RegExp, FailedMatchKeepsPreviousResults) {
    DURVRegExp re("(b+)", 0);
    ASSERT_TRUE(Matches(re, "abbc"));
    EXPECT_FALSE(Matches(re, "xyz"));
    EXPECT_EQ(re.Position(1), 1);
    EXPECT_EQ(re.LastError(), nullptr);
}

TEST(RegExp, CopiesShareBodyUntilSetPattern) {
    DURVRegExp re("abc", 0);
    DURVRegExp copy(re);
    ASSERT_TRUE(Matches(re, "xabc"));
    EXPECT_EQ(copy.Position(0), 1);

    re.SetOptions(PCRE_CASELESS);
    re.SetPattern("^ABC$");
    EXPECT_TRUE(Matches(re, "abc"));
    EXPECT_FALSE(Matches(copy, "ABC"));
    EXPECT_TRUE(Matches(copy, "abc"));

    DURVRegExp assigned;
    assigned = re;
    assigned = assigned;
    DURVRegExp sharing(assigned);
    assigned = sharing;
    EXPECT_TRUE(Matches(assigned, "aBc"));
    EXPECT_EQ(re.Position(0), 0);
}
