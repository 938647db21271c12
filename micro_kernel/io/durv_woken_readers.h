// How long a package's writer keeps a slot for each reader that a publish woke.
#pragma once

#include <array>
#include <chrono>
#include <optional>

// The patience of one package writer with the readers of its output's FIFO that a publish woke
// and that have not come for their slot yet: a reader reading with the engine's steps fails when
// the slot its wake promised is gone, so the writer keeps that slot for it (it takes another, or
// drops its sample). A reader that stays woken at every look of the writer for about a second is
// given up on until a look sees it not woken: one told to die in its read never comes back, and
// its wait stays armed, so that every publish wakes it again. A reader that answers each wake
// and waits again while the writer fills its next slot is woken at every look too: the writer
// also looks right before each publish, where such a reader is seen waiting unwoken and is
// forgotten. Package-only state, outside the shared records: one per writer, used by the
// writer's thread under the FIFO's mutex.
class DURVWokenReaders {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration Patience = std::chrono::seconds(1);
    static constexpr int MaxReaders = 32;

    // Whether the writer still keeps a slot for reader r (0..31) at a look made at `now`;
    // woken: whether that look found r woken with a slot to take. Not woken forgets r.
    bool Awaits(int r, bool woken, Clock::time_point now) {
        std::optional<Clock::time_point>& since = firstSeenWoken_[static_cast<size_t>(r)];
        if (!woken) {
            Forget(r);
            return false;
        }
        if (!since)
            since = now;
        return now - *since < Patience;
    }

    // Reader r (0..31) is not woken: the next look that finds it woken starts a new run.
    void Forget(int r) { firstSeenWoken_[static_cast<size_t>(r)].reset(); }

private:
    // The first look of the present run of looks that found each reader woken.
    std::array<std::optional<Clock::time_point>, MaxReaders> firstSeenWoken_{};
};
