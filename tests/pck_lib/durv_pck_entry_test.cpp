// The package entry points: binding to the engine and listing the registered models.
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "durv_kernel_forwarders.h"
#include "durv_module_registry.h"
#include "durv_pck_entry.h"
#include "host_kernel.h"

namespace {

// What the registry's init callbacks saw: the kernel bound at the time of each call.
std::vector<DURVKernelInterface*> initKernels;

// SetUp registers this as the init callback of "Model"; it records which kernel was bound each
// time the registry ran it.
void RecordInit(void*) {
    initKernels.push_back(DURVPrivate::kernel);
}

class PckEntryTest : public testing::Test {
protected:
    void SetUp() override {
        initKernels.clear();
        first.SetEcho(false);
        second.SetEcho(false);
        // Each test starts with the model "Model", whose data pointer is modelData and whose init
        // is RecordInit.
        new DURVModuleDefinition("Model", "DURVComponent", nullptr, &modelData, RecordInit,
                                 nullptr);
    }
    void TearDown() override {
        // Unbinding and uninitializing the registry after each test keeps one test's binding from
        // being seen by the next.
        DURVPrivate::kernel = nullptr;
        DURVModuleManagement::Uninitialize();
    }
    HostKernel first;
    HostKernel second;
    int modelData = 0;
};

TEST_F(PckEntryTest, RefusedCallsChangeNothing) {
    // Neither the wrong interface number nor a null kernel binds: both return 0, and no init
    // callback runs.
    EXPECT_EQ(DURVPckInit(&first, 0x80537), 0);
    EXPECT_EQ(DURVPckInit(nullptr, 0x80538), 0);
    EXPECT_EQ(DURVPrivate::kernel, nullptr);
    EXPECT_TRUE(initKernels.empty());
    EXPECT_FALSE(DURVModuleManagement::initialized);
}

TEST_F(PckEntryTest, FirstAcceptedKernelStaysAndIsBoundBeforeInitCallbacks) {
    EXPECT_EQ(DURVPckInit(&first, 0x80538), 4);
    EXPECT_EQ(DURVPrivate::kernel, &first);
    EXPECT_EQ(initKernels, std::vector<DURVKernelInterface*>{&first});
    // A second accepted call still returns 4, but it keeps the first kernel and runs no init
    // callback again.
    EXPECT_EQ(DURVPckInit(&second, 0x80538), 4);
    EXPECT_EQ(DURVPrivate::kernel, &first);
    EXPECT_EQ(initKernels.size(), 1u);
    // After the exit a new binding initialises the registry again.
    DURVPrivate::Exit();
    EXPECT_EQ(DURVPckInit(&second, 0x80538), 4);
    EXPECT_EQ(DURVPrivate::kernel, &second);
    EXPECT_EQ(initKernels, (std::vector<DURVKernelInterface*>{&first, &second}));
}

bool failInit = false;
void FailingInit(void*) {
    if (failInit)
        throw 7;
}

TEST_F(PckEntryTest, ThrowingInitLeavesThePackageUnboundForALaterCall) {
    new DURVModuleDefinition("Failing", "DURVComponent", nullptr, nullptr, FailingInit, nullptr);
    failInit = true;
    // The throwing init makes DURVPckInit return 0 and leaves the package unbound, while the
    // models stay registered.
    EXPECT_EQ(DURVPckInit(&first, 0x80538), 0);
    EXPECT_EQ(DURVPrivate::kernel, nullptr);
    EXPECT_FALSE(DURVModuleManagement::initialized);
    ASSERT_NE(DURVModuleManagement::FindModule("Failing", "DURVComponent", false), nullptr);

    failInit = false;
    EXPECT_EQ(DURVPckInit(&second, 0x80538), 4);
    EXPECT_EQ(DURVPrivate::kernel, &second);
    EXPECT_TRUE(DURVModuleManagement::initialized);
    EXPECT_EQ(initKernels, std::vector<DURVKernelInterface*>{&first})
        << "a callback that succeeded on the failed bind does not run again";

    // After the exit, a new binding runs every callback again.
    DURVPrivate::Exit();
    EXPECT_EQ(DURVPckInit(&first, 0x80538), 4);
    EXPECT_EQ(initKernels, (std::vector<DURVKernelInterface*>{&first, &first}));
}

TEST_F(PckEntryTest, ConcurrentBindingsLetExactlyOneKernelWin) {
    constexpr int Threads = 8;
    std::vector<std::unique_ptr<HostKernel>> kernels;
    for (int i = 0; i < Threads; ++i)
        kernels.push_back(std::make_unique<HostKernel>());
    // A shared future releases all eight threads at once, so their calls race on the binding.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<int>> results;
    for (int i = 0; i < Threads; ++i) {
        HostKernel* kernel = kernels[i].get();
        results.push_back(std::async(std::launch::async, [kernel, start] {
            start.wait();
            return DURVPckInit(kernel, 0x80538);
        }));
    }
    go.set_value();
    for (std::future<int>& result : results)
        EXPECT_EQ(result.get(), 4);
    // Every caller gets 4, but the init callbacks ran once, with the kernel that stayed bound.
    ASSERT_EQ(initKernels.size(), 1u);
    EXPECT_EQ(DURVPrivate::kernel, initKernels[0]);
}

// Init callbacks that found the kernel gone or changed while they ran.
std::atomic<int> initsUnbound{0};

void WatchBinding(void*) {
    // Reads the binding, yields so the exiting thread can run, and counts the call if the kernel
    // was null or changed meanwhile.
    DURVKernelInterface* const bound = DURVPrivate::kernel;
    std::this_thread::yield();
    if (bound == nullptr || DURVPrivate::kernel != bound)
        ++initsUnbound;
}

// The engine ends the binding on one thread while another binds again and again: an exit waits
// for a bind under way, whose init callbacks see the kernel bound throughout, and each exit ends
// one whole binding, its Exit then its Release.
TEST_F(PckEntryTest, ExitWaitsForABindUnderWay) {
    constexpr int Binds = 2000;
    new DURVModuleDefinition("Watching", "DURVComponent", nullptr, nullptr, WatchBinding, nullptr);
    initsUnbound = 0;
    std::atomic<bool> binding{true};
    // This task calls Exit in a loop until the binds stop; the Exit after it ends the last
    // binding, so the kernel must be null afterwards.
    auto exits = std::async(std::launch::async, [&] {
        while (binding.load())
            DURVPrivate::Exit();
    });
    for (int i = 0; i < Binds; ++i)
        EXPECT_EQ(DURVPckInit(&first, 0x80538), 4);
    binding = false;
    exits.get();
    DURVPrivate::Exit();

    EXPECT_EQ(initsUnbound.load(), 0);
    EXPECT_EQ(DURVPrivate::kernel, nullptr);
    EXPECT_GE(first.ExitCalls(), 1);
    // Equal counts show that each ended binding called both Exit and Release on the kernel, never
    // just one.
    EXPECT_EQ(first.ReleaseCalls(), first.ExitCalls());
}

TEST_F(PckEntryTest, ModelsAreCountedAndListedByDataPointer) {
    // data[0..2] go to group G and data[3..4] to group C; ReferenceChildGroup lets G's count and
    // listing include C's two models.
    int data[5] = {};
    for (int i = 0; i < 3; ++i)
        new DURVModuleDefinition(("g" + std::to_string(i)).c_str(), "G", nullptr, &data[i], nullptr,
                                 nullptr);
    for (int i = 3; i < 5; ++i)
        new DURVModuleDefinition(("c" + std::to_string(i)).c_str(), "C", nullptr, &data[i], nullptr,
                                 nullptr);
    DURVModuleManagement::ReferenceChildGroup("G", "C");
    ASSERT_EQ(DURVPckInit(&first, 0x80538), 4);

    struct Case {
        char const* group;
        int count;
    };
    // With no output array the call counts: null means all six models (these five plus "Model"),
    // and an unknown group gives -1.
    Case const counts[] = {{nullptr, 6}, {"DURVComponent", 1}, {"G", 5}, {"C", 2}, {"Nope", -1}};
    for (Case const& c : counts) {
        SCOPED_TRACE(c.group ? c.group : "null");
        EXPECT_EQ(DURVGetModulesDefStruct(c.group, nullptr, 0), c.count);
    }

    void* out[8] = {};
    // A max of 4 stops after four of G's five models in the order they were registered, so out[4]
    // keeps its null.
    EXPECT_EQ(DURVGetModulesDefStruct("G", out, 4), 4);
    EXPECT_EQ((std::vector<void*>(out, out + 5)),
              (std::vector<void*>{&data[0], &data[1], &data[2], &data[3], nullptr}));
    EXPECT_EQ(DURVGetModulesDefStruct("DURVComponent", out, 1), 1);
    EXPECT_EQ(out[0], &modelData);
    void* untouched[1] = {&data[4]};
    // With a max of 0, an array is left untouched and the call returns 0, whereas a null array
    // returns the count.
    EXPECT_EQ(DURVGetModulesDefStruct(nullptr, untouched, 0), 0);
    EXPECT_EQ(untouched[0], &data[4]);
    // An unknown group with an output array gives 0, not the -1 the counting call returns.
    EXPECT_EQ(DURVGetModulesDefStruct("Nope", out, 8), 0);
    // A max far beyond the registry's size fills only what exists.
    std::vector<void*> big(8, nullptr);
    EXPECT_EQ(DURVGetModulesDefStruct(nullptr, big.data(), 1 << 30), 6);
}

} // namespace
