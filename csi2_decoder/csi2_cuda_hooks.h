// The GPU package's CUDA context hooks in the Halide run time, installed when the package is
// loaded, and the device the decoder's own CUDA calls must use.
#pragma once

#include <string>

// One process-wide kernel context over the CUDA run time and driver (the driver is reached
// through the run time, so that the package loads on a machine without one). At unload, Halide
// releases its kernels in the context, and then the context is released.
namespace DURVcsi2Cuda {

// Halide's acquire hook: the primary context of the kernels' device, held from the first call
// with create on, in *context: 0, or -1 after a report through the run time's error handler
// when there is no driver, no device or no context. Without create (the run time releasing
// what it holds): that context, or null when none is held, with no CUDA call: 0. Thread-safe.
int AcquireContext(void* userContext, void** context, bool create);

// Halide's release hook, after each use: the context stays held until unload. Returns 0.
int ReleaseContext(void* userContext);

// Makes the kernels' device the CUDA run time's current device on the calling thread (holding
// its context), for the decoder's allocation, copies and synchronisation: empty, or what failed.
// Thread-safe.
std::string UseKernelDevice();

} // namespace DURVcsi2Cuda
