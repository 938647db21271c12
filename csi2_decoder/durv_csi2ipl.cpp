// The decoder component's creation, Birth, Death and destruction.
#include "durv_csi2ipl.h"

#include <algorithm>
#include <malloc.h>
#include <string>

#include "durv_fastio.h"
#include "durv_streamed_string.h"

namespace {

// The C library's initial mapping threshold: blocks from this size up are mapped.
constexpr int kMappedBlockBytes = 128 * 1024;

} // namespace

DURVComponent* DURVcsi2ipl::Instantiate(char const* name, DURVComponentDefinition& definition) {
    return new DURVcsi2ipl(name, definition);
}

DURVcsi2ipl::DURVcsi2ipl(char const* componentName, DURVComponentDefinition& componentDefinition)
    : DURVComponent(componentName, componentDefinition),
      csi2([this](int severity, int level, char const* text) { Report(text, severity, level); }) {}

DURVcsi2ipl::~DURVcsi2ipl() = default;

void DURVcsi2ipl::Birth() {
    // Each life's output images are one block, made on this life's thread and freed at its
    // stop. Once a block that large has been freed, the C library raises its mapping threshold
    // and makes the next ones from the allocating thread's heap, whose pages it keeps when they
    // are freed; each life runs on a new thread, which may get another heap, so the resident
    // memory grew by a block per life. Holding the threshold at the library's initial value
    // maps every large block and gives it back to the system when it is freed.
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    skippedFrames = 0;
    // Of the frames left queued at the last Death, made for that life's settings, this life
    // drops those still queued. An input moved to another output since holds none of them.
    staleFrames = InputSource() == staleFramesSource ? std::min(staleFrames, QueuedFrames()) : 0;
    staleFramesAtBirth = staleFrames;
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

uint32_t DURVcsi2ipl::QueuedFrames() {
    std::string const readerType = std::string(inputsDefinition[0].name) + ".readerType";
    long const type = ReadLong(readerType.c_str());
    if (type != FifoReader && type != NeverSkippingReader && type != LastOrNextReader)
        return 0;
    int const queued = Input(0)->NbDataAvailableInFIFO();
    return queued > 0 ? static_cast<uint32_t>(queued) : 0;
}

DURVOutput const* DURVcsi2ipl::InputSource() {
    DURVMutexGuard guard(ioLock);
    return Input(0)->ConnectedOutput();
}

void DURVcsi2ipl::Death() {
    // The frames left unread now were made for this life's settings: the next life drops them.
    staleFrames = QueuedFrames();
    staleFramesSource = InputSource();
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

void DURVcsi2ipl::ReportText(char const* text) {
    Report(text, DURVSeverity::Information, 0);
}
