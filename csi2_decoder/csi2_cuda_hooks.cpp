// The kernel context of the GPU package over the CUDA run time and driver, and its hooks in the
// Halide run time.
#include "csi2_cuda_hooks.h"

#include <HalideRuntime.h>
#include <HalideRuntimeCuda.h>
#include <cuda_runtime_api.h>

#include "csi2_cuda_context.h"
#include "durv_lasting.h"

namespace {

// A driver function as the CUDA run time finds it in the driver it loaded.
void* LookUpDriverFunction(char const* name, unsigned version, std::string& failure) {
    void* function = nullptr;
    cudaDriverEntryPointQueryResult status = cudaDriverEntryPointSymbolNotFound;
    cudaError_t const error =
        cudaGetDriverEntryPointByVersion(name, &function, version, cudaEnableDefault, &status);
    if (error != cudaSuccess) {
        failure =
            std::string("cudaGetDriverEntryPointByVersion failed: ") + cudaGetErrorString(error);
        return nullptr;
    }
    if (status != cudaDriverEntryPointSuccess || function == nullptr) {
        failure = std::string("the CUDA driver has no ") + name + " of version " +
                  std::to_string(version);
        return nullptr;
    }
    return function;
}

constexpr DURVcsi2CudaDriver cudaDriver = {
    [](int* device) { return static_cast<int>(cudaGetDevice(device)); },
    [](int device) { return static_cast<int>(cudaSetDevice(device)); },
    [](int error) { return cudaGetErrorString(static_cast<cudaError_t>(error)); },
    &LookUpDriverFunction,
    [](void* userContext) { halide_device_release(userContext, halide_cuda_device_interface()); },
    [](void* userContext, char const* text) { halide_error(userContext, text); },
};

// Never destroyed: the Halide run time's own clean-up at unload may call the hooks after every
// static destructor of the package.
DURVcsi2CudaContext& KernelContext() {
    static DURVLasting<DURVcsi2CudaContext> context(cudaDriver);
    return *context;
}

// Releases the context at unload. Where the package is closed, this runs after the Halide run
// time's own clean-up (a destructor function, called before the static destructors), which then
// released its kernels in the context still held; at exit it runs before that clean-up, which
// then finds no context. Either way the CUDA run time may have let its hold on the context go
// already: the kernel context's own hold keeps it alive until here.
struct ContextRelease {
    ~ContextRelease() { KernelContext().Unload(); }
};
ContextRelease const contextRelease;

// Installed when the package is loaded, beside the run time's error handler; they only store
// function pointers in the run time.
[[maybe_unused]] halide_cuda_acquire_context_t const previousAcquire =
    halide_set_cuda_acquire_context(&DURVcsi2Cuda::AcquireContext);
[[maybe_unused]] halide_cuda_release_context_t const previousRelease =
    halide_set_cuda_release_context(&DURVcsi2Cuda::ReleaseContext);

} // namespace

namespace DURVcsi2Cuda {

int AcquireContext(void* userContext, void** context, bool create) {
    return KernelContext().Acquire(userContext, context, create);
}

int ReleaseContext(void* /*userContext*/) {
    return 0;
}

std::string UseKernelDevice() {
    return KernelContext().UseDevice();
}

} // namespace DURVcsi2Cuda
