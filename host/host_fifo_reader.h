// Reading an output's FIFO from the engine's side: one blocking read, and a reader thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "durv_event.h"
#include "host_reader_registration.h"

class DURVIOElt;
class DURVOutputImplementation;

// How a blocking read ended.
enum class HostReadResult {
    Taken,         // *handle holds a slot that the caller releases with StopReading(r, handle)
    Extra,         // the caller's extra event fired; nothing is held, the wait is abandoned
    NotRegistered, // r is not a registered reader of the FIFO
};

// One read by reader r of fifo, waiting without limit for a slot, the FIFO's cut event (the
// writer module's kill event) or `extra` (may be null). Throws what the FIFO throws: 0xDEAD
// when the cut event ends the wait, its fatal errors, -4 when a wait fails. Thread-safe for
// distinct readers.
HostReadResult HostReadSlot(HostFifo& fifo, int r, DURVEvent* extra, DURVListIterator* handle);

// An engine-side reader: registers itself on an output's FIFO with the given reader type and,
// in a thread of its own, hands every element it reads to `sink` (which runs while the slot is
// held) until stopped or until the writer's module is killed. A SamplingReader takes the newest
// image again at once while nothing newer comes: its sink sets the pace. Stop or the destructor
// ends the thread, after the sink call under way, and removes the registration.
class HostReader {
public:
    using Sink = std::function<void(DURVIOElt& element)>;

    HostReader(DURVOutputImplementation& output, int readerType, Sink sink);
    ~HostReader();
    HostReader(HostReader const&) = delete;
    HostReader& operator=(HostReader const&) = delete;

    // False when the FIFO had no free reader index: no thread runs then.
    bool Registered() const { return index_ >= 0; }
    int Index() const { return index_; }
    // Ends the thread (also while it waits) and removes the registration. Idempotent.
    void Stop();

private:
    void Run();

    HostFifo& fifo_;
    Sink sink_;
    int index_;
    // Ends a read's wait; the flag ends the reads that take a slot without waiting.
    DURVEvent stop_{false, nullptr};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
