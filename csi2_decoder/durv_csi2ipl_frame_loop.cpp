// The decoder's frame loop: settings, frame skip, detection, frame checks, unpacking, publishing.
#include <cstring>
#include <string>
#include <utility>

#include "csi2_pipeline_tiles.h"
#include "csi2_stopwatch.h"
#include "durv.h"
#include "durv_csi2ipl.h"
#include "durv_ipl_image.h"
#include "durv_ipl_image_model.h"
#include "durv_output.h"
#include "durv_wait_results.h"

namespace {

// Frames dropped unread after every Birth when "skip_first_frames" is set.
constexpr uint32_t kFramesToSkip = 10;

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

// An image's size, colour model and depth as reports give them: "64x32 YUV 8-bit".
std::string Describe(IplImage const& image) {
    return Decimal(static_cast<uint32_t>(image.width)) + "x" +
           Decimal(static_cast<uint32_t>(image.height)) + " " +
           std::string(image.colorModel, strnlen(image.colorModel, sizeof image.colorModel)) + " " +
           Decimal(static_cast<uint32_t>(image.depth) & 0x7FFFFFFFu) + "-bit";
}

} // namespace

// The module's own Get of a bool reads without a lock, while "print_debug" may be set from
// another thread during a run: the static form reads under valueLock too, which every Set holds.
bool DURVcsi2ipl::ReadBool(PropertyId id) {
    DURVMutexGuard guard(ioLock);
    bool value = false;
    if (DURVProperty* property = Property(propertiesDefinition[static_cast<int>(id)].name))
        DURVModule::Get(*this, *property, value);
    return value;
}

long DURVcsi2ipl::ReadIndex(PropertyId id) {
    return ReadLong(propertiesDefinition[static_cast<int>(id)].name);
}

long DURVcsi2ipl::ReadLong(char const* propertyName) {
    DURVMutexGuard guard(ioLock);
    long value = 0;
    if (DURVProperty* property = Property(propertyName))
        DURVModule::Get(*this, *property, value);
    return value;
}

bool DURVcsi2ipl::ReadDataFormat(PropertyId id, uint8_t& dataType) {
    long const index = ReadIndex(id);
    if (GetEnumCSI2Property(index, dataType))
        return true;
    ReportText((std::string(propertiesDefinition[static_cast<int>(id)].name) + ": selected index " +
                std::to_string(index) + " names no data format of the list, frame refused")
                   .c_str());
    return false;
}

void DURVcsi2ipl::Core() {
    // What the input shows before each read stands for the frames this life leaves when the
    // engine detaches the input while the read waits: the death then has no FIFO to look at.
    staleFrames.Look(*Input(0));
    DURVIOElt* const element = StartReadingOwnInput(*Input(0));
    if (element == nullptr)
        return;
    inputData = static_cast<uint8_t const*>(element->Data());
    int32_t const bufferSize = element->BufferSize();
    inputBufferSize =
        inputData != nullptr && bufferSize > 0 ? static_cast<uint32_t>(bufferSize) : 0;

    csi2.bitShift = static_cast<int32_t>(ReadIndex(PropertyId::BitShift));
    csi2.printDebug = ReadBool(PropertyId::PrintDebug);
    bool const skipFirstFrames = ReadBool(PropertyId::SkipFirstFrames);
    benchmarkEnabled = ReadBool(PropertyId::BenchmarkComponent);
    int const implementation = static_cast<int>(ReadIndex(PropertyId::DecodingImplementation));
    frameSizeCheckEnabled = ReadBool(PropertyId::FrameSizeCheck);

    // A frame written before this life was made for the previous life's settings: it may not
    // fix this life's format. Every frame read goes through the check, the skipped ones too,
    // so that it knows which of the previous life's frames this life has read.
    bool const stale = staleFrames.Stale(*Input(0), *element);
    // The first frames read after Birth, whichever life wrote them.
    if (skipFirstFrames && skippedFrames < kFramesToSkip) {
        ++skippedFrames;
        return;
    }
    if (stale) {
        staleDrops.Count();
        return;
    }
    staleDrops.End("after the start");
    DURVcsi2Stopwatch const coreTime;
    ++frameCount;

    // Every frame starts with the grabber header: the size check reads it, detection keeps it.
    if (inputBufferSize < sizeof(GrabberFrameHeader)) {
        ReportText(("Frame of " + Decimal(inputBufferSize) +
                    " bytes is shorter than the grabber frame header, frame dropped")
                       .c_str());
        return;
    }
    bool const detectionFrame = redetectFormat;
    if (detectionFrame) {
        if (!DetectFormat())
            return;
        formatEstablished = false;
    }
    // Every check that can refuse the frame comes before the output images are made: images
    // made for a refused frame would keep its geometry, which the next frames need not have.
    if (!FrameSizeMatches() ||
        (UsesPipeline(implementation) &&
         (!PipelineTakesImage(implementation) || !LinesOnPipelineGrid())) ||
        !FrameHoldsLines(implementation)) {
        if (!detectionFrame)
            DetectAgainUnlessEstablished();
        return;
    }
    if (!detectionFrame)
        formatEstablished = true;
    if (redetectFormat && !AllocateOrMatchOutput(csi2.ImageModel()))
        return;

    DURVIOElt* const out = TakeOutputImage();
    if (out == nullptr)
        return;
    // Slot headers may start on any byte: work on a copy.
    IplImage image{};
    bool const hasImage = out->IplImage() != nullptr;
    if (hasImage)
        std::memcpy(&image, out->IplImage(), sizeof image);
    IplImage model = csi2.ImageModel();
    Outcome outcome = Outcome::Discard;
    if (!hasImage || image.imageData == nullptr) {
        ReportText("Output element holds no image, frame dropped");
    } else if (!SameShape(image, model)) {
        // The output images keep the geometry and colour model of the detection that allocated
        // them: YUV and BGR images of one size and depth differ only in their colour model.
        ReportText(("Detected image " + Describe(model) + " does not match the " + Describe(image) +
                    " output images, frame dropped; restart the component for the new format")
                       .c_str());
    } else {
        outputLineStep = static_cast<uint32_t>(image.widthStep);
        outputImageSize = image.imageSize;
        outcome = Unpack(implementation, reinterpret_cast<uint8_t*>(image.imageData));
    }
    if (outcome == Outcome::Discard) {
        StopWriting(out, true);
        return;
    }
    out->Timestamp() = element->Timestamp();
    StopWritingOwnOutput(out, wokenViewers);
    redetectFormat = false;
    coreTime.AddTo(timeCore);
}

DURVIOElt* DURVcsi2ipl::TakeOutputImage() {
    // Viewers may hold every image that is not being written, or be woken for the last ones:
    // the frame goes, and a later one finds an image again once they let go of one.
    bool allHeld = false;
    DURVIOElt* const out = StartWritingOwnOutput(*Output(0), wokenViewers, allHeld);
    if (allHeld)
        heldDrops.Count();
    return out;
}

bool DURVcsi2ipl::DetectFormat() {
    if (!ReadDataFormat(PropertyId::DataFormat, streamDataType) ||
        !ReadDataFormat(PropertyId::OverwriteDataFormatAs, decoderDataType))
        return false;
    csi2.limitDepthTo8 = ReadBool(PropertyId::LimitDepthTo8);
    overwriteDecoder = ReadBool(PropertyId::OverwriteDecoder);
    std::memcpy(&savedFrameHeader, inputData, sizeof savedFrameHeader);
    // The core reports why it refuses a frame, and a refused frame leaves its geometry.
    DURVcsi2Detection const detection =
        csi2.Detect(Frame(), streamDataType, decoderDataType, overwriteDecoder);
    streamDataType = detection.streamDataType;
    decoderDataType = detection.decoderDataType;
    return detection.Detected();
}

bool DURVcsi2ipl::AllocateOrMatchOutput(IplImage const& model) {
    if (model.imageSize <= 0) {
        ReportText(("No output image can hold the detected " +
                    Decimal(static_cast<uint32_t>(csi2.imageWidth)) + "x" +
                    Decimal(static_cast<uint32_t>(csi2.imageHeight)) + " frame, frame dropped")
                       .c_str());
        return false;
    }
    // Allocated at the life's first detection; again only when a refusal started this one and
    // it finds another image. Otherwise Core matches a later detection against them.
    DURVOutput& output = *Output(0);
    bool const remake = std::exchange(remakeOutputImages, false);
    if (output.IOEltSizeBytes() != 0) {
        if (!remake || SameShape(outputModel, model))
            return true;
        ReportText(("Output images made again for the detected " + Describe(model) +
                    " frames, in place of " + Describe(outputModel))
                       .c_str());
        // A slot that a reader holds leaves the FIFO with its block, until the reader lets go.
        DURVMutexGuard guard(ioLock);
        static_cast<DURVOutputImplementation&>(output).FreeBuffer();
    }
    try {
        output.AllocOutputBufferIplImage(model, false);
        outputModel = model;
    } catch (int code) {
        if (code != DURVPrivate::ModuleError)
            throw;
        // The output has reported why and holds no buffers: the next frame detects and
        // allocates again.
        ReportText(("No output images for the detected " +
                    Decimal(static_cast<uint32_t>(csi2.imageWidth)) + "x" +
                    Decimal(static_cast<uint32_t>(csi2.imageHeight)) +
                    " frame could be allocated, frame dropped")
                       .c_str());
        return false;
    }
    return true;
}

bool DURVcsi2ipl::SameShape(IplImage const& image, IplImage const& model) {
    // The check takes non-const headers; it only reads them.
    IplImage a = image;
    IplImage b = model;
    return DURV::IplImageCheck(a, b) && a.depth == b.depth && a.nChannels == b.nChannels;
}

void DURVcsi2ipl::DetectAgainUnlessEstablished() {
    if (formatEstablished)
        return;
    ReportText("No frame has matched the detection frame yet: the next frame detects the format "
               "again");
    redetectFormat = true;
    remakeOutputImages = true;
}

bool DURVcsi2ipl::FrameSizeMatches() {
    uint32_t current = 0;
    std::memcpy(&current, inputData, sizeof current);
    if (current <= savedFrameHeader.frameSizeWord || !frameSizeCheckEnabled)
        return true;
    ReportText(("Frame size mismatch target: " + Decimal(current) +
                " got: " + Decimal(savedFrameHeader.frameSizeWord))
                   .c_str());
    ReportText("Disable frame size checking!");
    return false;
}

bool DURVcsi2ipl::FrameHoldsLines(int implementation) {
    if (UsesPipeline(implementation)) {
        bool const yuv = decoderDataType == CSI2_DT_YUV422_8BIT;
        return PipelineInputFits(Groups(yuv), PipelineName(yuv, implementation));
    }
    return csi2.FrameHoldsLines(decoderDataType, Frame(),
                                static_cast<uint32_t>(csi2.ImageModel().widthStep));
}

bool DURVcsi2ipl::PipelineType() const {
    return decoderDataType == CSI2_DT_YUV422_8BIT ||
           (decoderDataType == CSI2_DT_RAW12 && !csi2.limitDepthTo8);
}

bool DURVcsi2ipl::UsesPipeline(int implementation) const {
    return PipelineType() && (implementation == CPU || implementation == GPU);
}

bool DURVcsi2ipl::PipelineTakesImage(int implementation) {
    // Each CPU vector and each GPU tile covers csi2PipelinePairs pixel pairs of a line (the last
    // one shifted inward), and each GPU tile as many lines: a smaller image is refused by the
    // pipeline with a message about its buffers.
    bool const gpu = implementation == GPU;
    int32_t const minWidth = 2 * csi2PipelinePairs;
    int32_t const minHeight = gpu ? csi2PipelinePairs : 1;
    if (csi2.imageWidth >= minWidth && csi2.imageHeight >= minHeight)
        return true;
    std::string const least = gpu ? Decimal(minWidth) + "x" + Decimal(minHeight) + " pixels"
                                  : Decimal(minWidth) + " pixels wide";
    ReportText((std::string(PipelineName(decoderDataType == CSI2_DT_YUV422_8BIT, implementation)) +
                " needs images of at least " + least + ", the frame's is " +
                Decimal(static_cast<uint32_t>(csi2.imageWidth)) + "x" +
                Decimal(static_cast<uint32_t>(csi2.imageHeight)) + ": frame dropped")
                   .c_str());
    ReportText("Choose CPU_LEGACY implementation!");
    return false;
}

bool DURVcsi2ipl::LinesOnPipelineGrid() {
    // The pipelines read line r at firstPacketOffset + r x linePitch: the first image line must
    // stand there (not behind embedded data), the second one a pitch later, and every line of
    // the table on that grid.
    uint64_t const at = uint64_t{csi2.firstPacketOffset} + csi2.linePitch;
    uint32_t word = 0;
    bool const inside = at + sizeof word <= inputBufferSize;
    if (inside)
        std::memcpy(&word, inputData + at, sizeof word);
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
    size_t const r = csi2.FirstLineOffGrid();
    if (r == csi2.lines.size())
        return true;
    ReportText(("Image line " + Decimal(r) + " starts at offset " + Decimal(csi2.lines[r].offset) +
                ", not at " + Decimal(uint64_t{csi2.firstPacketOffset} + r * csi2.linePitch) +
                " where the pipelines read it")
                   .c_str());
    ReportText("Choose CPU_LEGACY implementation!");
    return false;
}

DURVcsi2ipl::Outcome DURVcsi2ipl::Unpack(int implementation, uint8_t* output) {
    bool const yuv = decoderDataType == CSI2_DT_YUV422_8BIT;
    bool const raw12 = decoderDataType == CSI2_DT_RAW12;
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
    bool const unpacked = csi2.Unpack(decoderDataType, Frame(), Image(output));
    if (pipelineType)
        legacyTime.AddTo(timeLegacyDecoding);
    return unpacked ? Outcome::Publish : Outcome::Discard;
}
