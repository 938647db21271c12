// The CUDA context in which the GPU package's Halide kernels run: the primary context of the
// current device, where cudaMalloc puts the decoder's device buffer.
#pragma once

// Hooks installed into the Halide run time when the GPU package is loaded, in place of its
// default, which creates a context of its own (a kernel cannot read memory of another
// context). The driver is reached through the CUDA run time, so that the package loads on a
// machine without one. Called by the run time from any thread that runs a CUDA pipeline.
namespace DURVcsi2Cuda {

// With create, makes the primary context of the current device current on the calling thread
// and gives it in *context: 0, or -1 after a report through the run time's error handler when
// there is no driver or no device. Without create (the run time releasing what it holds, also
// at unload), gives the context of the last successful call, null before one, and calls nothing
// of CUDA: 0.
int AcquireContext(void* userContext, void** context, bool create);

// The primary context stays with the CUDA run time: nothing to give back. Returns 0.
int ReleaseContext(void* userContext);

} // namespace DURVcsi2Cuda
