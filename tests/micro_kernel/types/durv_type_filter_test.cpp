// Type filters: mask decisions, name and unit patterns, equality, and type information copies.
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "clean_exits.h"
#include "durv_type_filter.h"

namespace {

TEST(DURVTypeFilter, PredefinedFiltersDecideByMasks) {
    struct Case {
        uint64_t code;
        DURVTypeFilterBase const& filter;
        bool accepted;
    };
    // A code with 0x8000000000000000 set still passes FilterInteger32 and FilterIplImage, but
    // FilterOneInteger32 and FilterOneNumber refuse it, while bit 59 (0x0800000000000000) does not
    // block FilterOneInteger32. Two kind bits (0x6) pass the plain filter of either kind and
    // FilterOneNumber, but not FilterOneInteger32 or FilterOneFloat64. FilterAny refuses 0 and
    // 0x100000000 and accepts 0x1000000.
    Case const cases[] = {
        {0x20, DURV::FilterIplImage, true},
        {0x20, DURV::FilterImage, true},
        {0x8000000000000020, DURV::FilterIplImage, true},
        {0x8000000000000020, DURV::FilterImage, true},
        {0x8000000000000002, DURV::FilterInteger32, true},
        {0x8000000000000002, DURV::FilterOneInteger32, false},
        {0x8000000000000002, DURV::FilterOneNumber, false},
        {0x0800000000000002, DURV::FilterOneInteger32, true},
        {0x6, DURV::FilterOneInteger32, false},
        {0x6, DURV::FilterOneFloat64, false},
        {0x6, DURV::FilterOneNumber, true},
        {0x6, DURV::FilterInteger32, true},
        {0x6, DURV::FilterFloat64, true},
        {0x0, DURV::FilterAny, false},
        {0x1000000, DURV::FilterAny, true},
        {0x100000000, DURV::FilterAny, false},
        {0x1000000, DURV::FilterAnyCANFrame, true},
        {0x80000, DURV::FilterCANFrame, false},
        {0x4, DURV::FilterOneFloat, true},
        {0x4, DURV::FilterDoubles, true},
        {0x10000, DURV::FilterOneFloat32, true},
        {0x400000, DURV::FilterSignedNumbers, false},
        {0x400000, DURV::FilterUnsignedNumbers, true},
        {0x40000, DURV::FilterDynamicStructure, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "code 0x" << c.code << " filter any 0x" << c.filter.anyMask);
        DURVTypeInfo const type(c.code);
        // Match and the free DURV::TypeFilter must agree on every case.
        EXPECT_EQ(c.filter.Match(type), c.accepted);
        EXPECT_EQ(DURV::TypeFilter(type, c.filter), c.accepted);
    }
}

TEST(DURVTypeFilter, SynonymsAreDistinctObjectsWithEqualValues) {
    // Synonyms are separate objects that compare equal, while a One variant differs from its plain
    // filter.
    EXPECT_NE(&DURV::FilterDouble, &DURV::FilterFloat64);
    EXPECT_TRUE(DURV::FilterDouble == DURV::FilterFloat64);
    EXPECT_FALSE(DURV::FilterOneInteger32 == DURV::FilterInteger32);
}

TEST(DURVTypeFilter, NamePatternNeedsANameUnlessBit59IsSet) {
    // The third mask is 0x2, with a name pattern that allows an empty or cam-prefixed name and no
    // unit pattern.
    DURVTypeFilterBase const filter(0, 0, 0x2, "^(|cam.*)$", nullptr);
    struct Case {
        uint64_t code;
        bool setName;
        char const* name;
        bool accepted;
    };
    // A type with no name is refused even though the pattern accepts empty text, while
    // SetName(nullptr) creates an empty name that passes. Bit 59 skips the name pattern; bit 58
    // skips only the unit pattern, so front stays refused.
    Case const cases[] = {
        {0x2, false, nullptr, false},               // no name at all
        {0x2, true, nullptr, true},                 // empty name, pattern accepts empty
        {0x2, true, "camera", true},                // matches
        {0x2, true, "front", false},                // does not match
        {0x0800000000000002, false, nullptr, true}, // bit 59: pattern ignored
        {0x0800000000000002, true, "front", true},  // bit 59: pattern ignored
        {0x0400000000000002, true, "front", false}, // bit 58 only switches the unit off
        {0x8, true, "camera", false},               // masks still apply
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << (c.name ? c.name : "-"));
        DURVTypeInfo type(c.code);
        if (c.setName) {
            type.SetName(c.name);
        }
        EXPECT_EQ(filter.Match(type), c.accepted);
    }
}

TEST(DURVTypeFilter, UnitPatternIgnoredWithBit58) {
    DURVTypeFilterBase const filter(0, 0, 0x4, nullptr, "^m/s$");
    DURVTypeInfo type(0x4);
    // With no unit set, the unit pattern refuses, just as a missing name does.
    EXPECT_FALSE(filter.Match(type));
    type.SetUnit("m/s");
    EXPECT_TRUE(filter.Match(type));
    type.SetUnit("km/h");
    EXPECT_FALSE(filter.Match(type));
    type.code |= DURVType::IgnoreUnitPattern;
    EXPECT_TRUE(filter.Match(type));
}

TEST(DURVTypeFilter, EqualityComparesMasksAndPatternTexts) {
    static char const patternA[] = "^a$";
    static char const patternB[] = "^a$"; // equal text, other storage
    DURVTypeFilterBase const withA(0, 0, 0x2, patternA);
    DURVTypeFilterBase const withB(0, 0, 0x2, patternB);
    DURVTypeFilterBase const without(0, 0, 0x2);
    DURVTypeFilterBase const otherUnit(0, 0, 0x2, patternA, "^s$");
    // Patterns compare by text, not by address. A pattern against none is unequal in either order,
    // and so are differing unit patterns.
    EXPECT_TRUE(withA == withB);
    EXPECT_FALSE(withA == without);
    EXPECT_FALSE(without == withA);
    EXPECT_FALSE(withA == otherUnit);
}

TEST(DURVTypeFilter, CopyCompilesItsOwnPatterns) {
    DURVTypeInfo type(0x2);
    type.SetName("abc");
    auto original = std::make_unique<DURVTypeFilterBase>(0, 0, 0x2, "^abc$");
    ASSERT_TRUE(original->Match(type));
    DURVTypeFilterBase copy(*original);
    // A copy starts without compiled expressions and compiles its own on first Match, so
    // destroying the original below leaves it working.
    EXPECT_EQ(copy.compiledName, nullptr);
    original.reset(); // must not take the copy's expressions with it
    EXPECT_TRUE(copy.Match(type));
    DURVTypeFilterBase assigned(0, 0, 0x1);
    assigned = copy;
    // Assignment likewise never takes over the source's compiled expression.
    EXPECT_NE(assigned.compiledName, copy.compiledName);
    EXPECT_TRUE(assigned.Match(type));
}

TEST(DURVTypeFilter, PatternFilterIsSafeUnderConcurrentFirstUse) {
    // Neither pattern has been compiled yet, so the threads below race on first use.
    DURVTypeFilterBase const filter(0, 0, 0x2, "^cam[0-9]+$", "^px$");
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::atomic<int> mismatches{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            DURVTypeInfo good(0x2);
            good.SetName("cam7");
            good.SetUnit("px");
            DURVTypeInfo bad(0x2);
            bad.SetName("cam");
            bad.SetUnit("px");
            ready.fetch_add(1);
            // Spin until every thread is ready, so their first Match calls overlap as much as
            // possible.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kRounds; ++i) {
                // Threads alternate good and bad types out of phase. cam fails ^cam[0-9]+$, so a
                // wrong answer in either direction counts as a mismatch.
                bool const useGood = (i + t) % 2 == 0;
                if (filter.Match(useGood ? good : bad) != useGood) {
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// Threads that test a model's static pattern filter while their process ends: the filter's
// destruction at exit waits for the match under way and leaves the later ones a refusal, never
// a freed pattern.
TEST(DURVTypeFilter, ProcessEndsCleanlyWhileThreadsMatchPatterns) {
    ExpectCleanExits(DURV_TYPE_FILTER_EXIT_CHILD);
}

TEST(DURVTypeInfo, AssignmentAndCopyAreDeep) {
    DURVTypeInfo source(0x100);
    source.SetName("matrix");
    DURVTypeInfo target(0x2);
    target.SetUnit("m");
    // Assignment copies the code and gives the target its own copy of the name.
    target = source;
    EXPECT_EQ(target.code, 0x100u);
    ASSERT_NE(target.name, nullptr);
    EXPECT_NE(target.name, source.name);
    EXPECT_STREQ(target.name->data, "matrix");
    EXPECT_EQ(target.unit, nullptr); // source has no unit: the target loses its own

    DURVTypeInfo const copy(source);
    ASSERT_NE(copy.name, nullptr);
    EXPECT_NE(copy.name, source.name);
    EXPECT_STREQ(copy.name->data, "matrix");

    // Self-assignment through a reference must keep the name.
    DURVTypeInfo const& alias = target;
    target = alias;
    EXPECT_STREQ(target.name->data, "matrix");
}

TEST(DURVTypeInfo, SetWithNullCreatesAnEmptyText) {
    DURVTypeInfo type(0x2);
    // Null makes a zero-length text rather than leaving the pointer null, which is why an empty
    // name passes the name pattern test above while no name fails.
    type.SetName(nullptr);
    type.SetUnit(nullptr);
    ASSERT_NE(type.name, nullptr);
    ASSERT_NE(type.unit, nullptr);
    EXPECT_EQ(type.name->length, 0);
    EXPECT_EQ(type.unit->length, 0);
}

} // namespace
