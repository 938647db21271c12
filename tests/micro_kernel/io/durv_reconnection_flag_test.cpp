// The reconnection flag's transitions: who may claim and release the hand-shake from each state.
#include <gtest/gtest.h>
#include <vector>

#include "durv_reconnection_flag.h"

namespace {

// Each value names one transition; a case applies a list of them to a new flag.
enum class Step { EngineClaims, EngineReleases, WalkClaims, WalkReleases };

// Applies step; the result of a transition that can refuse, true for the others.
bool Apply(DURVReconnectionFlag& flag, Step step) {
    // Engine claims and releases return nothing, so they count as accepted. Only the walk's claim
    // and release can report a refusal.
    switch (step) {
    case Step::EngineClaims:
        flag.ClaimForEngine();
        return true;
    case Step::EngineReleases:
        flag.ReleaseByEngine();
        return true;
    case Step::WalkClaims:
        return flag.ClaimForWalk();
    case Step::WalkReleases:
        return flag.ReleaseByWalk();
    }
    return false;
}

TEST(ReconnectionFlag, EachHolderReleasesOnlyItsOwnClaim) {
    // A case gives setup steps, which must each be accepted, and then the step under test. It
    // expects that step's result and the flag's state afterwards. For example, after WalkClaims
    // and EngineClaims the flag is raised with HeldByWalk false, so WalkReleases returns false and
    // leaves it raised.
    struct Case {
        char const* what;
        std::vector<Step> before;
        Step step;
        bool accepted;
        bool raised;
        bool walk;
    } const cases[] = {
        {"the engine claims a free flag", {}, Step::EngineClaims, true, true, false},
        {"the engine releases its claim",
         {Step::EngineClaims},
         Step::EngineReleases,
         true,
         false,
         false},
        {"a walk claims a free flag", {}, Step::WalkClaims, true, true, true},
        {"a walk releases its claim", {Step::WalkClaims}, Step::WalkReleases, true, false, false},
        {"a walk cannot claim the engine's flag",
         {Step::EngineClaims},
         Step::WalkClaims,
         false,
         true,
         false},
        {"a walk cannot release the engine's flag",
         {Step::EngineClaims},
         Step::WalkReleases,
         false,
         true,
         false},
        {"the engine takes a walk's flag over",
         {Step::WalkClaims},
         Step::EngineClaims,
         true,
         true,
         false},
        {"the walk cannot release a flag the engine took over",
         {Step::WalkClaims, Step::EngineClaims},
         Step::WalkReleases,
         false,
         true,
         false},
        {"the engine's release leaves a walk's flag up",
         {Step::WalkClaims},
         Step::EngineReleases,
         true,
         true,
         true},
        {"a second walk claim is refused", {Step::WalkClaims}, Step::WalkClaims, false, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new flag, so no state carries over from an earlier case.
        DURVReconnectionFlag flag;
        // ASSERT stops the case if a setup step is refused, since the expectations below would
        // then describe a different starting state.
        for (Step step : c.before)
            ASSERT_TRUE(Apply(flag, step));
        EXPECT_EQ(Apply(flag, c.step), c.accepted);
        EXPECT_EQ(flag.IsRaised(), c.raised);
        EXPECT_EQ(flag.HeldByWalk(), c.walk);
    }
}

} // namespace
