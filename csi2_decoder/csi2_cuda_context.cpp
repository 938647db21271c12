// Halide's CUDA kernels in the primary context of the current device.
#include "csi2_cuda_context.h"

#include <atomic>
#include <string>

#include <HalideRuntime.h>
#include <HalideRuntimeCuda.h>
#include <cuda.h>
#include <cuda_runtime_api.h>

namespace {

// The driver's cuCtxGetCurrent as the CUDA run time finds it, or null without a driver.
using CtxGetCurrent = CUresult (*)(CUcontext*);

CtxGetCurrent DriverCtxGetCurrent(std::string& failure) {
    void* function = nullptr;
    cudaDriverEntryPointQueryResult status = cudaDriverEntryPointSymbolNotFound;
    cudaError_t const error = cudaGetDriverEntryPointByVersion("cuCtxGetCurrent", &function, 4000,
                                                               cudaEnableDefault, &status);
    if (error != cudaSuccess) {
        failure =
            std::string("cudaGetDriverEntryPointByVersion failed: ") + cudaGetErrorString(error);
        return nullptr;
    }
    if (status != cudaDriverEntryPointSuccess || function == nullptr) {
        failure = "the CUDA driver has no cuCtxGetCurrent";
        return nullptr;
    }
    return reinterpret_cast<CtxGetCurrent>(function);
}

// The context the last successful acquisition gave.
std::atomic<void*> lastContext{nullptr};

int Fail(void* userContext, std::string const& why) {
    halide_error(userContext, ("No CUDA context for the decoder's GPU pipelines: " + why).c_str());
    return -1;
}

// Installed when the package is loaded, beside the run time's error handler; they only store
// function pointers in the run time.
[[maybe_unused]] halide_cuda_acquire_context_t const previousAcquire =
    halide_set_cuda_acquire_context(&DURVcsi2Cuda::AcquireContext);
[[maybe_unused]] halide_cuda_release_context_t const previousRelease =
    halide_set_cuda_release_context(&DURVcsi2Cuda::ReleaseContext);

} // namespace

namespace DURVcsi2Cuda {

int AcquireContext(void* userContext, void** context, bool create) {
    // Without create the run time only looks for the context it worked in, for instance to
    // release its kernels when the package is unloaded: no CUDA call then, and none at all
    // when no pipeline ever ran.
    if (!create) {
        *context = lastContext.load();
        return 0;
    }
    int device = 0;
    cudaError_t error = cudaGetDevice(&device);
    // Since CUDA 12 cudaSetDevice makes the device's primary context current on this thread.
    if (error == cudaSuccess)
        error = cudaSetDevice(device);
    if (error != cudaSuccess)
        return Fail(userContext, std::string("cudaSetDevice failed: ") + cudaGetErrorString(error));
    std::string failure;
    CtxGetCurrent const getCurrent = DriverCtxGetCurrent(failure);
    if (getCurrent == nullptr)
        return Fail(userContext, failure);
    CUcontext current = nullptr;
    CUresult const result = getCurrent(&current);
    if (result != CUDA_SUCCESS || current == nullptr)
        return Fail(userContext, "cuCtxGetCurrent failed (" + std::to_string(result) + ")");
    lastContext.store(current);
    *context = current;
    return 0;
}

int ReleaseContext(void* /*userContext*/) {
    return 0;
}

} // namespace DURVcsi2Cuda
