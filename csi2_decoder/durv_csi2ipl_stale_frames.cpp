// Frames a life of the decoder left readable on its input.
#include "durv_csi2ipl_stale_frames.h"

#include <algorithm>

#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"

namespace {

// Read as the input's own queries read it (DataAvailableInFIFO): the FIFO the engine connected.
DURVInputImplementation::Fifo* FifoOf(DURVInput& input) {
    return static_cast<DURVInputImplementation&>(input).fifo.load();
}

} // namespace

void DURVcsi2StaleFrames::Note(DURVInput& input) {
    Forget();
    DURVInputImplementation::Fifo* const fifo = FifoOf(input);
    if (fifo == nullptr)
        return;
    std::vector<void const*> order;
    std::vector<Frame> noted;
    {
        DURVMutexGuard guard(fifo->mutex);
        order.reserve(static_cast<size_t>(fifo->slots.count));
        noted.reserve(static_cast<size_t>(fifo->slots.count));
        for (DURVFastIOSlotItem* slot = fifo->slots.First(); slot != nullptr; slot = slot->Next()) {
            // Readable: published, whether or not a reader holds or consumed it.
            if ((slot->value.state & ~Reading) == 0) {
                DURVIOEltImplementation const& element = slot->value.element;
                noted.push_back({&element, order.size(), element.timeOfIssue, element.timestamp});
            }
            order.push_back(slot);
        }
    }
    order_.swap(order);
    noted_.swap(noted);
}

bool DURVcsi2StaleFrames::Stale(DURVInput& input, DURVIOElt& frame) {
    if (noted_.empty())
        return false;
    int64_t const timeOfIssue = frame.TimeOfIssue();
    int64_t const timestamp = frame.Timestamp();
    auto const noted = std::find_if(noted_.begin(), noted_.end(), [&](Frame const& entry) {
        return entry.element == &frame && entry.timeOfIssue == timeOfIssue &&
               entry.timestamp == timestamp;
    });
    if (noted == noted_.end()) {
        Forget();
        return false;
    }
    Look const look = LookAt(input, *noted);
    if (look.publishedAgain) {
        Forget();
        return false;
    }
    if (!look.readerRereads)
        noted_.erase(noted);
    return true;
}

DURVcsi2StaleFrames::Look DURVcsi2StaleFrames::LookAt(DURVInput& input, Frame const& noted) const {
    DURVInputImplementation::Fifo* const fifo = FifoOf(input);
    if (fifo == nullptr)
        return {true, false};
    auto const newerThen = order_.begin();
    auto const newerThenEnd = newerThen + static_cast<std::ptrdiff_t>(noted.place);
    size_t stillNewer = 0;
    bool found = false;
    int const reader = static_cast<DURVInputImplementation&>(input).readerIndex.load();
    DURVMutexGuard guard(fifo->mutex);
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
    order_.clear();
    noted_.clear();
}
