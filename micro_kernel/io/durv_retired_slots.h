// Slots that readers still held when their output let its element block go: taken out of the
// FIFO, kept until their last reader lets go, together with the blocks under them.
//
// When a shutdown ends the reads of an output's elements, or the output frees its block, a slot
// that a reader holds is retired: a new Free slot takes its place in the FIFO, so that no read
// finds it again and the writer never writes it, while the reader keeps its element (and the
// data under it) until it releases the slot. A block that retired slots still lie in is handed
// to this table and freed with the last of them; the output can allocate a new one at once.
// The FIFO's and the output's layouts are fixed by the engine, so this state lives beside them,
// in one table under a lock of its own: a leaf, taken under a FIFO's mutex, nothing under it.
#pragma once

#include "durv_fastio.h"

namespace DURVPrivate {

// Whether the slot was retired: it is in no FIFO any more. The caller holds its FIFO's mutex.
inline bool IsRetired(DURVFastIOSlotItem const* slot) {
    return slot->next == slot;
}

// Replaces slot, held by a reader, in fifo's list by a new Free slot with the same element, and
// keeps it, as lying in block (the element block of its data, or null), until its last reader
// lets it go. The caller holds fifo's mutex. Throws std::bad_alloc with nothing changed.
void RetireSlot(DURVFastIO<DURVIOEltImplementation>& fifo, DURVFastIOSlotItem* slot, void* block)
    DURV_REQUIRES(fifo.mutex);

// The last reader of a retired slot let it go: deletes it, and frees its block when the table
// holds the block and this was the last slot in it. The caller holds the slot's FIFO's mutex.
void ForgetRetiredSlot(DURVFastIOSlotItem* slot);

// Forgets the retired slots of fifo whose readers are all gone: the engine unregisters a reader
// that it detaches and clears its holds on the slots in the FIFO, never on the retired ones, and
// a detached reader releases nothing any more. A reader index that a new reader took meanwhile
// still counts as holding (the engine's registration does not say that it changed hands): its
// slots go once that reader is gone too. The caller holds fifo's mutex.
void ForgetRetiredSlotsOfGoneReaders(DURVFastIO<DURVIOEltImplementation>& fifo)
    DURV_REQUIRES(fifo.mutex);

// The retired slot of fifo that reader r holds, or null.
DURVFastIOSlotItem* RetiredSlotHeldBy(DURVFastIO<DURVIOEltImplementation> const& fifo, int r);

// Takes block over when a retired slot of fifo still lies in it (true: the table frees it with
// the last such slot); false, with block left to the caller, otherwise.
bool AdoptBlockOfRetiredSlots(DURVFastIO<DURVIOEltImplementation> const& fifo, void* block);

// Deletes every retired slot of fifo and frees the blocks the table holds for them: fifo is
// being deleted.
void ForgetRetiredSlots(DURVFastIO<DURVIOEltImplementation> const& fifo);

} // namespace DURVPrivate
