// The CUDA run-time calls of the GPU package's decoder, recorded by name, then made: the
// linker's --wrap=NAME sends the decoder's calls of NAME to __wrap_NAME, whose __real_NAME is
// the run time's.
#include "cuda_call_trace.h"

#include <mutex>

#include <cuda_runtime_api.h>

namespace {

std::mutex traceLock;
std::vector<std::string> calls;

void Trace(char const* name) {
    std::lock_guard<std::mutex> guard(traceLock);
    calls.emplace_back(name);
}

} // namespace

std::vector<std::string> CudaCalls() {
    std::lock_guard<std::mutex> guard(traceLock);
    return calls;
}

extern "C" {

// The run time's function, and the traced one that the decoder calls in its place.
decltype(cudaDeviceSynchronize) __real_cudaDeviceSynchronize, __wrap_cudaDeviceSynchronize;
decltype(cudaFree) __real_cudaFree, __wrap_cudaFree;
decltype(cudaGetDevice) __real_cudaGetDevice, __wrap_cudaGetDevice;
decltype(cudaGetDriverEntryPointByVersion) __real_cudaGetDriverEntryPointByVersion,
    __wrap_cudaGetDriverEntryPointByVersion;
decltype(cudaGetErrorString) __real_cudaGetErrorString, __wrap_cudaGetErrorString;
decltype(cudaMalloc) __real_cudaMalloc, __wrap_cudaMalloc;
decltype(cudaMemcpy) __real_cudaMemcpy, __wrap_cudaMemcpy;
decltype(cudaSetDevice) __real_cudaSetDevice, __wrap_cudaSetDevice;

cudaError_t __wrap_cudaDeviceSynchronize() {
    Trace("cudaDeviceSynchronize");
    return __real_cudaDeviceSynchronize();
}

cudaError_t __wrap_cudaFree(void* pointer) {
    Trace("cudaFree");
    return __real_cudaFree(pointer);
}

cudaError_t __wrap_cudaGetDevice(int* device) {
    Trace("cudaGetDevice");
    return __real_cudaGetDevice(device);
}

cudaError_t __wrap_cudaGetDriverEntryPointByVersion(char const* symbol, void** function,
                                                    unsigned version, unsigned long long flags,
                                                    cudaDriverEntryPointQueryResult* status) {
    Trace("cudaGetDriverEntryPointByVersion");
    return __real_cudaGetDriverEntryPointByVersion(symbol, function, version, flags, status);
}

char const* __wrap_cudaGetErrorString(cudaError_t error) {
    Trace("cudaGetErrorString");
    return __real_cudaGetErrorString(error);
}

cudaError_t __wrap_cudaMalloc(void** pointer, size_t bytes) {
    Trace("cudaMalloc");
    return __real_cudaMalloc(pointer, bytes);
}

cudaError_t __wrap_cudaMemcpy(void* destination, void const* source, size_t bytes,
                              cudaMemcpyKind kind) {
    Trace("cudaMemcpy");
    return __real_cudaMemcpy(destination, source, bytes, kind);
}

cudaError_t __wrap_cudaSetDevice(int device) {
    Trace("cudaSetDevice");
    return __real_cudaSetDevice(device);
}

} // extern "C"
