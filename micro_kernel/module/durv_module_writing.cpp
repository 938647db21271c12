// DURVModule: taking an output element, and handing it back with its time of issue, its
// timestamp (made regular on periodic outputs) and publication.
#include <cstdint>

#include "durv_element_name.h"
#include "durv_fastio.h"
#include "durv_kernel_forwarders.h"
#include "durv_module.h"
#include "durv_output.h"
#include "durv_output_sequential.h"
#include "durv_streamed_string.h"

namespace {

// Raw timestamps kept per output for the periodic fit; the entry after them is the last final
// timestamp.
constexpr int HistoryLength = DURVOutputImplementation::HistorySize - 1;

// The value at the newest position of the least-squares line through the ring of raw
// timestamps, whose oldest entry is at `oldest`; false while an entry is still unrecorded.
bool FittedTimestamp(int64_t const* history, int oldest, int64_t* fitted) {
    double sum = 0;
    for (int i = 0; i < HistoryLength; ++i) {
        if (history[i] == 0) {
            return false;
        }
        sum += static_cast<double>(history[i]);
    }
    const double meanT = sum / HistoryLength;
    const double meanX = (HistoryLength - 1) / 2.0;
    double sxy = 0;
    double sxx = 0;
    for (int j = 0; j < HistoryLength; ++j) {
        const double t = static_cast<double>(history[(oldest + j) % HistoryLength]);
        const double x = j - meanX;
        sxy += (t - meanT) * x;
        sxx += x * x;
    }
    const double slope = sxy / sxx;
    const double value = (meanT - slope * meanX) + slope * (HistoryLength - 1);
    // Out of the int64 range the conversion would be undefined: keep the edge.
    constexpr double Edge = 9223372036854775807.0;
    *fitted = value >= Edge ? INT64_MAX : value <= -Edge ? INT64_MIN : static_cast<int64_t>(value);
    return true;
}

// Steps the output's timestamp history with the element's raw timestamp and, on a periodic
// output, regularises that timestamp.
void RecordTimestamp(DURVOutputImplementation& output, DURVIOEltImplementation& element) {
    int64_t* history = output.timestampHistory;
    const int index = output.historyIndex;
    history[index] = element.timestamp;
    if (output.periodic) {
        int64_t fitted;
        if (FittedTimestamp(history, (index + 1) % HistoryLength, &fitted)) {
            element.timestamp = fitted;
        }
        if (element.timestamp < history[HistoryLength]) {
            element.timestamp = element.timeOfIssue;
        }
    }
    history[HistoryLength] = element.timestamp;
    output.historyIndex = (index + 1) % HistoryLength;
}

// StartWriting's steps, with the FIFO's slot taken by take(fifo). ownWriter: the package's own
// write, which hands a slot taken once the module was told to die back unwritten (a shutdown
// may have freed the buffer under it; the dying bit comes before that and stays until the
// component is dead) and ends the writer's life instead.
template <typename Take>
DURVIOElt* TakeElement(DURVModule& module, DURVOutputImplementation& output, bool ownWriter,
                       Take take) {
    if (module.IsDying()) {
        throw DURVPrivate::ModuleDeath;
    }
    try {
        DURVFastIOSlotItem* slot = take(*output.monitor);
        if (!slot) {
            // The engine aborted the writer's wait: there is no element to hand out.
            return nullptr;
        }
        if (ownWriter && module.IsDying()) {
            output.monitor->PublishStep(slot, true);
            throw DURVPrivate::ModuleDeath;
        }
        DURVIOEltImplementation& element = slot->value.element;
        element.output = &output;
        element.slot = slot;
        element.timeOfIssue = 0;
        element.timestamp = 0;
        return &element;
    } catch (int failure) {
        if (failure == DURVPrivate::ModuleDeath) {
            throw;
        }
    }
    module.Error(
        (DURVStackedString<40>("Failed to start writing on ") + DURVPrivate::NameText(output.name))
            .data,
        1, 0);
    return nullptr;
}

} // namespace

DURVIOElt* DURVModule::StartWriting(DURVOutput& output) {
    return TakeElement(*this, static_cast<DURVOutputImplementation&>(output), false,
                       [](DURVIOMonitorImplementation& fifo) { return fifo.StartWriting(); });
}

DURVIOElt* DURVModule::StartWritingOwnOutput(DURVOutput& output, DURVWokenReaders& wokenReaders,
                                             bool& allHeld) {
    return TakeElement(*this, static_cast<DURVOutputImplementation&>(output), true,
                       [&](DURVIOMonitorImplementation& fifo) {
                           return fifo.StartWritingUnlessHeld(wokenReaders, &allHeld);
                       });
}

DURVIOElt* DURVModule::StartWriting(DURVOutput& output, long timestamp) {
    DURVIOElt* element = StartWriting(output);
    if (element) {
        element->Timestamp() = timestamp;
    }
    return element;
}

void DURVModule::StopWriting(DURVIOElt* anyElement, bool discard) {
    auto* element = static_cast<DURVIOEltImplementation*>(anyElement);
    if (element->vectorSize > element->bufferSize) {
        DURVStreamedString text;
        text << "Buffer overflow detected: VectorSize(" << element->vectorSize << ") > BufferSize("
             << element->bufferSize << ")";
        Error(text.data, 1, 0);
        return;
    }
    if (element->timeOfIssue == 0) {
        element->timeOfIssue = DURV::CurrentTime(true, true);
    }
    if (element->timestamp == 0) {
        element->timestamp = element->timeOfIssue;
    }
    auto& output = static_cast<DURVOutputImplementation&>(*element->output);
    RecordTimestamp(output, *element);
    auto* slot = static_cast<DURVFastIOSlotItem*>(element->slot);
    if (output.monitor->PublishStep(slot, discard)) {
        DURVPrivate::CallSequentialComponents(output);
    }
}

void DURVModule::StopWritingOwnOutput(DURVIOElt* element, DURVWokenReaders& wokenReaders) {
    auto& output = static_cast<DURVOutputImplementation&>(
        *static_cast<DURVIOEltImplementation*>(element)->output);
    output.monitor->ForgetReadersNotWoken(wokenReaders);
    StopWriting(element, false);
}
