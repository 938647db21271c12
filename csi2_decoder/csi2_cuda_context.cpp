// The primary CUDA context of the kernels' device, held from the first use to the unload.
#include "csi2_cuda_context.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Names the driver function and what it was given in a failure.
std::string DriverFailure(char const* call, int device, int error) {
    return std::string(call) + " of device " + std::to_string(device) + " failed with error " +
           std::to_string(error);
}

// Looks one driver function up, or leaves failure filled in.
template <typename Function>
void LookUp(DURVcsi2CudaDriver const& driver, char const* name, unsigned version,
            Function& function, std::string& failure) {
    if (!failure.empty())
        return;
    function = reinterpret_cast<Function>(driver.lookUp(name, version, failure));
    if (function == nullptr && failure.empty())
        failure = std::string("the CUDA driver has no ") + name;
}

} // namespace

DURVcsi2CudaContext::DURVcsi2CudaContext(DURVcsi2CudaDriver const& driver) : m_driver(driver) {}

int DURVcsi2CudaContext::Acquire(void* userContext, void** context, bool create) {
    if (!create) {
        *context = m_kernelContext.load();
        return 0;
    }
    std::string const failure = Hold(*context);
    if (failure.empty())
        return 0;
    m_driver.report(userContext,
                    ("No CUDA context for the decoder's GPU pipelines: " + failure).c_str());
    return -1;
}

std::string DURVcsi2CudaContext::UseDevice() {
    void* context = nullptr;
    std::string const failure = Hold(context);
    if (!failure.empty())
        return failure;
    int const error = m_driver.setDevice(m_ordinal.load());
    if (error != 0)
        return std::string("cudaSetDevice failed: ") + m_driver.errorString(error);
    return {};
}

void DURVcsi2CudaContext::Unload() {
    int device = 0;
    int ordinal = 0;
    PrimaryCtxRelease release = nullptr;
    {
        DURVMutexGuard guard(m_lock);
        if (m_unloaded)
            return;
        m_unloaded = true;
        // Never read again: the object outlives the package, its text must not.
        std::string().swap(m_lookUpFailure);
        if (m_context.load() == nullptr)
            return;
        device = m_device;
        ordinal = m_ordinal.load();
        release = m_release;
        // From here no acquisition with create gets the context, not even by the lock-free
        // path of Hold.
        m_context.store(nullptr);
    }
    // Halide still finds the context (acquisition without create) and unloads its kernels in
    // it; only then does the context go.
    m_driver.releaseKernels(nullptr);
    m_kernelContext.store(nullptr);
    int const error = release(device);
    if (error != 0)
        m_driver.report(nullptr,
                        DriverFailure("cuDevicePrimaryCtxRelease", ordinal, error).c_str());
}

std::string DURVcsi2CudaContext::Hold(void*& context) {
    context = m_context.load();
    if (context != nullptr)
        return {};
    DURVMutexGuard guard(m_lock);
    context = m_context.load();
    if (context != nullptr)
        return {};
    if (m_unloaded)
        return "the package is being unloaded";
    int ordinal = 0;
    std::string failure = ChooseDevice(ordinal);
    if (failure.empty())
        failure = LookUpDriver();
    if (!failure.empty())
        return failure;
    int device = 0;
    int error = m_deviceGet(&device, ordinal);
    if (error != 0)
        return DriverFailure("cuDeviceGet", ordinal, error);
    void* held = nullptr;
    error = m_retain(&held, device);
    if (error != 0)
        return DriverFailure("cuDevicePrimaryCtxRetain", ordinal, error);
    m_device = device;
    m_ordinal.store(ordinal);
    m_kernelContext.store(held);
    m_context.store(held);
    context = held;
    return {};
}

std::string DURVcsi2CudaContext::ChooseDevice(int& ordinal) const {
    char const* const setting = std::getenv("HL_GPU_DEVICE");
    if (setting == nullptr || *setting == '\0') {
        int const error = m_driver.getDevice(&ordinal);
        if (error != 0)
            return std::string("cudaGetDevice failed: ") + m_driver.errorString(error);
        return {};
    }
    char const* const end = setting + std::strlen(setting);
    std::from_chars_result const parsed = std::from_chars(setting, end, ordinal);
    if (parsed.ec != std::errc() || parsed.ptr != end || ordinal < 0)
        return std::string("HL_GPU_DEVICE is \"") + setting + "\", not a device number";
    return {};
}

std::string DURVcsi2CudaContext::LookUpDriver() {
    if (!m_lookedUp) {
        m_lookedUp = true;
        LookUp(m_driver, "cuDeviceGet", 2000, m_deviceGet, m_lookUpFailure);
        LookUp(m_driver, "cuDevicePrimaryCtxRetain", 7000, m_retain, m_lookUpFailure);
        // Its form since CUDA 11.0 (the _v2 entry point).
        LookUp(m_driver, "cuDevicePrimaryCtxRelease", 11000, m_release, m_lookUpFailure);
    }
    return m_lookUpFailure;
}
