// The CSI-2 decoder component: grabber frames on "raw_image" in, IplImage images on "ipl_image"
// out.
#pragma once

#include <cstdint>

#include <HalideBuffer.h>

#include "csi2_decoder_core.h"
#include "durv.h"
#include "durv_csi2ipl_drop_report.h"
#include "durv_csi2ipl_stale_frames.h"
#include "durv_woken_readers.h"

// One decoder per diagram block. Each Core call takes one grabber frame, detects the stream
// format on detection frames, checks the frame against the detection frame and unpacks it into
// an output slot with the hand-written routines, the Halide CPU pipelines or (GPU package) the
// CUDA pipelines. Birth, Core and Death run on the component's own thread.
//
// A frame the checks refuse is dropped; the checks never start a detection in an established
// stream. Until a frame after the detection frame has passed them, though, a refusal makes the
// next frame a detection frame: the detection frame may be one made before the start for another
// configuration (a grabber write that completed after the stop), whose geometry none of the new
// frames has. Such a detection makes the output images again when its image differs from
// theirs (readers keep the images they hold); any other detection must match them.
class DURVcsi2ipl : public DURVComponent {
public:
    // Which decoder does the YUV422 8-bit and RAW12 frames: the selected index of
    // "decoding_implementation".
    enum DecodingImplementation { CPU = 0, CPU_LEGACY = 1, GPU = 2 };

    // The model's properties, by their place in propertiesDefinition.
    enum class PropertyId {
#define DURV_CSI2IPL_PROPERTY(id, name, defaultValue, changeableWhileRunning) id,
#include "durv_csi2ipl_properties.def"
    };

    // The model and its tables, each ended by an all-zero entry; filled and registered when
    // the package is loaded.
    static DURVComponentDefinition s_componentDefinition;
    static DURVInputDefinition inputsDefinition[];
    static DURVOutputDefinition outputsDefinition[];
    static DURVPropertyDefinition propertiesDefinition[];
    static DURVActionDefinition actionsDefinition[];

    // The model's factory.
    static DURVComponent* Instantiate(char const* name, DURVComponentDefinition& definition);

    // The data type of a selected index of "CSI2_Dataformat" or "overwrite_CSI2_Dataformat_as";
    // false for an index outside the list, which names no data type.
    static bool GetEnumCSI2Property(long index, uint8_t& dataType);

    // The byte span of the packed lines as the pipelines read them: height lines pitch apart
    // from the first line's payload, (width / 2) groups of groupBytes on the last one.
    static uint64_t PackedLinesBytes(int32_t width, int32_t height, uint16_t pitch,
                                     uint32_t groupBytes);

    DURVcsi2ipl(char const* componentName, DURVComponentDefinition& componentDefinition);
    ~DURVcsi2ipl() override;

    void Core() override;
    void Birth() override;
    void Death() override;

    // --- Package variant (the only place where the CPU and GPU packages differ) ---
    static char const* const ModelName;
    static char const* const ImplementationList;

private:
    // How a frame leaves Core once it holds an output slot.
    enum class Outcome { Publish, Discard };

    // Typed reads of the model's own properties, each under ioLock for the lookup and the read
    // only, and under valueLock for the read: a property changeable while running may be set
    // from another thread meanwhile.
    bool ReadBool(PropertyId id);
    long ReadIndex(PropertyId id);
    long ReadLong(char const* propertyName);
    // The data type a data-format property selects; false, after a report, when its selected
    // index is outside the list.
    bool ReadDataFormat(PropertyId id, uint8_t& dataType);
    // An output element to write the current frame's image into; null when there is none: the
    // engine aborted the wait, or readers hold every image or were woken for the last ones (the
    // frame is dropped, counted in heldDrops, without an error, and the output's FIFO overflows,
    // as the engine is told). An output without images ("ipl_image.fifosize" 0) fails the write.
    DURVIOElt* TakeOutputImage();
    // At the end of a life: the images that no reader holds or may still take can no longer be
    // read (as the shutdown's clean-up does a moment later), and their pixel pages go back to the
    // system before the output frees their block, so that lives keep the resident memory flat
    // whatever heap the block came from. Images that readers hold, and those the shutdown lets
    // readers in a read take before its clean-up, stay whole.
    void ReleaseIdleImages();
    // Detection on the current frame; false (after a report) ends the frame unread.
    bool DetectFormat();
    bool AllocateOrMatchOutput(IplImage const& model);
    // The output images' shape: size, colour model, depth and channels.
    static bool SameShape(IplImage const& image, IplImage const& model);
    // A refused frame before any frame after the detection frame passed the checks: the next
    // frame detects again.
    void DetectAgainUnlessEstablished();
    // The current frame and the current output image as the core reads and writes them.
    DURVcsi2FrameView Frame() const {
        return {inputData, inputBufferSize};
    }
    DURVcsi2ImageView Image(uint8_t* pixels) const {
        return {pixels, outputLineStep, outputImageSize};
    }
    // The checks of every frame; false (after a report) drops the frame.
    bool FrameSizeMatches();
    // The frame holds every line as the implementation's decoder reads it.
    bool FrameHoldsLines(int implementation);
    // The types the Halide pipelines decode: YUV422 8-bit and full-depth RAW12; they go to a
    // pipeline under CPU and GPU.
    bool PipelineType() const;
    bool UsesPipeline(int implementation) const;
    // The image is as large as the implementation's pipeline needs it.
    bool PipelineTakesImage(int implementation);
    // The line table of a pipeline frame lies on the grid the pipelines read.
    bool LinesOnPipelineGrid();
    // The exported name of the pipeline of the implementation (CPU or GPU).
    static char const* PipelineName(bool yuv, int implementation);
    // Unpacking into the slot's image.
    Outcome Unpack(int implementation, uint8_t* output);
    // Bytes of a pixel pair's group in the packed lines and in the pipeline's output rows.
    struct PipelineGroups {
        uint32_t input;
        uint32_t output;
    };
    static PipelineGroups Groups(bool yuv);
    // False, after a report, when the packed lines do not lie inside the frame; and (Views) also
    // when the output image cannot hold the pipeline's rows.
    bool PipelineInputFits(PipelineGroups groups, char const* pipeline);
    bool PipelineViewsFit(PipelineGroups groups, char const* pipeline);
    // The views over the first line's payload and the output image; the device input view
    // without memory.
    void BuildHostViews(bool yuv, uint8_t* output);
    void BuildDeviceInputView(bool yuv);
    Outcome RunCpuPipeline(bool yuv, uint8_t* output);
    // Publish for a pipeline that returned 0, else Discard after a report.
    Outcome PipelineResult(char const* pipeline, int result);
    // GPU path of one frame (GPU package); Discard after a report when it cannot run.
    Outcome RunGpuPipeline(bool yuv, uint8_t* output);
    // Releases the device buffer (GPU package; nothing in the CPU package).
    void ReleaseDeviceInput();
    void ReportText(char const* text);

public:
    // --- Decoder state (Birth and the detection frames set it) ---
    DURVcsi2Core csi2;                  // line table, pitch and geometry of the detection frame
    uint8_t const* inputData = nullptr; // current frame
    uint32_t inputBufferSize = 0;       // bytes of the current frame that may be read
    uint32_t outputLineStep = 0;        // widthStep of the current output image
    int64_t outputImageSize = 0;        // bytes of the current output image's pixel area
    uint32_t lineHeaderValue = csi2LPheader_preamble;
    bool redetectFormat = true;
    // A frame after the last detection frame has passed the checks.
    bool formatEstablished = false;
    // The next detection was started by a refusal of the frames after a detection frame: it
    // may make the output images again.
    bool remakeOutputImages = false;
    // The shape of the output images the last allocation made.
    IplImage outputModel{};
    bool overwriteDecoder = false;
    bool frameSizeCheckEnabled = true;
    uint8_t streamDataType = CSI2_DT_AUTO;
    uint8_t decoderDataType = CSI2_DT_AUTO;
    uint32_t skippedFrames = 0;
    // The frames the input held readable when the last life ended, and the drops of them.
    DURVcsi2StaleFrames staleFrames;
    DURVcsi2DropReport staleDrops;
    // The frames dropped because readers held every output image.
    DURVcsi2DropReport heldDrops;
    // The viewers that a publish woke and that have not come for their image yet, which the
    // decoder's writes leave alone for a while.
    DURVWokenReaders wokenViewers;
    uint32_t gpuInputBytes = 0;
    GrabberFrameHeader savedFrameHeader{};
    void* deviceInput = nullptr;
    uint32_t deviceInputBytes = 0; // size of the allocation in deviceInput
    bool deviceInputAllocated = false;
    float timeCore = 0;
    float timeGpuMemcpy = 0;
    float timeGpuDecoding = 0;
    float timeCpuDecoding = 0;
    float timeLegacyDecoding = 0;
    uint16_t frameCount = 0;
    bool benchmarkEnabled = false;
    Halide::Runtime::Buffer<uint8_t> yuvOutput;
    Halide::Runtime::Buffer<uint8_t> yuvInput;
    Halide::Runtime::Buffer<uint8_t> yuvGpuInput;
    Halide::Runtime::Buffer<uint8_t> raw12Input;
    Halide::Runtime::Buffer<uint8_t> raw12Output;
    Halide::Runtime::Buffer<uint8_t> raw12GpuInput;
};
