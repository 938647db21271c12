// The decoder's frame loop: settings, frame skip, detection, frame checks, unpacking, publishing.
#include <cstring>
#include <string>

#include "csi2_stopwatch.h"
#include "durv_csi2ipl.h"
#include "durv_io_elt.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_property.h"

namespace {

// Frames dropped unread after every Birth when "skip_first_frames" is set.
constexpr uint32_t kFramesToSkip = 10;

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

} // namespace

// Holds ioLock for the lookup and the read; a property the model does not have reads as false, so
// a missing switch counts as off.
bool DURVcsi2ipl::ReadBool(char const* propertyName) {
    DURVMutexGuard guard(ioLock);
    bool value = false;
    if (DURVProperty* property = Property(propertyName))
        Get(*property, value);
    return value;
}

// Same lookup as ReadBool; a missing property reads as 0, the first index of its list.
long DURVcsi2ipl::ReadIndex(char const* propertyName) {
    DURVMutexGuard guard(ioLock);
    long value = 0;
    if (DURVProperty* property = Property(propertyName))
        Get(*property, value);
    return value;
}

// Each call takes one input element. Control runs through the settings, the frame skip, the
// header-length check, detection (only while redetectFormat is set), and the size and grid checks.
// It then takes one output slot, which is either published with the input's timestamp or given
// back unpublished. The settings are read again on every frame, so a property changed while
// running takes effect on the next one.
void DURVcsi2ipl::Core() {
    DURVIOElt* const element = StartReading(*Input(0));
    // No element: nothing to decode this round.
    if (element == nullptr)
        return;
    csi2.inputData = static_cast<uint8_t const*>(element->Data());
    int32_t const bufferSize = element->BufferSize();
    // A null data pointer or a size of 0 or below makes the readable length 0 (e.g. BufferSize -1
    // gives 0), which the header-length check below then refuses.
    csi2.inputBufferSize =
        csi2.inputData != nullptr && bufferSize > 0 ? static_cast<uint32_t>(bufferSize) : 0;

    csi2.bitShift = static_cast<int32_t>(ReadIndex("limit_depth_to_8_Bitshift"));
    csi2.printDebug = ReadBool("print_debug");
    bool const skipFirstFrames = ReadBool("skip_first_frames");
    benchmarkEnabled = ReadBool("benchmark_component");
    int const implementation = static_cast<int>(ReadIndex("decoding_implementation"));
    frameSizeCheckEnabled = ReadBool("enable_frame_size_check");

    // skippedFrames only grows here. With skipping on, the first kFramesToSkip frames return
    // before frameCount or any check, so frame 11 is the first one decoded.
    if (skipFirstFrames && skippedFrames < kFramesToSkip) {
        ++skippedFrames;
        return;
    }
    DURVcsi2Stopwatch const coreTime;
    // frameCount is uint16_t and wraps to 0 after 65535; here it only names the frame in a debug
    // report of LinesOnPipelineGrid.
    ++frameCount;

    // Every frame starts with the grabber header: the size check reads it, detection keeps it.
    if (csi2.inputBufferSize < sizeof(GrabberFrameHeader)) {
        ReportText(("Frame of " + Decimal(csi2.inputBufferSize) +
                    " bytes is shorter than the grabber frame header, frame dropped")
                       .c_str());
        return;
    }
    // redetectFormat is cleared only after a publish, so until the first frame is published every
    // frame detects again.
    if (redetectFormat && !DetectFormat())
        return;
    // The grid check applies only to frames a Halide pipeline will decode (a pipeline type under
    // CPU or GPU); CPU_LEGACY frames skip it.
    if (!FrameSizeMatches() || (UsesPipeline(implementation) && !LinesOnPipelineGrid()))
        return;

    DURVIOElt* const out = StartWriting(*Output(0));
    // The engine aborted the wait for a free slot: the frame ends here, unpublished.
    if (out == nullptr)
        return;
    // Slot headers may start on any byte: work on a copy.
    IplImage image{};
    bool const hasImage = out->IplImage() != nullptr;
    if (hasImage)
        std::memcpy(&image, out->IplImage(), sizeof image);
    IplImage const model = csi2.ImageModel();
    Outcome outcome = Outcome::Discard;
    if (!hasImage || image.imageData == nullptr) {
        ReportText("Output element holds no image, frame dropped");
    } else if (image.width != model.width || image.height != model.height ||
               image.depth != model.depth || image.nChannels != model.nChannels) {
        // The output images keep the geometry of the detection that allocated them.
        ReportText(("Detected image " + Decimal(static_cast<uint32_t>(model.width)) + "x" +
                    Decimal(static_cast<uint32_t>(model.height)) + " does not match the " +
                    Decimal(static_cast<uint32_t>(image.width)) + "x" +
                    Decimal(static_cast<uint32_t>(image.height)) +
                    " output images, frame dropped; restart the component for the new format")
                       .c_str());
    } else {
        // The unpacker writes by the slot's own widthStep and imageSize, the layout the output
        // allocated.
        csi2.outputLineStep = static_cast<uint32_t>(image.widthStep);
        csi2.outputImageSize = image.imageSize;
        outcome = Unpack(implementation, reinterpret_cast<uint8_t*>(image.imageData));
    }
    // Discard gives the slot back unpublished. redetectFormat stays as it was, so a frame refused
    // before the first publish leaves detection to run again.
    if (outcome == Outcome::Discard) {
        StopWriting(out, true);
        return;
    }
    out->Timestamp() = element->Timestamp();
    StopWriting(out, false);
    // The first published frame ends detection; later frames reuse csi2's geometry and the saved
    // header.
    redetectFormat = false;
    // Only published frames add to timeCore; every early return lets coreTime go without adding.
    coreTime.AddTo(timeCore);
}

// Reads both format properties and keeps the frame's grabber header as the reference for
// FrameSizeMatches. It then takes the stream type from the property or, under AUTO, from the
// primary type of the frame's long packets. The decoder type follows the stream type unless
// overwrite_CSI2_Decoder is set with a type other than AUTO.
bool DURVcsi2ipl::DetectFormat() {
    streamDataType = GetEnumCSI2Property(ReadIndex("CSI2_Dataformat"));
    decoderDataType = GetEnumCSI2Property(ReadIndex("overwrite_CSI2_Dataformat_as"));
    csi2.limitDepthTo8 = ReadBool("limit_depth_to_8");
    overwriteDecoder = ReadBool("overwrite_CSI2_Decoder");
    if (!overwriteDecoder)
        decoderDataType = streamDataType;
    // The detection frame's header is the one every later frame's size word is compared with.
    std::memcpy(&savedFrameHeader, csi2.inputData, sizeof savedFrameHeader);

    CSI2HEADER_t first{};
    if (streamDataType == CSI2_DT_AUTO) {
        std::vector<csi2_Pnt_List_Item> packets =
            DURVcsi2Core::find_all_Longpackages(csi2.inputData, csi2.inputBufferSize);
        uint8_t const identifier = DURVcsi2Core::find_primary_image_form_pnt_list(packets);
        // Fewer than two lines of the identified type drop the frame; redetectFormat stays set, so
        // the next frame detects again.
        if (DURVcsi2Core::filter_by_datatype(std::move(packets), identifier).size() < 2) {
            ReportText("AUTO found only 1 Line or less skipp frame");
            return false;
        }
        if (csi2.printDebug)
            ReportText(("Target CSI2 is probably " + Decimal(identifier)).c_str());
        // Only the bits of csi2DataTypeMask are kept as the stream type.
        streamDataType = identifier & csi2DataTypeMask;
        if (!FindFirstLine(streamDataType, first))
            return false;
        if (!overwriteDecoder || decoderDataType == CSI2_DT_AUTO)
            decoderDataType = streamDataType;
    } else {
        if (!FindFirstLine(streamDataType, first))
            return false;
        if (decoderDataType == CSI2_DT_AUTO)
            decoderDataType = streamDataType;
    }

    // A type without geometry is refused by the core before anything is allocated.
    if (!csi2.DetectGeometry(streamDataType, decoderDataType, first.wordCount))
        return false;
    return AllocateOrMatchOutput(csi2.ImageModel());
}

// memcpy reads the packet header whatever the alignment of the found address.
bool DURVcsi2ipl::FindFirstLine(uint8_t type, CSI2HEADER_t& header) {
    uint8_t const* const found = csi2.CSI2FindType(csi2.inputData, type);
    if (found == nullptr) {
        ReportText("Target CSI2 type not found try next Frame");
        return false;
    }
    std::memcpy(&header, found, sizeof header);
    return true;
}

bool DURVcsi2ipl::AllocateOrMatchOutput(IplImage const& model) {
    // A model with imageSize 0 or below refuses the frame before anything is allocated.
    if (model.imageSize <= 0) {
        ReportText(("No output image can hold the detected " +
                    Decimal(static_cast<uint32_t>(csi2.imageWidth)) + "x" +
                    Decimal(static_cast<uint32_t>(csi2.imageHeight)) + " frame, frame dropped")
                       .c_str());
        return false;
    }
    // Allocated once per life; a later detection is matched against them in Core.
    DURVOutput& output = *Output(0);
    // An output without element bytes has no images yet, so only the first successful detection
    // allocates. Later detections return true, and Core compares their shape with the slot's
    // image.
    if (output.IOEltSizeBytes() == 0)
        output.AllocOutputBufferIplImage(model, false);
    return true;
}

// Compares the first 32-bit word of this frame with frameSizeWord of the detection frame's header.
// With 4096 saved, 4096 or 4000 passes, while 4100 is dropped unless "enable_frame_size_check" is
// off.
bool DURVcsi2ipl::FrameSizeMatches() {
    uint32_t current = 0;
    std::memcpy(&current, csi2.inputData, sizeof current);
    if (current <= savedFrameHeader.frameSizeWord || !frameSizeCheckEnabled)
        return true;
    ReportText(("Frame size mismatch target: " + Decimal(current) +
                " got: " + Decimal(savedFrameHeader.frameSizeWord))
                   .c_str());
    ReportText("Disable frame size checking!");
    return false;
}

// RAW12 limited to 8 bits is no pipeline type and goes to the hand-written routines.
bool DURVcsi2ipl::PipelineType() const {
    return decoderDataType == CSI2_DT_YUV422_8BIT ||
           (decoderDataType == CSI2_DT_RAW12 && !csi2.limitDepthTo8);
}

bool DURVcsi2ipl::UsesPipeline(int implementation) const {
    return PipelineType() && (implementation == CPU || implementation == GPU);
}

bool DURVcsi2ipl::LinesOnPipelineGrid() {
    // The pipelines read line r at firstPacketOffset + r x linePitch: the first image line must
    // stand there (not behind embedded data), the second one a pitch later, and every line of
    // the table on that grid.
    uint64_t const at = uint64_t{csi2.firstPacketOffset} + csi2.linePitch;
    uint32_t word = 0;
    // The bound is summed in 64 bits so a large pitch cannot wrap past the buffer end. Example:
    // with firstPacketOffset 64 and linePitch 2048, the word is read at 2112.
    bool const inside = at + sizeof word <= csi2.inputBufferSize;
    if (inside)
        std::memcpy(&word, csi2.inputData + at, sizeof word);
    bool const firstLineInPlace =
        !csi2.lines.empty() && csi2.lines.front().offset == csi2.firstPacketOffset;
    if (!inside || word != lineHeaderValue || !firstLineInPlace) {
        if (csi2.printDebug) {
            ReportText(("Pointer value to line start: " + Decimal(word) +
                        " header value: " + Decimal(lineHeaderValue))
                           .c_str());
            ReportText(("Problem with frame: " + Decimal(frameCount)).c_str());
        }
        ReportText("Line doesn't start with csi2 kemvrin header!");
        ReportText("Choose CPU_LEGACY implementation!");
        return false;
    }
    for (size_t r = 0; r < csi2.lines.size(); ++r) {
        uint64_t const onGrid = uint64_t{csi2.firstPacketOffset} + r * csi2.linePitch;
        if (csi2.lines[r].offset != onGrid) {
            ReportText(("Image line " + Decimal(r) + " starts at offset " +
                        Decimal(csi2.lines[r].offset) + ", not at " + Decimal(onGrid) +
                        " where the pipelines read it")
                           .c_str());
            ReportText("Choose CPU_LEGACY implementation!");
            return false;
        }
    }
    return true;
}

// Pipeline types go to the CPU or GPU pipeline by implementation. CPU_LEGACY, and every type that
// is not a pipeline type, falls through to csi2.Unpack. An implementation index outside the three
// discards pipeline-type frames.
DURVcsi2ipl::Outcome DURVcsi2ipl::Unpack(int implementation, uint8_t* output) {
    bool const yuv = decoderDataType == CSI2_DT_YUV422_8BIT;
    bool const raw12 = decoderDataType == CSI2_DT_RAW12;
    // redetectFormat is still set only until the first publish, so the fallback notice is not
    // repeated on every frame.
    if (raw12 && csi2.limitDepthTo8 && redetectFormat)
        ReportText("Not supported in new implementation falling back to legacy mode");
    bool const pipelineType = PipelineType();
    if (pipelineType) {
        switch (implementation) {
        case CPU:
            return RunCpuPipeline(yuv, output);
        case GPU:
            return RunGpuPipeline(yuv, output);
        case CPU_LEGACY:
            break;
        default:
            ReportText(yuv ? "Something went wrong for YUV422_8_bit decoding."
                           : "Something went wrong for RAW12 decoding.");
            return Outcome::Discard;
        }
    }
    // The hand-written routines: every type under CPU_LEGACY, the others under every
    // implementation. The core refuses, with a report, a frame that does not hold the lines.
    DURVcsi2Stopwatch const legacyTime;
    bool const unpacked = csi2.Unpack(decoderDataType, csi2.inputData, output);
    // Legacy time is counted only when a pipeline type was decoded by the hand-written routines,
    // that is, under CPU_LEGACY.
    if (pipelineType)
        legacyTime.AddTo(timeLegacyDecoding);
    return unpacked ? Outcome::Publish : Outcome::Discard;
}
