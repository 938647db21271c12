// The decoder's Halide CPU path: the buffer views over the frame and the image, and the calls.
#include <string>

#include "csi2_stopwatch.h"
#include "csi2decoder_raw12_cpu.h"
#include "csi2decoder_yuv422_8_cpu.h"
#include "durv_csi2ipl.h"

namespace {

// Byte of a pixel pair's packed group, pixel pair of a line, line.
void Shape(halide_dimension_t (&shape)[3], int32_t groupBytes, int32_t pairs, int32_t lines,
           int32_t lineStride) {
    shape[0] = {0, groupBytes, 1, 0};
    shape[1] = {0, pairs, groupBytes, 0};
    shape[2] = {0, lines, lineStride, 0};
}

} // namespace

char const* DURVcsi2ipl::PipelineName(bool yuv, int implementation) {
    if (implementation == GPU)
        return yuv ? "csi2decoder_yuv422_8_gpu" : "csi2decoder_raw12_gpu";
    return yuv ? "csi2decoder_yuv422_8_cpu" : "csi2decoder_raw12_cpu";
}

DURVcsi2ipl::PipelineGroups DURVcsi2ipl::Groups(bool yuv) {
    return yuv ? PipelineGroups{4, 6} : PipelineGroups{3, 4};
}

uint64_t DURVcsi2ipl::PackedLinesBytes(int32_t width, int32_t height, uint16_t pitch,
                                       uint32_t groupBytes) {
    uint64_t const pairs = static_cast<uint32_t>(width) / 2;
    uint64_t const lines = static_cast<uint32_t>(height);
    return lines == 0 ? 0 : pairs * groupBytes + (lines - 1) * pitch;
}

bool DURVcsi2ipl::PipelineInputFits(PipelineGroups groups, char const* pipeline) {
    // The pipelines read every line at linePitch from the first one.
    uint64_t const payload = uint64_t{csi2.firstPacketOffset} + sizeof(CSI2HEADER_t);
    if (payload +
            PackedLinesBytes(csi2.imageWidth, csi2.imageHeight, csi2.linePitch, groups.input) <=
        inputBufferSize)
        return true;
    ReportText(("Image lines of the frame do not fit in its " + std::to_string(inputBufferSize) +
                " bytes for " + pipeline + ", frame dropped")
                   .c_str());
    return false;
}

bool DURVcsi2ipl::PipelineViewsFit(PipelineGroups groups, char const* pipeline) {
    // The lines inside the frame, and every row at the image's widthStep inside the image.
    if (!PipelineInputFits(groups, pipeline))
        return false;
    uint64_t const pairs = static_cast<uint32_t>(csi2.imageWidth) / 2;
    uint64_t const lines = static_cast<uint32_t>(csi2.imageHeight);
    uint64_t const rowBytes = pairs * groups.output;
    if (lines > 0 && (rowBytes > outputLineStep || (lines - 1) * outputLineStep + rowBytes >
                                                       static_cast<uint64_t>(outputImageSize))) {
        ReportText(
            ("Output image cannot hold the rows of " + std::string(pipeline) + ", frame dropped")
                .c_str());
        return false;
    }
    return true;
}

void DURVcsi2ipl::BuildHostViews(bool yuv, uint8_t* output) {
    PipelineGroups const groups = Groups(yuv);
    int32_t const pairs = csi2.imageWidth / 2;
    halide_dimension_t shape[3];
    Shape(shape, groups.input, pairs, csi2.imageHeight, csi2.linePitch);
    // The pipelines only read their input; the view type is the same for both directions.
    auto* const payload =
        const_cast<uint8_t*>(inputData) + csi2.firstPacketOffset + sizeof(CSI2HEADER_t);
    (yuv ? yuvInput : raw12Input) = Halide::Runtime::Buffer<uint8_t>(payload, 3, shape);
    Shape(shape, groups.output, pairs, csi2.imageHeight, static_cast<int32_t>(outputLineStep));
    (yuv ? yuvOutput : raw12Output) = Halide::Runtime::Buffer<uint8_t>(output, 3, shape);
}

void DURVcsi2ipl::BuildDeviceInputView(bool yuv) {
    halide_dimension_t shape[3];
    Shape(shape, Groups(yuv).input, csi2.imageWidth / 2, csi2.imageHeight, csi2.linePitch);
    (yuv ? yuvGpuInput : raw12GpuInput) = Halide::Runtime::Buffer<uint8_t>(nullptr, 3, shape);
}

DURVcsi2ipl::Outcome DURVcsi2ipl::RunCpuPipeline(bool yuv, uint8_t* output) {
    char const* const pipeline = PipelineName(yuv, CPU);
    if (!PipelineViewsFit(Groups(yuv), pipeline))
        return Outcome::Discard;
    BuildHostViews(yuv, output);
    DURVcsi2Stopwatch const decodeTime;
    int const result = yuv ? csi2decoder_yuv422_8_cpu(yuvInput, yuvOutput)
                           : csi2decoder_raw12_cpu(raw12Input, raw12Output);
    decodeTime.AddTo(timeCpuDecoding);
    return PipelineResult(pipeline, result);
}

DURVcsi2ipl::Outcome DURVcsi2ipl::PipelineResult(char const* pipeline, int result) {
    if (result == 0)
        return Outcome::Publish;
    // The run time has reported why; the image would hold whatever the slot held before.
    ReportText((std::string(pipeline) + " refused the frame (error " + std::to_string(result) +
                "), frame dropped")
                   .c_str());
    return Outcome::Discard;
}
