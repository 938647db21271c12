// The few CUDA functions behind the GPU package's kernel context, as a table of function
// pointers: the package fills it from the CUDA run time and driver, tests with stand-ins. It
// declares the types it needs itself, so that it compiles without the CUDA headers.
#pragma once

#include <string>

// Error codes are the CUDA run time's and the driver's: 0 is success. A context is the driver's
// context handle, a device the driver's device handle.
struct DURVcsi2CudaDriver {
    // The CUDA run time: cudaGetDevice, cudaSetDevice and cudaGetErrorString.
    int (*getDevice)(int* device);
    int (*setDevice)(int device);
    char const* (*errorString)(int error);
    // A driver function by its name and the CUDA version whose signature the caller expects
    // (for instance 11000 for 11.0), or null after filling in failure.
    void* (*lookUp)(char const* name, unsigned version, std::string& failure);
    // Halide's release of what it holds in the context it was given (its loaded kernels and
    // cached allocations), and its error report.
    void (*releaseKernels)(void* userContext);
    void (*report)(void* userContext, char const* text);
};
