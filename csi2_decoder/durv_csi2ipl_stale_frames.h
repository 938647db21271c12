// The frames that a life of the decoder left readable on its input, which the next life drops.
#pragma once

#include <cstdint>
#include <vector>

class DURVInput;
class DURVIOElt;

// The frames readable on an input when a life of the decoder ended, known by what each frame
// carries: its time of issue and timestamp, which its writer gave it when it published it.
// They were made for that life's settings (and the next life may read them again: a reader
// registered anew has consumed nothing), so none of them may fix the next life's format. A frame
// written after that life ended is new, whatever happened meanwhile to its writer, its output or
// the connection, and whichever reader kind or subsampling the input reads with: the decision
// rests on the frame alone, never on a count of slots or on the address of an output that may
// be gone. Frames come in the order they were written, so the first new frame ends the check.
// Reentrant: the decoder's own thread.
class DURVcsi2StaleFrames {
public:
    // At the end of a life: the readable frames of the FIFO the input is connected to, in place
    // of those of the previous life. Throws std::bad_alloc, with none noted.
    void Note(DURVInput& input);
    // Whether the frame is one of the noted ones; the first one that is not forgets them all.
    bool Stale(DURVIOElt& frame);

private:
    struct Stamps {
        int64_t timeOfIssue;
        int64_t timestamp;
    };
    std::vector<Stamps> noted_;
};
