// The decoder's reports of frames dropped for one reason, bounded however many frames go.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Counts the frames dropped for one reason and reports them as information a bounded number of
// times: the first drop, then the count of the drops since the last report once an interval has
// passed, and the total when the run of drops ends (End: at the end of a life, or when the
// reason is over). A frame rate of drops thus makes a report per interval, not per frame.
// Reentrant: one thread at a time.
class DURVcsi2DropReport {
public:
    using Clock = std::chrono::steady_clock;
    // Receives each report's text.
    using Sink = std::function<void(std::string const& text)>;
    // The time now; the steady clock unless a test gives its own.
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::seconds kInterval{10};

    // reason completes "Frame dropped: " and "N frames dropped ...: ".
    DURVcsi2DropReport(std::string reason, Sink sink, Now now = Clock::now);

    // One more frame dropped.
    void Count();
    // The run of drops ends: reports its total (when there was a drop) with `when`, e.g. "in
    // this life", and starts a new run.
    void End(char const* when);

    uint64_t Total() const { return total_; }

private:
    std::string const reason_;
    Sink const sink_;
    Now const now_;
    uint64_t total_ = 0;      // drops of this run
    uint64_t unreported_ = 0; // drops since the last report
    Clock::time_point lastReport_{};
};
