// The GPU kernels' CUDA context over a stand-in CUDA run time and driver: one look-up per
// driver function, the retain paired with a release after Halide's, the device from
// "HL_GPU_DEVICE" or the run time, and each failure under its own name.
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async_run.h"
#include "csi2_cuda_context.h"
#include "scoped_environment.h"

namespace {

// Driver handle the stand-in gives for a device number: unlike the number, so that a test sees
// which of the two is passed on.
int Handle(int ordinal) {
    return ordinal + 100;
}

// The stand-in CUDA of one test: what it answers, and what was called, in order.
struct StandInCuda {
    int currentDevice = 2;
    int getDeviceError = 0;
    int setDeviceError = 0;
    char const* lookUpFailure = nullptr; // every look-up fails with this text
    int deviceGetError = 0;
    int retainError = 0;
    int releaseError = 0;
    DURVcsi2CudaContext* context = nullptr; // asked by Halide's release, as Halide does
    std::function<void()> duringRelease;    // runs in Halide's release, after its look-up

    std::mutex lock; // guards what follows
    std::vector<std::string> calls;
    std::vector<std::string> reports;
    std::map<int, int> holds; // primary-context holds per driver handle
    char contexts[8][1] = {}; // a context handle per device
};
StandInCuda* cuda = nullptr;

void Call(std::string const& call) {
    std::lock_guard<std::mutex> guard(cuda->lock);
    cuda->calls.push_back(call);
}

void* ContextOf(int handle) {
    return cuda->contexts[handle - Handle(0)];
}

int DeviceGet(int* device, int ordinal) {
    Call("cuDeviceGet " + std::to_string(ordinal));
    if (cuda->deviceGetError != 0)
        return cuda->deviceGetError;
    *device = Handle(ordinal);
    return 0;
}

int PrimaryCtxRetain(void** context, int device) {
    Call("cuDevicePrimaryCtxRetain " + std::to_string(device));
    if (cuda->retainError != 0)
        return cuda->retainError;
    std::lock_guard<std::mutex> guard(cuda->lock);
    ++cuda->holds[device];
    *context = ContextOf(device);
    return 0;
}

int PrimaryCtxRelease(int device) {
    Call("cuDevicePrimaryCtxRelease " + std::to_string(device));
    if (cuda->releaseError != 0)
        return cuda->releaseError;
    std::lock_guard<std::mutex> guard(cuda->lock);
    --cuda->holds[device];
    return 0;
}

void* LookUp(char const* name, unsigned version, std::string& failure) {
    Call("look up " + std::string(name) + " " + std::to_string(version));
    if (cuda->lookUpFailure != nullptr) {
        failure = cuda->lookUpFailure;
        return nullptr;
    }
    std::map<std::string, void*> const functions = {
        {"cuDeviceGet", reinterpret_cast<void*>(&DeviceGet)},
        {"cuDevicePrimaryCtxRetain", reinterpret_cast<void*>(&PrimaryCtxRetain)},
        {"cuDevicePrimaryCtxRelease", reinterpret_cast<void*>(&PrimaryCtxRelease)}};
    auto const found = functions.find(name);
    return found == functions.end() ? nullptr : found->second;
}

DURVcsi2CudaDriver const standInDriver = {
    [](int* device) {
        Call("cudaGetDevice");
        *device = cuda->currentDevice;
        return cuda->getDeviceError;
    },
    [](int device) {
        Call("cudaSetDevice " + std::to_string(device));
        return cuda->setDeviceError;
    },
    [](int error) {
        static thread_local std::string text;
        text = "stand-in error " + std::to_string(error);
        return text.c_str();
    },
    &LookUp,
    [](void*) {
        // Halide looks for the context it worked in, to unload its kernels there.
        void* context = nullptr;
        cuda->context->Acquire(nullptr, &context, false);
        Call(context == ContextOf(Handle(cuda->currentDevice)) ? "Halide release in the context"
                                                               : "Halide release, no context");
        if (cuda->duringRelease)
            cuda->duringRelease();
    },
    [](void*, char const* text) {
        std::lock_guard<std::mutex> guard(cuda->lock);
        cuda->reports.push_back(text);
    },
};

std::vector<std::string> const firstUse = {
    "cudaGetDevice",
    "look up cuDeviceGet 2000",
    "look up cuDevicePrimaryCtxRetain 7000",
    "look up cuDevicePrimaryCtxRelease 11000",
    "cuDeviceGet 2",
    "cuDevicePrimaryCtxRetain 102",
};

constexpr char const* noContext = "No CUDA context for the decoder's GPU pipelines: ";

class Csi2CudaContextTest : public testing::Test {
protected:
    Csi2CudaContextTest() { Reset(); }
    ~Csi2CudaContextTest() override { cuda = nullptr; }

    // A fresh stand-in and a kernel context over it, as a newly loaded package has.
    void Reset() {
        kernels.emplace(standInDriver);
        stand.emplace();
        stand->context = &*kernels;
        cuda = &*stand;
    }

    // What Halide gets when it asks with create, or null after -1.
    void* AcquireForKernels() {
        void* context = &context;
        return kernels->Acquire(nullptr, &context, true) == 0 ? context : nullptr;
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> guard(cuda->lock);
        return cuda->calls;
    }

    ScopedEnvironment device{"HL_GPU_DEVICE", nullptr};
    std::optional<DURVcsi2CudaContext> kernels;
    std::optional<StandInCuda> stand;
};

TEST_F(Csi2CudaContextTest, FirstUseLooksEachDriverFunctionUpOnceAndRetainsTheContext) {
    // A GPU frame acquires about six times, and the decoder sets the device for its copies.
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(AcquireForKernels(), ContextOf(Handle(2)));
        EXPECT_EQ(kernels->UseDevice(), "");
    }
    std::vector<std::string> expected = firstUse;
    for (int frame = 0; frame < 3; ++frame)
        expected.push_back("cudaSetDevice 2");
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(stand->holds[Handle(2)], 1);
    EXPECT_TRUE(stand->reports.empty());
}

TEST_F(Csi2CudaContextTest, UnloadReleasesTheContextAfterHalideReleasedItsKernels) {
    ASSERT_NE(AcquireForKernels(), nullptr);
    kernels->Unload();
    std::vector<std::string> expected = firstUse;
    expected.push_back("Halide release in the context");
    expected.push_back("cuDevicePrimaryCtxRelease 102");
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(stand->holds[Handle(2)], 0);

    // Halide's own clean-up, after it, finds no context; nothing holds one again.
    void* context = &context;
    EXPECT_EQ(kernels->Acquire(nullptr, &context, false), 0);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(AcquireForKernels(), nullptr);
    EXPECT_EQ(kernels->UseDevice(), "the package is being unloaded");
    kernels->Unload();
    EXPECT_EQ(Calls(), expected);
    ASSERT_EQ(stand->reports.size(), 1u);
    EXPECT_EQ(stand->reports[0], std::string(noContext) + "the package is being unloaded");
}

TEST_F(Csi2CudaContextTest, AnAcquisitionOnAnotherThreadWhileHalideReleasesGetsNoContext) {
    ASSERT_NE(AcquireForKernels(), nullptr);
    // A pipeline starting on another thread while the unload has Halide release its kernels.
    std::optional<void*> acquired;
    stand->duringRelease = [&] {
        std::future<void*> pipeline = RunAsync([&] { return AcquireForKernels(); });
        if (Finishes(pipeline))
            acquired = pipeline.get();
    };
    kernels->Unload();
    ASSERT_TRUE(acquired.has_value());
    EXPECT_EQ(*acquired, nullptr);
    std::vector<std::string> expected = firstUse;
    expected.push_back("Halide release in the context");
    expected.push_back("cuDevicePrimaryCtxRelease 102");
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(stand->holds[Handle(2)], 0);
    ASSERT_EQ(stand->reports.size(), 1u);
    EXPECT_EQ(stand->reports[0], std::string(noContext) + "the package is being unloaded");
}

TEST_F(Csi2CudaContextTest, WithoutAFirstUseNothingOfCudaIsCalled) {
    void* context = &context;
    EXPECT_EQ(kernels->Acquire(nullptr, &context, false), 0);
    EXPECT_EQ(context, nullptr);
    kernels->Unload();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(stand->reports.empty());
}

TEST_F(Csi2CudaContextTest, HlGpuDeviceChoosesTheDeviceElseTheRunTimeDoes) {
    struct Case {
        char const* setting; // null: unset
        int device;          // the context's device, or -1 for a refusal
    } const cases[] = {
        {nullptr, 2}, {"", 2},    {"0", 0},   {"5", 5},   {"abc", -1},
        {"-1", -1},   {"1x", -1}, {" 1", -1}, {"+1", -1}, {"99999999999", -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
        Reset();
        ScopedEnvironment const setting("HL_GPU_DEVICE", c.setting);
        if (c.device < 0) {
            EXPECT_EQ(AcquireForKernels(), nullptr);
            EXPECT_TRUE(Calls().empty()) << "no CUDA call for a malformed device number";
            ASSERT_EQ(stand->reports.size(), 1u);
            EXPECT_EQ(stand->reports[0], std::string(noContext) + "HL_GPU_DEVICE is \"" +
                                             c.setting + "\", not a device number");
            continue;
        }
        EXPECT_EQ(AcquireForKernels(), ContextOf(Handle(c.device)));
        EXPECT_EQ(kernels->UseDevice(), "");
        std::vector<std::string> expected = firstUse;
        if (c.setting != nullptr && *c.setting != '\0') {
            // The setting decides: the run time is not asked.
            expected.erase(expected.begin());
            expected[3] = "cuDeviceGet " + std::to_string(c.device);
            expected[4] = "cuDevicePrimaryCtxRetain " + std::to_string(Handle(c.device));
        }
        expected.push_back("cudaSetDevice " + std::to_string(c.device));
        EXPECT_EQ(Calls(), expected);
        EXPECT_TRUE(stand->reports.empty());
    }
}

TEST_F(Csi2CudaContextTest, EachFailureIsReportedUnderItsOwnNameAndTriedAgainWithoutALookUp) {
    struct Case {
        char const* what;
        void (*fail)(StandInCuda&);
        char const* report;
        size_t lookUps; // look-ups the failed first uses make
    } const cases[] = {
        {"cudaGetDevice", [](StandInCuda& s) { s.getDeviceError = 35; },
         "cudaGetDevice failed: stand-in error 35", 0},
        {"look-up", [](StandInCuda& s) { s.lookUpFailure = "no CUDA driver here"; },
         "no CUDA driver here", 1},
        {"cuDeviceGet", [](StandInCuda& s) { s.deviceGetError = 101; },
         "cuDeviceGet of device 2 failed with error 101", 3},
        {"cuDevicePrimaryCtxRetain", [](StandInCuda& s) { s.retainError = 2; },
         "cuDevicePrimaryCtxRetain of device 2 failed with error 2", 3},
    };
    auto lookUps = [this] {
        size_t n = 0;
        for (std::string const& call : Calls())
            n += call.rfind("look up ", 0) == 0 ? 1 : 0;
        return n;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        c.fail(*stand);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(AcquireForKernels(), nullptr);
            EXPECT_EQ(kernels->UseDevice(), c.report);
        }
        ASSERT_EQ(stand->reports.size(), 2u);
        EXPECT_EQ(stand->reports[0], std::string(noContext) + c.report);
        EXPECT_EQ(lookUps(), c.lookUps);
        EXPECT_EQ(stand->holds[Handle(2)], 0);

        // A device that comes back is held by the next use, without a second look-up; a
        // driver that was missing stays missing.
        stand->getDeviceError = stand->deviceGetError = stand->retainError = 0;
        if (stand->lookUpFailure != nullptr) {
            EXPECT_EQ(AcquireForKernels(), nullptr);
            EXPECT_EQ(lookUps(), 1u);
            continue;
        }
        EXPECT_EQ(AcquireForKernels(), ContextOf(Handle(2)));
        EXPECT_EQ(lookUps(), 3u);
        EXPECT_EQ(stand->holds[Handle(2)], 1);
        kernels->Unload();
        EXPECT_EQ(stand->holds[Handle(2)], 0);
    }
}

TEST_F(Csi2CudaContextTest, FailedSetDeviceAndReleaseAreReported) {
    stand->setDeviceError = 101;
    EXPECT_EQ(kernels->UseDevice(), "cudaSetDevice failed: stand-in error 101");
    stand->releaseError = 201;
    kernels->Unload();
    ASSERT_EQ(stand->reports.size(), 1u);
    EXPECT_EQ(stand->reports[0], "cuDevicePrimaryCtxRelease of device 2 failed with error 201");
}

TEST_F(Csi2CudaContextTest, ConcurrentFirstUsesHoldOneContext) {
    constexpr int threads = 8;
    constexpr int acquisitions = 200;
    for (int round = 0; round < 20; ++round) {
        Reset();
        std::atomic<int> ready{0};
        std::vector<std::future<int>> users;
        for (int t = 0; t < threads; ++t) {
            users.push_back(RunAsync([&] {
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield();
                int right = 0;
                for (int i = 0; i < acquisitions; ++i)
                    right += AcquireForKernels() == ContextOf(Handle(2)) ? 1 : 0;
                return right;
            }));
        }
        for (std::future<int>& user : users) {
            ASSERT_TRUE(Finishes(user));
            EXPECT_EQ(user.get(), acquisitions);
        }
        EXPECT_EQ(Calls(), firstUse);
        kernels->Unload();
        EXPECT_EQ(stand->holds[Handle(2)], 0);
    }
}

} // namespace
