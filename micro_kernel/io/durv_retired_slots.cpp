// The table of element blocks and retired slots that the package keeps for its outputs.
#include "durv_retired_slots.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "durv_fastio.h"
#include "durv_folder.h"
#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_output.h"
#include "durv_ranked_mutex.h"
#include "durv_thread.h"

namespace {

using SlotItem = DURVFastIOSlotItem;

// What an output let go of while something could still reach it.
struct Kept {
    void* block = nullptr;        // null: only retired slots
    std::vector<SlotItem*> slots; // retired, held by readers when they were
    bool writerMayWrite = false;  // kept until the output goes
};

// Never destroyed: an output may go after the static destructors ran (a package's module deleted
// by an engine thread at the process's end). An entry exists only while something is kept for
// its output, so an unloaded package leaves nothing of the table on the heap.
struct KeptTable {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the kept blocks' table lock"};
    std::unordered_map<DURVOutputImplementation const*, std::vector<Kept>> kept;
};

KeptTable& Table() {
    static DURVLasting<KeptTable> table;
    return *table;
}

std::vector<Kept> TakeKept(DURVOutputImplementation const& output) {
    KeptTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto found = table.kept.find(&output);
    if (found == table.kept.end())
        return {};
    std::vector<Kept> kept = std::move(found->second);
    table.kept.erase(found);
    DURVGiveBackWhenEmpty(table.kept);
    return kept;
}

// Hands kept back to the table. Without memory for the entry, what it holds stays allocated for
// good: never freed under a reader.
void Keep(DURVOutputImplementation const& output, std::vector<Kept> kept) {
    if (kept.empty())
        return;
    KeptTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    try {
        std::vector<Kept>& entry = table.kept[&output];
        entry.insert(entry.end(), std::make_move_iterator(kept.begin()),
                     std::make_move_iterator(kept.end()));
    } catch (std::bad_alloc const&) {
    }
}

void Dispose(Kept& kept) {
    for (SlotItem* slot : kept.slots)
        delete slot;
    DURV::DeallocSharedMemory(kept.block);
}

// Puts what nothing reaches any more (no writer, and no reader bit left on its retired slots) at
// the end of kept, and returns how many entries come before it. Allocates nothing. The caller
// holds the FIFO's mutex.
size_t SortOutUnreached(std::vector<Kept>& kept) {
    auto reached = [](Kept const& entry) {
        return entry.writerMayWrite ||
               std::any_of(entry.slots.begin(), entry.slots.end(),
                           [](SlotItem const* slot) { return slot->value.readingMask != 0; });
    };
    return static_cast<size_t>(std::partition(kept.begin(), kept.end(), reached) - kept.begin());
}

// Takes slot, which a reader holds, out of the FIFO: a new Free slot with its element but no data
// takes its place. Throws std::bad_alloc with nothing changed.
void Retire(DURVIOMonitorImplementation& fifo, SlotItem* slot, Kept& into)
    DURV_REQUIRES(fifo.mutex) {
    into.slots.reserve(into.slots.size() + 1);
    auto fresh = std::make_unique<SlotItem>();
    fresh->value.element = slot->value.element;
    fresh->value.element.data = nullptr;
    fifo.slots.InsertBefore(slot, fresh.release());
    fifo.slots.Unlink(slot);
    into.slots.push_back(slot);
}

// How long an output lets woken readers take their slots before it takes readable slots out of
// their reach, in steps of about 10 ms.
constexpr int WokenReaderSteps = 100;

// Lets each reader that a publish woke take its slot (it then holds it, and the slot is retired
// with its data) before the caller makes slots Free or retires them: a woken reader that finds
// nothing fails, reported by the FIFO as fatal, and stops reading. A woken reader that does not
// come back (a sequential reader whose read found nothing leaves its wait armed, and a later
// publish sets its event) is given up on after about a second. Holds the FIFO's mutex on return.
void LetWokenReadersTake(DURVIOMonitorImplementation& fifo) DURV_REQUIRES(fifo.mutex) {
    for (int step = 0; step < WokenReaderSteps && fifo.AnyWokenReader(); ++step) {
        fifo.mutex.Release();
        DURV::Wait4AWhile();
        fifo.mutex.Lock();
    }
}

bool Held(SlotItem const* slot) {
    return slot->value.state != Writing && slot->value.readingMask != 0;
}

// Frees the entries of kept from `reached` on and hands the others back to the table.
void Settle(DURVOutputImplementation const& output, std::vector<Kept> kept, size_t reached) {
    for (size_t i = reached; i < kept.size(); ++i)
        Dispose(kept[i]);
    kept.resize(reached);
    Keep(output, std::move(kept));
}

} // namespace

void DURVPrivate::LetGoOfBlock(DURVOutputImplementation& output, void* block, bool writerMayWrite) {
    DURVIOMonitorImplementation* const fifo = output.monitor;
    std::vector<Kept> kept = TakeKept(output);
    if (!fifo) {
        // No slot can reach anything.
        DURV::DeallocSharedMemory(block);
        Settle(output, std::move(kept), 0);
        return;
    }
    Kept current{block, {}, writerMayWrite};
    // Without room to keep it, the block stays allocated for good: never freed under a reader.
    size_t reached = 0;
    bool room = true;
    try {
        kept.reserve(kept.size() + 1);
    } catch (std::bad_alloc const&) {
        room = false;
    }
    {
        DURVMutexGuard guard(fifo->mutex);
        LetWokenReadersTake(*fifo);
        SlotItem* next = nullptr;
        for (SlotItem* slot = fifo->slots.First(); slot && block; slot = next) {
            next = slot->Next();
            if (slot->value.state == Writing) {
                current.writerMayWrite = true;
                continue;
            }
            if (Held(slot)) {
                try {
                    Retire(*fifo, slot, current);
                } catch (std::bad_alloc const&) {
                    // It stays in the FIFO, held, and keeps the block until the output goes.
                    current.writerMayWrite = true;
                }
                continue;
            }
            // Not readable: also a slot that a release after the clean-up published again, or
            // an element of the data about to go.
            slot->value.state = Free;
            if (!writerMayWrite)
                slot->value.element.data = nullptr;
        }
        if (room && (current.block || !current.slots.empty()))
            kept.push_back(std::move(current));
        reached = SortOutUnreached(kept);
    }
    Settle(output, std::move(kept), reached);
}

bool DURVPrivate::ReadyToReplaceSlots(DURVOutputImplementation& output) {
    DURVIOMonitorImplementation* const fifo = output.monitor;
    if (!fifo)
        return true;
    std::vector<Kept> kept = TakeKept(output);
    Kept retired;
    bool ready = true;
    try {
        kept.reserve(kept.size() + 1);
    } catch (std::bad_alloc const&) {
        ready = false;
    }
    size_t reached = 0;
    {
        DURVMutexGuard guard(fifo->mutex);
        LetWokenReadersTake(*fifo);
        for (SlotItem* slot = fifo->slots.First(); slot && ready; slot = slot->Next())
            ready = slot->value.state != Writing && !(output.bufferBlock && Held(slot));
        SlotItem* next = nullptr;
        for (SlotItem* slot = fifo->slots.First(); slot && ready; slot = next) {
            next = slot->Next();
            if (!Held(slot))
                continue;
            try {
                Retire(*fifo, slot, retired);
            } catch (std::bad_alloc const&) {
                ready = false;
            }
        }
        if (!retired.slots.empty())
            kept.push_back(std::move(retired));
        reached = SortOutUnreached(kept);
    }
    Settle(output, std::move(kept), reached);
    return ready;
}

void DURVPrivate::ForgetKeptBlocks(DURVOutputImplementation& output) {
    for (Kept& entry : TakeKept(output))
        Dispose(entry);
}
