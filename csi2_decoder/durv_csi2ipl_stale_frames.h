// The frames that a life of the decoder left readable on its input, which the next life drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DURVInput;
class DURVIOElt;

// The frames readable on an input when a life of the decoder ended, each known by its slot of
// the FIFO and the time of issue and timestamp its writer gave it. They were made for that life's
// settings, read or not (a reader registered anew has consumed nothing), so none of them may fix
// the next life's format. A frame is stale only when it is one of them: it lies in a noted slot,
// carries that slot's noted stamps, and nothing in the FIFO shows the slot published again since.
// A publish moves a slot to the newest place, and nothing else moves one toward the old end: a
// noted slot that now stands newer than a slot that stood newer than it at the end of the life
// was published again. A new frame, or a slot shown published again, ends the check: frames come
// in the order they were written. A reader that consumes what it reads (every kind but the sampling
// reader) reads a published frame once, so each noted slot is dropped at most once for it.
//
// What stays ambiguous: a noted slot published again with the same stamps (an engine clock that
// stands still with a writer that leaves the stamps to the engine, or a writer that repeats its
// stamps) after every slot that stood newer than it was, in a FIFO of one slot, or in a FIFO made
// anew whose slots took the old slots' addresses (nothing else tells them apart). Its new frame
// is dropped as stale: at most once per noted slot, and for a sampling reader, which reads the
// newest frame again until another is published, until the writer publishes a frame the check
// can tell.
//
// Noted slots are compared by address with the slots the FIFO holds, under its mutex, and never
// followed: one may be gone. Reentrant: the decoder's own thread.
class DURVcsi2StaleFrames {
public:
    // At the end of a life: the readable frames of the FIFO the input is connected to, in place
    // of those of the previous life. Throws std::bad_alloc, with none noted.
    void Note(DURVInput& input);
    // Whether frame, just read from the input, is one of the noted frames.
    bool Stale(DURVInput& input, DURVIOElt& frame);

private:
    struct Frame {
        DURVIOElt const* element; // the element of its slot
        size_t place;             // of its slot in order_
        int64_t timeOfIssue;
        int64_t timestamp;
    };
    // What the FIFO shows now of a noted frame's slot.
    struct Look {
        bool publishedAgain;
        bool readerRereads; // a sampling reader reads the input
    };
    Look LookAt(DURVInput& input, Frame const& noted) const;
    void Forget();

    std::vector<void const*> order_; // every slot of the FIFO at the end of the life, newest first
    std::vector<Frame> noted_;
};
