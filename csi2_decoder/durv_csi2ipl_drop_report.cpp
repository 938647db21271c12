// Bounded reports of dropped frames.
#include "durv_csi2ipl_drop_report.h"

#include <utility>

DURVcsi2DropReport::DURVcsi2DropReport(std::string reason, Sink sink, Now now)
    : reason_(std::move(reason)), sink_(std::move(sink)), now_(std::move(now)) {}

// The first drop reports at once and starts the interval. Later drops add to unreported_ and
// report their count once kInterval has passed since the last report: drops at 0 s, 3 s and 11 s
// give reports at 0 s and 11 s, the second saying 2 more.
void DURVcsi2DropReport::Count() {
    ++total_;
    if (total_ == 1) {
        lastReport_ = now_();
        sink_("Frame dropped: " + reason_ + " (further drops are counted)");
        return;
    }
    ++unreported_;
    Clock::time_point const now = now_();
    if (now - lastReport_ < kInterval)
        return;
    lastReport_ = now;
    sink_(std::to_string(std::exchange(unreported_, 0)) + " more frames dropped: " + reason_);
}

void DURVcsi2DropReport::End(char const* when) {
    if (total_ != 0)
        sink_(std::to_string(total_) + (total_ == 1 ? " frame" : " frames") + " dropped " + when +
              ": " + reason_);
    // The counts reset whether or not a report was made, so the next drop reports again as a
    // first.
    total_ = 0;
    unreported_ = 0;
}
