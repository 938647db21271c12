// The CUDA context in which the GPU package's Halide kernels run: the primary context of one
// device, where the decoder's cudaMalloc also puts its device buffer.
#pragma once

#include <atomic>
#include <string>

#include "csi2_cuda_driver.h"
#include "durv_mutex.h"

// Holds the primary context of the kernels' device from the first use to the package's unload,
// in place of the context of its own that Halide's run time would otherwise create (a kernel
// cannot read memory of another context). The device is the one "HL_GPU_DEVICE" names (a
// device number), else the CUDA run time's current device of the first user; it stays for the
// object's life. The first use looks the driver functions up, once, and retains the context:
// the object's own hold keeps the context alive until Unload, after Halide has released its
// kernels there, even when the CUDA run time lets its hold go first (at exit). A first use that
// fails is tried again by the next one, without a second look-up. Thread-safe.
class DURVcsi2CudaContext {
public:
    // Borrows driver for the object's life. Calls nothing of it.
    explicit DURVcsi2CudaContext(DURVcsi2CudaDriver const& driver);
    DURVcsi2CudaContext(DURVcsi2CudaContext const&) = delete;
    DURVcsi2CudaContext& operator=(DURVcsi2CudaContext const&) = delete;

    // Halide's acquire hook. With create: holds the context (first use) and gives it in
    // *context: 0, or -1 after a report through the driver's report when there is none to
    // hold. Without create (Halide looking for what it worked in, to release it): the context
    // held, or null before the first use and after Unload, with no CUDA call: 0.
    int Acquire(void* userContext, void** context, bool create);

    // Makes the kernels' device the CUDA run time's current device on the calling thread,
    // holding its context from now on, so that the run time's allocations, copies and
    // synchronisations go where the kernels run: empty, or what failed.
    std::string UseDevice();

    // At unload: Halide releases its kernels while the context is still held, then the context
    // is released; a failed release is reported. Later acquisitions with create fail, without
    // create they find no context. Nothing is called when no context was ever held.
    void Unload();

private:
    using DeviceGet = int (*)(int* device, int ordinal);
    using PrimaryCtxRetain = int (*)(void** context, int device);
    using PrimaryCtxRelease = int (*)(int device);

    // Holds the context unless it is held already and gives it: empty, or what failed.
    std::string Hold(void*& context) DURV_EXCLUDES(m_lock);
    // The device number "HL_GPU_DEVICE" gives, else the run time's current device: empty, or
    // what failed.
    std::string ChooseDevice(int& ordinal) const;
    // Looks the driver functions up on the first call: empty, or what failed then.
    std::string LookUpDriver() DURV_REQUIRES(m_lock);

    DURVcsi2CudaDriver const& m_driver;

    DURVMutex m_lock; // guards the look-up, the retain and the release
    bool m_lookedUp DURV_GUARDED_BY(m_lock) = false;
    std::string m_lookUpFailure DURV_GUARDED_BY(m_lock); // empty when the look-up succeeded
    DeviceGet m_deviceGet DURV_GUARDED_BY(m_lock) = nullptr;
    PrimaryCtxRetain m_retain DURV_GUARDED_BY(m_lock) = nullptr;
    PrimaryCtxRelease m_release DURV_GUARDED_BY(m_lock) = nullptr;
    int m_device DURV_GUARDED_BY(m_lock) = 0; // driver handle of the held context's device
    bool m_unloaded DURV_GUARDED_BY(m_lock) = false;

    // Device number and context, written under m_lock (the number first) and read without it.
    // m_context is what acquisitions with create get: null while none is held and from the
    // start of Unload. m_kernelContext is what Halide finds to release its kernels in: null
    // while none is held and after Halide's release in Unload.
    std::atomic<int> m_ordinal{0};
    std::atomic<void*> m_context{nullptr};
    std::atomic<void*> m_kernelContext{nullptr};
};
