// The table of retired FIFO slots and of the element blocks it keeps for them.
#include "durv_retired_slots.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "durv_folder.h"
#include "durv_lasting.h"

namespace {

using Fifo = DURVFastIO<DURVIOEltImplementation>;

struct Retired {
    Fifo const* fifo;
    void* block; // the element block its data lies in; null when none is known
};

// The retired slots and the blocks held for them, under a lock of their own, a leaf: held only to
// read or change the table. Never destroyed: a reader thread may let a retired slot go while the
// process ends, after the static destructors ran. Entries exist only while retired slots do, so
// an unloaded package leaves nothing of the table on the heap.
struct Table {
    std::mutex mutex;
    // Every retired slot, until its last reader lets it go.
    std::map<DURVFastIOSlotItem*, Retired> retiredSlots;
    // The blocks the table holds: the number of retired slots still in each (never 0).
    std::map<void*, int> heldBlocks;
};

Table& TheTable() {
    static DURVLasting<Table> table;
    return *table;
}

// Forgets slot; the block to free when slot was the last one in a block the table holds.
void* Forget(Table& table, DURVFastIOSlotItem* slot) {
    auto found = table.retiredSlots.find(slot);
    if (found == table.retiredSlots.end())
        return nullptr;
    void* const block = found->second.block;
    table.retiredSlots.erase(found);
    auto held = table.heldBlocks.find(block);
    if (held == table.heldBlocks.end() || --held->second > 0)
        return nullptr;
    table.heldBlocks.erase(held);
    return block;
}

// Deletes the retired slots of fifo that gone(slot) picks, and frees the blocks that go with
// them.
template <typename Gone> void ForgetSlotsOf(Fifo const& fifo, Gone gone) {
    std::vector<DURVFastIOSlotItem*> slots;
    std::vector<void*> blocks;
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (auto const& [slot, retired] : table.retiredSlots) {
            if (retired.fifo == &fifo && gone(slot))
                slots.push_back(slot);
        }
        for (DURVFastIOSlotItem* slot : slots) {
            if (void* block = Forget(table, slot))
                blocks.push_back(block);
        }
    }
    for (DURVFastIOSlotItem* slot : slots)
        delete slot;
    for (void* block : blocks)
        DURV::DeallocSharedMemory(block);
}

} // namespace

void DURVPrivate::RetireSlot(Fifo& fifo, DURVFastIOSlotItem* slot, void* block) {
    auto fresh = std::make_unique<DURVFastIOSlotItem>();
    fresh->value.element = slot->value.element;
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.retiredSlots.emplace(slot, Retired{&fifo, block});
    }
    fifo.slots.InsertBefore(slot, fresh.release());
    fifo.slots.Unlink(slot);
    // Linked to itself: in no list, as IsRetired tells.
    slot->prev = slot;
    slot->next = slot;
}

void DURVPrivate::ForgetRetiredSlot(DURVFastIOSlotItem* slot) {
    void* block = nullptr;
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        block = Forget(table, slot);
    }
    delete slot;
    DURV::DeallocSharedMemory(block);
}

void DURVPrivate::ForgetRetiredSlotsOfGoneReaders(Fifo& fifo) {
    uint32_t const registered = fifo.registeredReaders;
    ForgetSlotsOf(fifo, [registered](DURVFastIOSlotItem const* slot) {
        return (slot->value.readingMask & registered) == 0;
    });
}

DURVFastIOSlotItem* DURVPrivate::RetiredSlotHeldBy(Fifo const& fifo, int r) {
    if (r < 0 || r >= Fifo::MaxReaders)
        return nullptr;
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (auto const& [slot, retired] : table.retiredSlots) {
        if (retired.fifo == &fifo && (slot->value.readingMask & (uint32_t{1} << r)) != 0)
            return slot;
    }
    return nullptr;
}

bool DURVPrivate::AdoptBlockOfRetiredSlots(Fifo const& fifo, void* block) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    int count = 0;
    for (auto const& [slot, retired] : table.retiredSlots) {
        if (retired.fifo == &fifo && retired.block == block)
            ++count;
    }
    if (count == 0)
        return false;
    table.heldBlocks[block] = count;
    return true;
}

void DURVPrivate::ForgetRetiredSlots(Fifo const& fifo) {
    ForgetSlotsOf(fifo, [](DURVFastIOSlotItem const*) { return true; });
}
