// The frames that a life of the decoder left readable on its input, which the next life drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DURVInput;
class DURVIOElt;
class DURVIOEltImplementation;
template <typename T> class DURVFastIO;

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
// The FIFO looked at is the one the input is connected to, or, once the engine has detached the
// input, the one of the output that wrote the frame the input still holds, noted when the frame
// was read: the held slot itself is never followed after the detach, as the writer's FIFO may
// have deleted it since (a stopped writer's clean-up makes every slot Free, and a change of its
// FIFO size then deletes them all). An output deleted while a reader holds one of its frames
// frees that frame under the reader, so the output must still be there.
// An input detached while it holds nothing shows no FIFO: the last look of the life stands, taken
// before its last read, when nothing newer had come for it; frames written after the detach are
// not noted.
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
    // Before each read and at the end of a life: the readable frames of the FIFO the input reads
    // from now, in place of those of the last look of the life. Without a FIFO to look at, the
    // last look stands. A look that finds no memory keeps no frames, and the end of the life
    // says so.
    void Look(DURVInput& input);
    // At the end of a life, after its last look: the frames of that look become the ones the next
    // life drops. A life that looked at no FIFO leaves those of the life before. False when the
    // last look found no memory: none are noted.
    bool EndLife();
    // Whether frame, just read from the input, is one of the noted frames. Called for every frame
    // read: notes the FIFO it came from, for the looks after a detach.
    bool Stale(DURVInput& input, DURVIOElt& frame);

private:
    using InputFifo = DURVFastIO<DURVIOEltImplementation>;
    struct Frame {
        DURVIOElt const* element; // the element of its slot
        size_t place;             // of its slot in the order of its look
        int64_t timeOfIssue;
        int64_t timestamp;
    };
    // The slots of one FIFO, newest first, and its readable frames.
    struct Frames {
        std::vector<void const*> order;
        std::vector<Frame> readable;
    };
    // What the FIFO shows now of a noted frame's slot.
    struct SlotNow {
        bool publishedAgain;
        bool readerRereads; // a sampling reader reads the input
    };
    // The FIFO the input reads from: the one it is connected to, else, while it holds the frame
    // read last, that frame's. Null when neither.
    InputFifo* FifoToLookAt(DURVInput& input) const;
    SlotNow LookAt(DURVInput& input, Frame const& noted) const;
    void Forget();

    Frames noted_;                  // of the last life, for this one
    Frames looked_;                 // the last look of this life
    InputFifo* readFrom_ = nullptr; // of the frame read last in this life
    bool lookedInLife_ = false;
    bool lookFailed_ = false;
};
