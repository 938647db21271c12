// The decoder's reports of dropped frames: the first drop, then a count once an interval has
// passed, then the total at the end of the run; never one per frame.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_csi2ipl_drop_report.h"

namespace {

TEST(Csi2iplDropReport, ReportsTheFirstDropACountPerIntervalAndTheTotal) {
    std::vector<std::string> texts;
    DURVcsi2DropReport::Clock::time_point now{};
    DURVcsi2DropReport report(
        "readers hold every image", [&](std::string const& text) { texts.push_back(text); },
        [&] { return now; });
    report.End("in this life");
    EXPECT_TRUE(texts.empty()) << "no drop, no total";

    for (int i = 0; i < 100; ++i)
        report.Count();
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Frame dropped: readers hold every image (further drops are counted)"}));
    now += DURVcsi2DropReport::kInterval;
    report.Count();
    now += DURVcsi2DropReport::kInterval / 2;
    report.Count();
    report.End("in this life");
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Frame dropped: readers hold every image (further drops are counted)",
                         "100 more frames dropped: readers hold every image",
                         "102 frames dropped in this life: readers hold every image"}));

    // A new run starts from its first drop.
    texts.clear();
    report.Count();
    report.End("after the start");
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Frame dropped: readers hold every image (further drops are counted)",
                         "1 frame dropped after the start: readers hold every image"}));
}

} // namespace
