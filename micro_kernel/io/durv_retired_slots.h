// Element blocks that outputs let go of while something may still reach them, and the slots that
// readers held then, kept by the package until nothing does.
//
// A shutdown makes every slot of its outputs' FIFOs Free, also the slots that readers still hold
// (a viewer showing the last image, a downstream component), and then lets go of the outputs'
// element blocks. Such a reader releases its slot later with whichever copy of the FIFO code it
// runs, the engine's or the package's, which only clears its bit in the slot's readingMask and
// makes the slot Published: nothing there can free a block or tell a writer to keep off the slot.
// So when an output lets go of its block (FreeBuffer) or gives its slots a new one (an
// allocation), every slot still in the FIFO whose readingMask is not 0 is retired: taken out of
// the FIFO, a new Free slot taking its place, so that no read finds it again, no writer writes it
// and no allocation changes its element. The slots retired and the block under them are kept
// here, in a table of the package's copy, until every one of those slots has lost its last
// reader bit; the package frees them when it next looks at the output (its next FreeBuffer or
// allocation, or its destructor). A block that a writer may still write into (its component
// outlived the death wait) is kept until the output goes.
//
// Only the package's copy touches the table: FreeBuffer and the allocations (reached from the
// component's FreeBuffers and Start through slots of the component's and the output's vtables,
// or from component code), the FIFO size's property callback and the output's destructor. What it
// reads of the records is what both copies write under the FIFO's mutex: the list of slots and each
// slot's readingMask. The table's lock is a leaf, never held with the FIFO's mutex. Thread-safe.
#pragma once

class DURVOutputImplementation;

namespace DURVPrivate {

// The output lets go of block, its element block (null: none). The slots that readers hold are
// retired and keep the block until their last reader lets go. The other slots become Free and,
// unless writerMayWrite, lose their data pointers; a slot still Writing, or writerMayWrite, keeps
// the block until the output goes. Frees what was kept for the output and is reached no more.
void LetGoOfBlock(DURVOutputImplementation& output, void* block, bool writerMayWrite);

// Before the output's slots are laid out on a new block, or replaced by new slots (a change of
// its FIFO size): the slots that readers hold are retired, and what was kept for the output and
// is reached no more is freed. False, with no slot changed, while a slot is being written, or
// while a reader holds a slot and the output still has its block (the slot would outlive it);
// also when there was no memory to retire a held one.
bool ReadyToReplaceSlots(DURVOutputImplementation& output);

// The output goes, with its FIFO: frees every block and slot kept for it.
void ForgetKeptBlocks(DURVOutputImplementation& output);

} // namespace DURVPrivate
