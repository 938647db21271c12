// Frames a life of the decoder left readable on its input.
#include "durv_csi2ipl_stale_frames.h"

#include <algorithm>
#include <new>

#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_output.h"

namespace {

// Read as the input's own queries read it (DataAvailableInFIFO): the FIFO the engine connected.
DURVInputImplementation::Fifo* FifoOf(DURVInput& input) {
    return static_cast<DURVInputImplementation&>(input).fifo.load();
}

} // namespace

DURVcsi2StaleFrames::InputFifo* DURVcsi2StaleFrames::FifoToLookAt(DURVInput& anyInput) const {
    auto& input = static_cast<DURVInputImplementation&>(anyInput);
    // A connected FIFO always wins; readFrom_ is used only after a detach, and only while
    // heldCount shows a held frame, since the writer's output must then still exist.
    if (DURVInputImplementation::Fifo* const fifo = input.fifo.load())
        return fifo;
    return input.heldCount.load() > 0 ? readFrom_ : nullptr;
}

void DURVcsi2StaleFrames::Look(DURVInput& input) {
    // Returning before looked_ is cleared keeps this life's previous look as its last.
    DURVInputImplementation::Fifo* const fifo = FifoToLookAt(input);
    if (fifo == nullptr)
        return;
    lookedInLife_ = true;
    looked_.order.clear();
    looked_.readable.clear();
    // Under the mutex the states and order form one snapshot; reserving slots.count first keeps
    // the push_backs in the walk from allocating.
    try {
        DURVMutexGuard guard(fifo->mutex);
        looked_.order.reserve(static_cast<size_t>(fifo->slots.count));
        looked_.readable.reserve(static_cast<size_t>(fifo->slots.count));
        for (DURVFastIOSlotItem* slot = fifo->slots.First(); slot != nullptr; slot = slot->Next()) {
            // Readable: published, whether or not a reader holds or consumed it.
            if ((slot->value.state & ~Reading) == 0) {
                DURVIOEltImplementation const& element = slot->value.element;
                // place is the slot's index in the newest-first order: the third slot walked gets
                // place 2, and LookAt later checks the two ahead of it.
                looked_.readable.push_back(
                    {&element, looked_.order.size(), element.timeOfIssue, element.timestamp});
            }
            looked_.order.push_back(slot);
        }
        lookFailed_ = false;
    } catch (std::bad_alloc const&) {
        looked_.order.clear();
        looked_.readable.clear();
        lookFailed_ = true;
    }
}

bool DURVcsi2StaleFrames::EndLife() {
    bool const noted = !lookFailed_;
    // If this life never looked, noted_ from the life before stays; the swapped-out frames in
    // looked_ are cleared by the next Look.
    if (lookedInLife_)
        std::swap(noted_, looked_);
    lookedInLife_ = false;
    lookFailed_ = false;
    // Cleared so the next life cannot fall back on a writer's FIFO seen in this one.
    readFrom_ = nullptr;
    return noted;
}

bool DURVcsi2StaleFrames::Stale(DURVInput& input, DURVIOElt& frame) {
    // Its writer named its output when it took the slot, before the publish that let the read
    // take it.
    auto* const output =
        static_cast<DURVOutputImplementation*>(static_cast<DURVIOEltImplementation&>(frame).output);
    // Recorded for every read, even with nothing noted, so a later detach can still be followed.
    readFrom_ = output != nullptr ? output->monitor : nullptr;
    if (noted_.readable.empty())
        return false;
    int64_t const timeOfIssue = frame.TimeOfIssue();
    int64_t const timestamp = frame.Timestamp();
    auto const noted =
        std::find_if(noted_.readable.begin(), noted_.readable.end(), [&](Frame const& entry) {
            return entry.element == &frame && entry.timeOfIssue == timeOfIssue &&
                   entry.timestamp == timestamp;
        });
    // An unnoted frame means the stale ones are past, as frames come in write order, so all notes
    // go.
    if (noted == noted_.readable.end()) {
        Forget();
        return false;
    }
    SlotNow const now = LookAt(input, *noted);
    if (now.publishedAgain) {
        Forget();
        return false;
    }
    // A sampling reader can read the same noted frame again, so its entry stays; a consuming
    // reader matches it once.
    if (!now.readerRereads)
        noted_.readable.erase(noted);
    return true;
}

DURVcsi2StaleFrames::SlotNow DURVcsi2StaleFrames::LookAt(DURVInput& input,
                                                         Frame const& noted) const {
    DURVInputImplementation::Fifo* const fifo = FifoOf(input);
    // With no FIFO nothing can be compared, so Stale treats the frame as new and forgets all
    // notes.
    if (fifo == nullptr)
        return {true, false};
    auto const newerThen = noted_.order.begin();
    auto const newerThenEnd = newerThen + static_cast<std::ptrdiff_t>(noted.place);
    size_t stillNewer = 0;
    bool found = false;
    int const reader = static_cast<DURVInputImplementation&>(input).readerIndex.load();
    DURVMutexGuard guard(fifo->mutex);
    // Counts the slots that stood newer at the end of the life and still stand ahead of the noted
    // one: with place 2 and only one ahead now, the slot moved, so it was published again.
    for (DURVFastIOSlotItem* slot = fifo->slots.First(); slot != nullptr; slot = slot->Next()) {
        if (&slot->value.element == noted.element) {
            found = true;
            break;
        }
        if (std::find(newerThen, newerThenEnd, static_cast<void const*>(slot)) != newerThenEnd)
            ++stillNewer;
    }
    bool const rereads = reader >= 0 && reader < DURVInputImplementation::Fifo::MaxReaders &&
                         (fifo->fifoReaders & (uint32_t{1} << reader)) == 0 &&
                         fifo->readerBytes[reader] == SamplingReader;
    // A slot no longer in the list was taken out while this life's reader held it: it holds the
    // frame it held then.
    return {found && stillNewer < noted.place, rereads};
}

void DURVcsi2StaleFrames::Forget() {
    noted_.order.clear();
    noted_.readable.clear();
}
