// Byte strings: buffer sizing, growth, copies, overlapping sources, joining and splitting.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_string.h"

using String = DURVStackedString<40>;

namespace {

std::string Text(const String& s) {
    return std::string(s.data, static_cast<size_t>(s.length));
}

// A string is inline exactly when its data points at its own inlineBuffer.
bool IsInline(const String& s) {
    return s.data == s.inlineBuffer;
}

// Checks the invariants every string keeps: terminated, inline exactly at capacity 40.
void ExpectSound(const String& s) {
    EXPECT_EQ(s.data[s.length], '\0');
    // Capacity 40 and the inline buffer go together: a heap block is never 40 bytes, and the
    // inline one is never anything else.
    EXPECT_EQ(IsInline(s), s.capacity == 40);
    EXPECT_LT(s.length, s.capacity);
}

} // namespace

TEST(StackedString, BufferFollowsSizingRuleOnEveryCreation) {
    struct Case {
        int length;
        int capacity;
    };
    // Below 40 bytes the text stays inline; longer texts get (length + 1) / 40 * 40 + 40 bytes in
    // integer arithmetic, so 40 gives 80, 79 gives 120 and 119 gives 160.
    const Case cases[] = {{0, 40}, {1, 40}, {39, 40}, {40, 80}, {79, 120}, {80, 120}, {119, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        const std::string text(static_cast<size_t>(c.length), 'x');
        String constructed(text.c_str());
        String fromBytes(c.length, text.data());
        // Starting from a heap text shows that assignment sizes for the new text instead of
        // keeping the old block.
        String assigned("some earlier text that is long enough to live on the heap");
        assigned = text.c_str();
        String copied(constructed);
        String copyAssigned;
        copyAssigned = constructed;
        // All five ways of making a string must follow the same sizing rule.
        for (const String* s : {&constructed, &fromBytes, &assigned, &copied, &copyAssigned}) {
            EXPECT_EQ(s->capacity, c.capacity);
            EXPECT_EQ(Text(*s), text);
            ExpectSound(*s);
        }
    }
}

TEST(StackedString, AppendingGrowsOnlyWhenFull) {
    struct Case {
        int length;
        int appended;
        int capacity;
    };
    // Appending grows only when the new length and its terminator no longer fit. Thus 40 plus 39
    // makes 79 and stays at 80, while 40 plus 40 makes 80 and moves to 120, the same size a fresh
    // 80-byte text gets.
    const Case cases[] = {
        {38, 1, 40},   {39, 1, 80},  {0, 40, 80},   {40, 39, 80},
        {40, 40, 120}, {79, 1, 120}, {80, 40, 160}, {10, 100, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " + " + std::to_string(c.appended));
        const std::string head(static_cast<size_t>(c.length), 'h');
        const std::string tail(static_cast<size_t>(c.appended), 't');
        String viaConcat(head.c_str());
        viaConcat.concat(c.appended, tail.data());
        String viaPlus(head.c_str());
        viaPlus += tail.c_str();
        for (const String* s : {&viaConcat, &viaPlus}) {
            EXPECT_EQ(s->capacity, c.capacity);
            EXPECT_EQ(Text(*s), head + tail);
            ExpectSound(*s);
        }
    }
}

TEST(StackedString, NeverShrinksByAppendingButAssignmentResizes) {
    String s(std::string(100, 'a').c_str());
    // Appending nothing keeps the 120-byte block, but assigning a short text brings the string
    // back to the 40-byte inline buffer.
    s += "";
    EXPECT_EQ(s.capacity, 120);
    s = "short";
    EXPECT_EQ(s.capacity, 40);
    EXPECT_EQ(Text(s), "short");
}

TEST(StackedString, ConcatKeepsZeroBytes) {
    String s("ab");
    // concat copies the byte count it is given, zero bytes included; a count of 0 with a null
    // pointer appends nothing.
    s.concat(3, "x\0y");
    EXPECT_EQ(s.length, 5);
    EXPECT_EQ(Text(s), std::string("abx\0y", 5));
    s.concat(0, nullptr);
    EXPECT_EQ(s.length, 5);
}

TEST(StackedString, NullTextsAndNegativeLengthsAreEmpty) {
    const char* none = nullptr;
    String constructed(none);
    EXPECT_EQ(constructed.length, 0);
    ExpectSound(constructed);

    // Fifty bytes from a null pointer still get the 80-byte block sized for 50, but the text stays
    // empty and terminated.
    String fromBytes(50, none);
    EXPECT_EQ(fromBytes.length, 0);
    EXPECT_EQ(fromBytes.capacity, 80);
    EXPECT_EQ(fromBytes.data[0], '\0');

    String assigned(std::string(60, 'a').c_str());
    assigned.extra = 7;
    // Assigning a null text empties the string and also clears extra.
    assigned = none;
    EXPECT_EQ(assigned.length, 0);
    EXPECT_EQ(assigned.extra, 0);
    ExpectSound(assigned);

    String negative(-5, "abc");
    EXPECT_EQ(negative.length, 0);
    ExpectSound(negative);

    String appended("abc");
    appended += none;
    EXPECT_EQ(Text(appended), "abc");
}

TEST(StackedString, ExtraTravelsWithCopiesOnly) {
    String source(std::string(45, 's').c_str());
    source.extra = 42;
    // extra is carried by copy construction and copy assignment, but it is reset to 0 when the
    // string is built from or assigned C text.
    String copied(source);
    EXPECT_EQ(copied.extra, 42);
    String assigned("x");
    assigned = source;
    EXPECT_EQ(assigned.extra, 42);
    assigned = "text";
    EXPECT_EQ(assigned.extra, 0);
    EXPECT_EQ(String("abc").extra, 0);

    // Joining with a null pointer keeps the string operand's extra in either order, while joining
    // with an empty C string gives 0.
    EXPECT_EQ((source + nullptr).extra, 42);
    EXPECT_EQ((nullptr + source).extra, 42);
    EXPECT_EQ((source + "").extra, 0);
}

TEST(StackedString, SelfAssignmentChangesNothing) {
    // Length 5 keeps the string inline and 60 puts it on the heap, so self-assignment is checked
    // in both buffers; text, capacity and extra must all survive.
    for (int length : {5, 60}) {
        SCOPED_TRACE(length);
        const std::string text(static_cast<size_t>(length), 'q');
        String s(text.c_str());
        s.extra = 9;
        const int capacity = s.capacity;
        const String& alias = s;
        s = alias;
        EXPECT_EQ(Text(s), text);
        EXPECT_EQ(s.capacity, capacity);
        EXPECT_EQ(s.extra, 9);
    }
}

TEST(StackedString, CopiesOwnTheirBuffers) {
    // The original is allocated so it can be deleted while its copies live on; its 90 bytes are on
    // the heap, and the copies must not share that block.
    auto* original = new String(std::string(90, 'o').c_str());
    String copied(*original);
    String assigned;
    assigned = *original;
    EXPECT_NE(copied.data, original->data);
    delete original;
    EXPECT_EQ(Text(copied), std::string(90, 'o'));
    EXPECT_EQ(Text(assigned), std::string(90, 'o'));
}

// Sources that lie inside the target: the text must be read before the buffer changes.
TEST(StackedString, SourceMayOverlapTarget) {
    struct Case {
        const char* name;
        int length;
        void (*apply)(String&);
        std::string (*expected)(const std::string&);
    };
    // Cutting 60 letters to 30 drops below 40 and returns to the inline buffer, 90 stays on the
    // heap, and appending itself at 30 reaches 60 and must leave the inline buffer while still
    // reading from it.
    const Case cases[] = {
        {"assign own tail", 20, [](String& s) { s = s.data + 5; },
         [](const std::string& t) { return t.substr(5); }},
        {"assign own tail from heap to inline", 60, [](String& s) { s = s.data + 30; },
         [](const std::string& t) { return t.substr(30); }},
        {"assign own tail, stays on heap", 100, [](String& s) { s = s.data + 10; },
         [](const std::string& t) { return t.substr(10); }},
        {"append itself inline", 10, [](String& s) { s += s.data; },
         [](const std::string& t) { return t + t; }},
        {"append itself, inline to heap", 30, [](String& s) { s += s.data; },
         [](const std::string& t) { return t + t; }},
        {"append itself, heap to larger heap", 70, [](String& s) { s += s.data; },
         [](const std::string& t) { return t + t; }},
        {"concat own bytes", 50, [](String& s) { s.concat(s.length, s.data); },
         [](const std::string& t) { return t + t; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < c.length; ++i)
            text += static_cast<char>('a' + i % 26);
        String s(text.c_str());
        c.apply(s);
        EXPECT_EQ(Text(s), c.expected(text));
        ExpectSound(s);
    }
}

TEST(StackedString, PlusJoinsInOrderAndSizesForTheTotal) {
    const String head(std::string(30, 'h').c_str());
    // 30 plus 20 makes 50, which the creation rule sizes to 80.
    const String joined = head + std::string(20, 't').c_str();
    EXPECT_EQ(Text(joined), std::string(30, 'h') + std::string(20, 't'));
    EXPECT_EQ(joined.capacity, 80);
    const String reversed = "ab" + String("cd");
    EXPECT_EQ(Text(reversed), "abcd");
    // A null right operand adds nothing.
    EXPECT_EQ((String("x") + nullptr).length, 1);
}

TEST(StackedString, EqualityComparesLengthAndBytes) {
    // Equality needs the same length and the same bytes, zero bytes included, so "a" and "a\0"
    // differ by length alone.
    EXPECT_EQ(String("abc"), String("abc"));
    EXPECT_NE(String("abc"), String("abd"));
    EXPECT_NE(String("ab"), String("abc"));
    EXPECT_NE(String(3, "a\0b"), String(3, "a\0c"));
    EXPECT_EQ(String(3, "a\0b"), String(3, "a\0b"));
    EXPECT_NE(String(1, "a"), String(2, "a\0"));
}

TEST(StackedString, SplitKeepsEmptyParts) {
    struct Case {
        String text;
        char separator;
        std::vector<std::string> parts;
        int capacity;
    };
    // An empty text gives one empty part, and a trailing separator gives an empty last part. The
    // part array's capacity here is the count rounded up to a power of two: 3 parts give 4, and 5
    // give 8.
    const Case cases[] = {
        {"", ':', {""}, 1},
        {"a::b", ':', {"a", "", "b"}, 4},
        {"a|b|", '|', {"a", "b", ""}, 4},
        {"|", '|', {"", ""}, 2},
        {"abc", '|', {"abc"}, 1},
        {String(7, "a\0b|cd|"), '|', {"a", "cd", ""}, 4},
        {"1,2,3,4,5", ',', {"1", "2", "3", "4", "5"}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.text) + " at " + c.separator);
        // A part holding a zero byte keeps only the bytes before it, so "a\0b" yields "a".
        const DURVArray<String> parts = c.text.Split(c.separator);
        ASSERT_EQ(parts.count, static_cast<int>(c.parts.size()));
        EXPECT_EQ(parts.capacity, c.capacity);
        for (int i = 0; i < parts.count; ++i) {
            EXPECT_EQ(Text(parts[i]), c.parts[static_cast<size_t>(i)]);
            ExpectSound(parts[i]);
        }
    }
}

TEST(StackedString, SplitPartsOutliveTheirSource) {
    // Both halves are longer than 40 bytes, so each part has its own heap block and stays readable
    // after the source is deleted.
    auto* text = new String((std::string(50, 'a') + "/" + std::string(45, 'b')).c_str());
    const DURVArray<String> parts = text->Split('/');
    delete text;
    ASSERT_EQ(parts.count, 2);
    EXPECT_EQ(Text(parts[0]), std::string(50, 'a'));
    EXPECT_EQ(Text(parts[1]), std::string(45, 'b'));
}
