// The GPU package's decoder: its model, and the CUDA path, which decodes like the core routines
// on a machine with a device and drops its frames with a report on one without.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <HalideRuntimeCuda.h>
#include <cuda_runtime_api.h>

#include "csi2_cuda_hooks.h"
#include "csi2_frame_builder.h"
#include "csi2decoder_raw12_gpu.h"
#include "csi2ipl_fixture.h"
#include "cuda_call_trace.h"
#include "durv_property.h"

namespace {

class Csi2iplGpuTest : public Csi2iplFixture {
protected:
    // A started decoder of the format by the implementation, fed frames of frameBytes bytes.
    void StartDecoder(char const* format, char const* implementation, size_t frameBytes) {
        Start({{"CSI2_Dataformat", format},
               {"decoding_implementation", implementation},
               {"skip_first_frames", "false"}},
              static_cast<uint32_t>(frameBytes));
    }

    // A GPU decoder of the format drops the frame with the reports and without any report
    // that contains `absent`; then it ends.
    void ExpectDropped(char const* format, std::vector<uint8_t> const& frame,
                       std::vector<std::string> const& reports, char const* absent) {
        StartDecoder(format, "GPU", frame.size());
        Push(frame, 5);
        for (std::string const& report : reports)
            EXPECT_TRUE(host.WaitForReport(report)) << report;
        Shutdown();
        EXPECT_FALSE(ImageWaiting());
        EXPECT_FALSE(host.Has(absent)) << absent;
        Destroy();
        host.ClearReports();
    }
};

bool HaveCudaDevice() {
    int devices = 0;
    return cudaGetDeviceCount(&devices) == cudaSuccess && devices > 0;
}

// A frame of each data type that the CUDA pipelines decode.
struct GpuFrame {
    char const* what;
    char const* format;
    std::vector<uint8_t> frame;
    uint8_t dataType;
};

std::vector<GpuFrame> GpuFrames() {
    return {{"RAW12", "0x2c_RAW12", SynthFrame(0x2C, 64, 32), 0x2C},
            {"YUV422 8-bit", "0x1E_YUV422_8Bit", SynthFrame(0x1E, 64, 33), 0x1E}};
}

} // namespace

TEST_F(Csi2iplGpuTest, ModelOffersTheGpuImplementation) {
    EXPECT_STREQ(DURVcsi2ipl::s_componentDefinition.modelName, "csi2ipl_gpu");
    DURVEnumStruct const& implementations =
        *DURVcsi2ipl::propertiesDefinition[8].defaultValue->value.enumValue;
    ASSERT_EQ(implementations.Count(), 3);
    EXPECT_STREQ((*implementations.values)[2].data, "GPU");
}

TEST_F(Csi2iplGpuTest, GpuPathDecodesLikeTheCoreRoutines) {
    if (!HaveCudaDevice())
        GTEST_SKIP() << "no CUDA device on this machine";
    for (GpuFrame const& f : GpuFrames()) {
        SCOPED_TRACE(f.what);
        StartDecoder(f.format, "GPU", f.frame.size());
        Push(f.frame, 5);
        Csi2iplImage const image = Read();
        EXPECT_EQ(image.timestamp, 5);
        ExpectSamePixels(image, Csi2CoreDecode(f.frame, f.dataType, f.dataType));
        Destroy();
    }
}

TEST_F(Csi2iplGpuTest, WithoutADeviceTheGpuPathDropsItsFramesWithAReport) {
    if (HaveCudaDevice())
        GTEST_SKIP() << "a CUDA device is present";
    for (GpuFrame const& f : GpuFrames()) {
        SCOPED_TRACE(f.what);
        // The device the kernels would run on is not there: nothing is allocated or
        // published, and Death frees nothing without trouble.
        ExpectDropped(f.format, f.frame, {"component dec: cudaGetDevice failed: "}, "cudaMalloc");
    }
}

TEST_F(Csi2iplGpuTest, GpuPipelinesTakeNoImageSmallerThanTheirTile) {
    struct Case {
        char const* what;
        char const* format;
        std::vector<uint8_t> frame;
        char const* report;
    } const cases[] = {
        {"RAW12 of 31 lines", "0x2c_RAW12", SynthFrame(0x2C, 64, 31),
         "component dec: csi2decoder_raw12_gpu needs images of at least 64x32 pixels, the "
         "frame's is 64x31: frame dropped"},
        {"YUV422 8-bit of 31 pixel pairs", "0x1E_YUV422_8Bit", SynthFrame(0x1E, 62, 40),
         "component dec: csi2decoder_yuv422_8_gpu needs images of at least 64x32 pixels, the "
         "frame's is 62x40: frame dropped"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Refused before a device, its buffer or a pipeline is asked for.
        ExpectDropped(c.format, c.frame,
                      {c.report, "component dec: Choose CPU_LEGACY implementation!"}, "cuda");
    }
}

TEST_F(Csi2iplGpuTest, CpuPipelineOfTheGpuPackageDecodes) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 32);
    StartDecoder("0x2c_RAW12", "CPU", frame.size());
    Push(frame, 5);
    Csi2iplImage const image = Read();
    EXPECT_EQ(image.timestamp, 5);
    ExpectSamePixels(image, Csi2CoreDecode(frame, 0x2C, 0x2C));
}

TEST_F(Csi2iplGpuTest, RunsOnTheCpuMakeNoCudaCall) {
    struct Case {
        char const* what;
        char const* format;
        char const* implementation;
        std::vector<uint8_t> frame;
        uint8_t dataType;
    } const cases[] = {
        {"RAW12, hand-written", "0x2c_RAW12", "CPU_LEGACY", SynthFrame(0x2C, 64, 32), 0x2C},
        {"RAW12, CPU pipeline", "0x2c_RAW12", "CPU", SynthFrame(0x2C, 64, 32), 0x2C},
        {"RAW8 with pixel bytes that read as a header: 9 rows", "0x2a_RAW8", "CPU_LEGACY",
         Csi2TailedLinesFrame(0x2A, 640), 0x2A},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        size_t const before = CudaCalls().size();
        StartDecoder(c.format, c.implementation, c.frame.size());
        Push(c.frame, 5);
        ExpectSamePixels(Read(), Csi2CoreDecode(c.frame, c.dataType, c.dataType));
        Destroy(); // through Death
        std::vector<std::string> const calls = CudaCalls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
                  std::vector<std::string>{});
    }

    // The trace sees the decoder's calls: a GPU run makes some.
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 32);
    size_t const before = CudaCalls().size();
    StartDecoder("0x2c_RAW12", "GPU", frame.size());
    Push(frame, 5);
    if (HaveCudaDevice())
        Read();
    else
        EXPECT_TRUE(host.WaitForReport("component dec: cudaGetDevice failed: "));
    Destroy();
    EXPECT_GT(CudaCalls().size(), before);
}

TEST_F(Csi2iplGpuTest, TheDecodersContextHooksAreInstalled) {
    // Setting a hook returns the one it replaces.
    halide_cuda_acquire_context_t const acquire = halide_set_cuda_acquire_context(nullptr);
    halide_cuda_release_context_t const release = halide_set_cuda_release_context(nullptr);
    halide_set_cuda_acquire_context(acquire);
    halide_set_cuda_release_context(release);
    EXPECT_EQ(acquire, &DURVcsi2Cuda::AcquireContext);
    EXPECT_EQ(release, &DURVcsi2Cuda::ReleaseContext);
}

TEST_F(Csi2iplGpuTest, WithADeviceTheKernelsShareTheContextOfTheDecodersBuffer) {
    if (!HaveCudaDevice())
        GTEST_SKIP() << "no CUDA device on this machine";
    ASSERT_EQ(DURVcsi2Cuda::UseKernelDevice(), "");
    void* context = nullptr;
    ASSERT_EQ(DURVcsi2Cuda::AcquireContext(nullptr, &context, true), 0);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(DURVcsi2Cuda::ReleaseContext(nullptr), 0);
    // The run time's allocations of this thread go to the same context: it is the current one.
    void* buffer = nullptr;
    ASSERT_EQ(cudaMalloc(&buffer, 64), cudaSuccess);
    cudaPointerAttributes attributes{};
    EXPECT_EQ(cudaPointerGetAttributes(&attributes, buffer), cudaSuccess);
    int device = -1;
    EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(attributes.device, device);
    cudaFree(buffer);
}

TEST_F(Csi2iplGpuTest, WithoutADeviceTheHooksAndPipelinesRefuseWithAReport) {
    if (HaveCudaDevice())
        GTEST_SKIP() << "a CUDA device is present";
    // No driver or device: the hook says so and the pipeline refuses the frame; a release
    // (create false) finds no context and calls nothing.
    void* context = nullptr;
    EXPECT_EQ(DURVcsi2Cuda::AcquireContext(nullptr, &context, true), -1);
    context = &context;
    EXPECT_EQ(DURVcsi2Cuda::AcquireContext(nullptr, &context, false), 0);
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(
        host.Has("No CUDA context for the decoder's GPU pipelines: cudaGetDevice failed: "));
    host.ClearReports();
    std::vector<uint8_t> input(3 * 32 * 32), output(4 * 32 * 32);
    halide_dimension_t inDims[3] = {{0, 3, 1, 0}, {0, 32, 3, 0}, {0, 32, 96, 0}};
    halide_dimension_t outDims[3] = {{0, 4, 1, 0}, {0, 32, 4, 0}, {0, 32, 128, 0}};
    Halide::Runtime::Buffer<uint8_t> in(input.data(), 3, inDims);
    Halide::Runtime::Buffer<uint8_t> out(output.data(), 3, outDims);
    EXPECT_NE(csi2decoder_raw12_gpu(in, out), 0);
    EXPECT_TRUE(host.Has("No CUDA context for the decoder's GPU pipelines: "));
}

TEST_F(Csi2iplGpuTest, ImagesMadeForOneColourModelTakeNoOther) {
    if (HaveCudaDevice())
        GTEST_SKIP() << "a CUDA device is present";
    // Without a device the GPU path drops every YUV422 frame after its images were made, so the
    // next frame detects again. An RGB888 frame of the same size and depth, three 8-bit channels
    // too, does not fill images made for YUV: it is dropped with the mismatch.
    std::vector<uint8_t> const yuv = SynthFrame(0x1E, 64, 32);
    std::vector<uint8_t> const rgb = SynthFrame(0x24, 64, 32);
    StartDecoder("AUTO", "GPU", rgb.size());
    Push(yuv, 1);
    EXPECT_TRUE(host.WaitForReport("component dec: cudaGetDevice failed: "));
    Push(rgb, 2);
    EXPECT_TRUE(host.WaitForReport("component dec: Detected image 64x32 RGB 8-bit does not match "
                                   "the 64x32 YUV 8-bit output images, frame dropped"));
    EXPECT_FALSE(ImageWaiting());
}
