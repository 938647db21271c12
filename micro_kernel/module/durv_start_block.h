// The hand-over of a thread's start block, which lives on the creator's stack, to the engine.
#pragma once

#include "durv_thread.h"

namespace DURVPrivate {

// Waits until the engine has taken a start block: its thread body copies the block, then sets
// the flag, after which the block may go. Thread-safe: the creating thread waits on its own
// block.
inline void WaitUntilTaken(bool const& started) {
    while (!__atomic_load_n(&started, __ATOMIC_ACQUIRE))
        DURV::Wait4AWhile();
}

} // namespace DURVPrivate
