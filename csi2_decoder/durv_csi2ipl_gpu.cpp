// The decoder's CUDA path (GPU package only): upload of the packed lines, the CUDA pipelines,
// download of the image, and the device buffer's release.
#include <string>

#include <HalideRuntimeCuda.h>
#include <cuda_runtime_api.h>

#include "csi2_cuda_hooks.h"
#include "csi2_stopwatch.h"
#include "csi2decoder_raw12_gpu.h"
#include "csi2decoder_yuv422_8_gpu.h"
#include "durv_csi2ipl.h"

namespace {

std::string CudaFailure(char const* call, cudaError_t error) {
    return std::string(call) + " failed: " + cudaGetErrorString(error);
}

} // namespace

DURVcsi2ipl::Outcome DURVcsi2ipl::RunGpuPipeline(bool yuv, uint8_t* output) {
    char const* const pipeline = PipelineName(yuv, GPU);
    PipelineGroups const groups = Groups(yuv);
    if (!PipelineViewsFit(groups, pipeline))
        return Outcome::Discard;
    BuildHostViews(yuv, output);
    BuildDeviceInputView(yuv);
    DURVcsi2Stopwatch const uploadTime;
    // The device buffer, the copy and the synchronisation go to the device the kernels run on.
    std::string const noDevice = DURVcsi2Cuda::UseKernelDevice();
    if (!noDevice.empty()) {
        ReportText(noDevice.c_str());
        return Outcome::Discard;
    }
    // PipelineViewsFit keeps the span inside the frame, so it fits in 32 bits.
    gpuInputBytes = static_cast<uint32_t>(
        PackedLinesBytes(csi2.imageWidth, csi2.imageHeight, csi2.linePitch, groups.input));

    // One device buffer per life, sized by the first frame that comes here; a failed
    // allocation leaves the next frame to try again.
    if (!deviceInputAllocated) {
        cudaError_t const error = cudaMalloc(&deviceInput, gpuInputBytes);
        if (error != cudaSuccess) {
            deviceInput = nullptr;
            ReportText(CudaFailure("cudaMalloc", error).c_str());
            return Outcome::Discard;
        }
        deviceInputAllocated = true;
        deviceInputBytes = gpuInputBytes;
    }
    if (gpuInputBytes > deviceInputBytes) {
        ReportText(("Image lines of " + std::to_string(gpuInputBytes) +
                    " bytes exceed the device buffer of " + std::to_string(deviceInputBytes) +
                    " bytes, frame dropped")
                       .c_str());
        return Outcome::Discard;
    }

    uint8_t const* const payload = inputData + csi2.firstPacketOffset + sizeof(CSI2HEADER_t);
    cudaError_t error = cudaMemcpy(deviceInput, payload, gpuInputBytes, cudaMemcpyHostToDevice);
    if (error != cudaSuccess) {
        ReportText(CudaFailure("cudaMemcpy", error).c_str());
        return Outcome::Discard;
    }
    error = cudaDeviceSynchronize();
    if (error != cudaSuccess) {
        ReportText(CudaFailure("cudaDeviceSynchronize", error).c_str());
        return Outcome::Discard;
    }
    Halide::Runtime::Buffer<uint8_t>& deviceView = yuv ? yuvGpuInput : raw12GpuInput;
    // The view only wraps the allocation: rebuilding or destroying it never frees it.
    int result = deviceView.device_wrap_native(halide_cuda_device_interface(),
                                               reinterpret_cast<uint64_t>(deviceInput));
    uploadTime.AddTo(timeGpuMemcpy);
    if (result != 0)
        return PipelineResult(pipeline, result);

    DURVcsi2Stopwatch const decodeTime;
    Halide::Runtime::Buffer<uint8_t>& outputView = yuv ? yuvOutput : raw12Output;
    result = yuv ? csi2decoder_yuv422_8_gpu(deviceView, outputView)
                 : csi2decoder_raw12_gpu(deviceView, outputView);
    decodeTime.AddTo(timeGpuDecoding);
    if (result != 0)
        return PipelineResult(pipeline, result);

    // The image must be in host memory before it is published.
    DURVcsi2Stopwatch const downloadTime;
    halide_buffer_t const* const raw = outputView.raw_buffer();
    if (raw->device_interface != nullptr && raw->device_interface->device_sync != nullptr)
        result = outputView.device_sync();
    if (result == 0 && outputView.device_dirty())
        result = outputView.copy_to_host();
    downloadTime.AddTo(timeGpuMemcpy);
    return PipelineResult(pipeline, result);
}

void DURVcsi2ipl::ReleaseDeviceInput() {
    // Detach the views from the allocation before it goes.
    yuvGpuInput = Halide::Runtime::Buffer<uint8_t>();
    raw12GpuInput = Halide::Runtime::Buffer<uint8_t>();
    // Only an allocation is freed, on the device it was allocated on, which the kernels' device
    // became then: a life that allocated nothing makes no CUDA call (cudaFree of nothing would
    // create a context on the run time's current device).
    if (deviceInputAllocated) {
        std::string const noDevice = DURVcsi2Cuda::UseKernelDevice();
        if (!noDevice.empty())
            ReportText(noDevice.c_str());
        cudaFree(deviceInput);
    }
    deviceInput = nullptr;
    deviceInputBytes = 0;
    deviceInputAllocated = false;
}
