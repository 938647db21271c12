// Slots that readers still held when their output ended the reads of its elements or let its
// element block go: taken out of the FIFO, kept until their last reader lets go, together with
// the block under them.
//
// When a shutdown ends the reads of an output's elements, or the output frees its block, a slot
// that a reader holds is retired: a new Free slot takes its place in the FIFO, so that no read
// finds it again and the writer never writes it, while the reader keeps its element (and the
// data under it) until it releases the slot. The engine runs its own copy of this code on the
// package's FIFOs (a shutdown's reader release, an engine reader's release), so every decision
// here rests on what both copies see: the slot itself and a count kept in front of the element
// block, never on a table of one copy. A retired slot is linked to itself and points at its
// block's count; the block goes when the output has let go of it and no retired slot lies in it
// any more. The count is guarded by the mutex of the FIFO whose slots lie in the block.
//
// The engine detaches a reader only once it holds no element (durv_kernel_slots.def), so every
// retired slot has a reader that releases it, through its handle, before the FIFO goes.
#pragma once

#include "durv_fastio.h"

namespace DURVPrivate {

// Whether the slot was retired: it is in no FIFO any more. The caller holds its FIFO's mutex.
inline bool IsRetired(DURVFastIOSlotItem const* slot) {
    return slot->next == slot;
}

// A new element block of bytes bytes for an output's slots (from DURV::AllocSharedMemory, with
// the count of retired slots in front of it), or null when there is no memory for it.
void* NewElementBlock(unsigned long bytes);

// The output lets go of block (null: nothing): freed at once when no retired slot lies in it
// (true), otherwise with the last of them (false). The caller holds the mutex of the FIFO whose
// slots lie in the block, or that FIFO is gone.
bool LetGoOfBlock(void* block);

// Replaces slot, held by a reader, in fifo's list by a new Free slot with the same element, and
// keeps it, as lying in block (the element block of its data, from NewElementBlock, or null),
// until its last reader lets it go. Throws std::bad_alloc with nothing changed.
void RetireSlot(DURVFastIO<DURVIOEltImplementation>& fifo, DURVFastIOSlotItem* slot, void* block)
    DURV_REQUIRES(fifo.mutex);

// The last reader of slot, retired from fifo, let it go: deletes it, and frees its block when
// the output has let go of the block and this was the last retired slot in it.
void ReleaseRetiredSlot(DURVFastIO<DURVIOEltImplementation>& fifo, DURVFastIOSlotItem* slot)
    DURV_REQUIRES(fifo.mutex);

} // namespace DURVPrivate
