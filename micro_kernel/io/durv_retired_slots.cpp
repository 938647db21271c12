// Retired FIFO slots and the count of them kept in front of each element block.
#include "durv_retired_slots.h"

#include <cstddef>
#include <memory>
#include <new>

#include "durv_folder.h"

namespace {

using Fifo = DURVFastIO<DURVIOEltImplementation>;

// In front of every element block, as long as the allocator's alignment, so that the slot areas
// keep it.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    int32_t retiredSlots; // retired slots whose data lies in the block
    bool letGo;           // the output no longer holds the block
};

BlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
}

void FreeBlock(BlockHeader* header) {
    DURV::DeallocSharedMemory(header);
}

} // namespace

void* DURVPrivate::NewElementBlock(unsigned long bytes) {
    if (bytes > static_cast<unsigned long>(-1) - sizeof(BlockHeader))
        return nullptr;
    void* memory = DURV::AllocSharedMemory(bytes + sizeof(BlockHeader));
    if (!memory)
        return nullptr;
    auto* header = new (memory) BlockHeader{0, false};
    return header + 1;
}

bool DURVPrivate::LetGoOfBlock(void* block) {
    if (!block)
        return false;
    BlockHeader* header = HeaderOf(block);
    header->letGo = true;
    if (header->retiredSlots != 0)
        return false;
    FreeBlock(header);
    return true;
}

void DURVPrivate::RetireSlot(Fifo& fifo, DURVFastIOSlotItem* slot, void* block) {
    auto fresh = std::make_unique<DURVFastIOSlotItem>();
    fresh->value.element = slot->value.element;
    fifo.slots.InsertBefore(slot, fresh.release());
    fifo.slots.Unlink(slot);
    // Linked to itself, as IsRetired tells; prev points at the count of its block.
    slot->next = slot;
    slot->prev = slot;
    if (block) {
        BlockHeader* header = HeaderOf(block);
        ++header->retiredSlots;
        slot->prev = reinterpret_cast<DURVBasicListItem*>(header);
    }
}

void DURVPrivate::ReleaseRetiredSlot(Fifo&, DURVFastIOSlotItem* slot) {
    BlockHeader* header = slot->prev == slot ? nullptr : reinterpret_cast<BlockHeader*>(slot->prev);
    delete slot;
    if (header && --header->retiredSlots == 0 && header->letGo)
        FreeBlock(header);
}
