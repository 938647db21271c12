// Frames a life of the decoder left readable on its input.
#include "durv_csi2ipl_stale_frames.h"

#include <algorithm>

#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"

void DURVcsi2StaleFrames::Note(DURVInput& input) {
    noted_.clear();
    // Read as the input's own queries read it (DataAvailableInFIFO): the FIFO the engine
    // connected, under its mutex.
    DURVInputImplementation::Fifo* const fifo =
        static_cast<DURVInputImplementation&>(input).fifo.load();
    if (fifo == nullptr)
        return;
    std::vector<Stamps> noted;
    {
        DURVMutexGuard guard(fifo->mutex);
        noted.reserve(static_cast<size_t>(fifo->slots.count));
        for (DURVFastIOSlotItem* slot = fifo->slots.First(); slot != nullptr; slot = slot->Next()) {
            // Readable: published, whether or not a reader holds or consumed it.
            if ((slot->value.state & ~Reading) != 0)
                continue;
            DURVIOEltImplementation const& element = slot->value.element;
            noted.push_back({element.timeOfIssue, element.timestamp});
        }
    }
    noted_.swap(noted);
}

bool DURVcsi2StaleFrames::Stale(DURVIOElt& frame) {
    if (noted_.empty())
        return false;
    int64_t const timeOfIssue = frame.TimeOfIssue();
    int64_t const timestamp = frame.Timestamp();
    bool const stale = std::any_of(noted_.begin(), noted_.end(), [&](Stamps const& stamps) {
        return stamps.timeOfIssue == timeOfIssue && stamps.timestamp == timestamp;
    });
    if (!stale)
        noted_.clear();
    return stale;
}
