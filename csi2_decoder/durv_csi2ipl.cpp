// The decoder component's creation, Birth, Death and destruction.
#include "durv_csi2ipl.h"

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "durv_fastio.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_streamed_string.h"

DURVComponent* DURVcsi2ipl::Instantiate(char const* name, DURVComponentDefinition& definition) {
    return new DURVcsi2ipl(name, definition);
}

DURVcsi2ipl::DURVcsi2ipl(char const* componentName, DURVComponentDefinition& componentDefinition)
    : DURVComponent(componentName, componentDefinition),
      csi2([this](int severity, int level, char const* text) { Report(text, severity, level); }),
      staleDrops("written before the start, for the previous settings",
                 [this](std::string const& text) { ReportText(text.c_str()); }),
      heldDrops("every output image is held by a reader",
                [this](std::string const& text) { ReportText(text.c_str()); }) {}

DURVcsi2ipl::~DURVcsi2ipl() = default;

void DURVcsi2ipl::Birth() {
    skippedFrames = 0;
    redetectFormat = true;
    remakeOutputImages = false;
    gpuInputBytes = 0;
    csi2.linePitch = 0;
    csi2.firstPacketOffset = csi2FirstPacketOffset;
    // Death released the device buffer of the previous life.
    deviceInput = nullptr;
    deviceInputBytes = 0;
    deviceInputAllocated = false;
    timeCore = 0;
    timeGpuMemcpy = 0;
    timeGpuDecoding = 0;
    timeCpuDecoding = 0;
    timeLegacyDecoding = 0;
    csi2.timeCountType = 0;
    frameCount = 0;
    benchmarkEnabled = false;
}

void DURVcsi2ipl::Death() {
    // The frames readable on the input now (or at the last read, when the engine has detached
    // the input and it holds no frame) were made for this life's settings: the next life drops
    // them.
    staleFrames.Look(*Input(0));
    if (!staleFrames.EndLife())
        ReportText("No memory to note the frames left on the input: the next life may read them");
    // Let go of the frame still held, by the package's own release: the end of the death
    // would give it back to the input's FIFO, which an engine's detach may have taken away.
    StopReadingOwnInput(*Input(0));
    ReleaseIdleImages();
    staleDrops.End("in this life");
    heldDrops.End("in this life");
    ReleaseDeviceInput();
    if (!benchmarkEnabled)
        return;
    DURVStreamedString frames;
    frames << "Number of frames: " << static_cast<unsigned int>(frameCount);
    ReportText(frames.data);
    struct Timer {
        char const* label;
        float seconds;
    } const timers[] = {
        {"Time in core: ", timeCore},
        {"Time for gpu memcpy: ", timeGpuMemcpy},
        {"Time for gpu decoding: ", timeGpuDecoding},
        {"Time for cpu decoding: ", timeCpuDecoding},
        {"Time for legacy decoding: ", timeLegacyDecoding},
        {"Time for count type function: ", csi2.timeCountType},
    };
    for (Timer const& timer : timers) {
        // Milliseconds per frame; no frame gives the floating-point infinity or NaN text.
        float const perFrame = 1000.0f * timer.seconds / static_cast<float>(frameCount);
        DURVStreamedString text;
        text << timer.label << perFrame << " ms";
        ReportText(text.data);
    }
}

void DURVcsi2ipl::ReleaseIdleImages() {
    auto& output = static_cast<DURVOutputImplementation&>(*Output(0));
    DURVIOMonitorImplementation* const fifo = output.monitor;
    if (fifo == nullptr || output.IOEltSizeBytes() == 0)
        return;
    uintptr_t const page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    DURVMutexGuard guard(fifo->mutex);
    // The shutdown lets the readers in a read take what they have not read before its clean-up:
    // a slot that a FIFO reader has not consumed, or (for a wait-for-next or sampling reader) the
    // newest readable one, stays theirs.
    bool const newestIsRead = (fifo->registeredReaders & ~fifo->fifoReaders) != 0;
    bool readableMet = false;
    for (DURVFastIOSlotItem* slot = fifo->slots.First(); slot != nullptr; slot = slot->Next()) {
        DURVFastIOElt<DURVIOEltImplementation>& value = slot->value;
        bool const readable = (value.state & ~Reading) == 0;
        bool const newest = readable && !readableMet;
        readableMet = readableMet || readable;
        bool const mayBeRead =
            readable && ((fifo->fifoReaders & ~value.readMask) != 0 || (newestIsRead && newest));
        if (value.state == Writing || value.readingMask != 0 || value.element.data == nullptr ||
            mayBeRead)
            continue;
        value.state = Free;
        // The header stays: only the whole pages of the pixels go, and read as zeros if ever
        // touched again. Slot headers may start on any byte: read through a copy.
        IplImage image{};
        std::memcpy(&image, value.element.data, sizeof image);
        if (image.imageData == nullptr || image.imageSize <= 0)
            continue;
        uintptr_t const begin = reinterpret_cast<uintptr_t>(image.imageData);
        uintptr_t const first = (begin + page - 1) / page * page;
        uintptr_t const end = (begin + static_cast<uintptr_t>(image.imageSize)) / page * page;
        if (first < end)
            madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}

void DURVcsi2ipl::ReportText(char const* text) {
    Report(text, DURVSeverity::Information, 0);
}
