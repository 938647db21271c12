// The stand-in kernel: engine-wide properties, symbol table and its lock, brackets and the report
// log.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "async_run.h"
#include "durv_kernel_forwarders.h"
#include "durv_property.h"
#include "durv_report.h"
#include "host_kernel.h"
#include "symbol_lock_kinds.h"

namespace {

// Each test gets its own HostKernel, configured and installed before the test body runs, so
// nothing carries over from one test to the next.
class HostKernelTest : public testing::Test {
protected:
    void SetUp() override {
        // Echo is turned off before Install, so the kernel is quiet for its whole installed life.
        // The tests check what was reported through Reports() instead of through printed output.
        host.SetEcho(false);
        // The DURV:: free functions called in the tests are expected to answer from this host.
        // That only holds once it is installed.
        host.Install();
    }
    HostKernel host;
};

// A typed getter finds a name only when the property holds that getter's type. When a lookup finds
// nothing, the getter returns 0 and reports nothing.
TEST_F(HostKernelTest, EngineWidePropertiesReadByTypeAndName) {
    host.SetFloatProperty("Engine.ratio", 0.5);
    struct Case {
        char const* name;
        char kind; // 'b' bool, 'i' integer, 'f' float
        bool found;
        double value;
    };
    // Engine.version holds text ("4.10", checked below), so the integer getter does not find it.
    // Engine.shutdownTimeout holds an integer, so the bool getter does not find it either.
    Case const cases[] = {
        {"Engine.shutdownTimeout", 'i', true, 10000000},
        {"Engine.sequentialStart", 'b', true, 0},
        {"Engine.ratio", 'f', true, 0.5},
        {"Engine.shutdownTimeout", 'b', false, 0}, // another type finds nothing
        {"Engine.version", 'i', false, 0},
        {"Engine.absent", 'i', false, 0},
        {"Engine.absent", 'f', false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.kind);
        // found is preset to the opposite of the expected answer. A getter that never writes
        // through its found pointer therefore fails the check instead of passing by accident.
        bool found = !c.found;
        // Every getter's result is widened to double for one comparison. 10000000 and 0.5 are both
        // exact in a double, so EXPECT_EQ compares them exactly.
        double value = c.kind == 'b'   ? DURV::GetBoolProperty(c.name, &found)
                       : c.kind == 'i' ? DURV::GetIntegerProperty(c.name, &found)
                                       : DURV::GetFloatProperty(c.name, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(value, c.value);
    }
    // A value set after the reads replaces the old one. A null found pointer is accepted when the
    // caller only wants the value.
    host.SetBoolProperty("Engine.sequentialStart", true);
    EXPECT_TRUE(DURV::GetBoolProperty("Engine.sequentialStart", nullptr));
    host.RemoveProperty("Engine.shutdownTimeout");
    // Once the property is removed, its integer getter gives 0, the same as for a name that was
    // never set.
    EXPECT_EQ(DURV::GetIntegerProperty("Engine.shutdownTimeout", nullptr), 0);
    std::string version;
    // Text properties are read through EngineText, not through the typed getters.
    EXPECT_TRUE(host.EngineText("Engine.version", &version));
    EXPECT_EQ(version, "4.10");
    // None of the reads above, found or not, added anything to the report log.
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(HostKernelTest, SymbolTableRefusesTakenNamesAndUnregisters) {
    // The host's own address serves only as a distinct, non-null owner value. It is compared below
    // and never used as a module.
    auto* owner = reinterpret_cast<DURVModule*>(&host);
    EXPECT_TRUE(host.AddSymbol("Engine.time", owner));
    // A second AddSymbol of a taken name is refused whatever owner it brings, even a null one.
    EXPECT_FALSE(host.AddSymbol("Engine.time", nullptr));
    EngineSymbolRecord* record = host.FindSymbol("Engine.time");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, owner);
    EXPECT_EQ(host.FindSymbol("Engine.none"), nullptr);
    // A null name finds nothing rather than being treated as a name.
    EXPECT_EQ(host.FindSymbol(nullptr), nullptr);
    // A symbol added with AddSymbol is not a property: Property() does not find it under the same
    // name.
    EXPECT_EQ(DURV::Property("Engine.time"), nullptr);
    host.UnregisterSymbol("Engine.time");
    EXPECT_FALSE(host.HasSymbol("Engine.time"));
    // Unregistering frees the name, so the same name can be added again.
    EXPECT_TRUE(host.AddSymbol("Engine.time", owner));
}

// RegisterProperty files a property under its fullName. A second property with the same fullName
// is refused until the first is unregistered.
TEST_F(HostKernelTest, PropertyRegistrationRefusesATakenName) {
    DURVPropertyImplementation property, twin;
    auto* owner = reinterpret_cast<DURVModule*>(&host);
    property.fullName = "cam.gain";
    property.owner = owner;
    twin.fullName = "cam.gain";
    EXPECT_TRUE(host.RegisterProperty(&property));
    // The twin has no owner set. It is refused here only because its name is taken.
    EXPECT_FALSE(host.RegisterProperty(&twin));
    EXPECT_EQ(DURV::Property("cam.gain"), &property);
    // The symbol record of a registered property carries the owner that the property held.
    EXPECT_EQ(host.FindSymbol("cam.gain")->owner, owner);
    host.UnregisterSymbol("cam.gain");
    EXPECT_TRUE(host.RegisterProperty(&twin));
    // A null property is refused.
    EXPECT_FALSE(host.RegisterProperty(nullptr));
}

// The symbol-table lock of a host, plain or recursive, around a read by name as the package makes
// it: LockSymbols, the lookups, the owner's read, UnlockSymbols.
class HostSymbolLockTest : public testing::TestWithParam<HostSymbolLock::Kind> {
protected:
    // Each instance uses the real clock and the lock kind it was instantiated with, so the same
    // tests run once for each kind.
    HostSymbolLockTest() : host(HostClock::Mode::Real, GetParam()) {
        host.SetEcho(false);
        host.Install();
        // Only the names are set here. Each test registers what it needs.
        gain.fullName = "cam.gain";
        mode.fullName = "cam.mode";
    }
    HostKernel host;
    DURVPropertyImplementation gain, mode;
};

// The lookups made under the lock never take it again.
TEST_P(HostSymbolLockTest, LookupsOfAReadByNameDoNotTakeTheLockAgain) {
    ASSERT_TRUE(host.RegisterProperty(&gain));
    // The read runs on another thread. If any lookup took the lock again, a plain lock would block
    // on itself and the thread would never end.
    auto read = RunAsync([&] {
        host.LockSymbols();
        bool const found = DURV::Property("cam.gain") == &gain &&
                           host.FindSymbol("cam.gain") != nullptr &&
                           DURV::Component("cam") == nullptr;
        host.UnlockSymbols();
        return found;
    });
    // Finishes is asserted first, so read.get() is only reached when the thread has ended and
    // cannot block the test.
    ASSERT_TRUE(Finishes(read));
    EXPECT_TRUE(read.get());
    // After the read, the depth is back to 0: each LockSymbols was matched by one UnlockSymbols.
    EXPECT_EQ(host.SymbolLockDepth(), 0);
}

// A registration or unregistration waits for a read by name under way, so that what the read
// found stays registered, and alive, until it ends. A recursive lock lets its holder change the
// table itself.
TEST_P(HostSymbolLockTest, ChangesOfTheTableWaitForAReadByName) {
    ASSERT_TRUE(host.RegisterProperty(&gain));
    // The main thread holds the lock while two other threads try to change the table.
    host.LockSymbols();
    auto unregistration = RunAsync([&] { host.UnregisterSymbol("cam.gain"); });
    auto registration = RunAsync([&] { return host.RegisterProperty(&mode); });
    // After 50 ms the unregistration must still be waiting on the held lock.
    EXPECT_NE(unregistration.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
    EXPECT_TRUE(StillRunning(registration));
    // While still holding the lock, the main thread finds gain as it was.
    EXPECT_EQ(DURV::Property("cam.gain"), &gain);
    // Releasing the lock lets both waiting changes go through.
    host.UnlockSymbols();
    ASSERT_TRUE(Finishes(unregistration));
    ASSERT_TRUE(Finishes(registration));
    EXPECT_TRUE(registration.get());
    // Both changes have now applied: cam.gain is gone, and registration.get() above showed that
    // cam.mode was registered.
    EXPECT_FALSE(host.HasSymbol("cam.gain"));

    // Only the recursive kind can run this part. With the plain kind, the register and unregister
    // calls would wait on the lock this same thread holds.
    if (GetParam() == HostSymbolLock::Kind::Recursive) {
        host.LockSymbols();
        EXPECT_TRUE(host.RegisterProperty(&gain));
        host.UnregisterSymbol("cam.mode");
        host.UnlockSymbols();
        EXPECT_TRUE(host.HasSymbol("cam.gain"));
        EXPECT_FALSE(host.HasSymbol("cam.mode"));
    }
}

// The suite is instantiated once for each kind that SymbolLockKinds gives, and each instance is
// named by SymbolLockKindName.
INSTANTIATE_TEST_SUITE_P(Kinds, HostSymbolLockTest, SymbolLockKinds(), SymbolLockKindName);

// The depth counts open brackets. The labels are kept in the order their brackets began.
TEST_F(HostKernelTest, StructureBracketsNestAndAnUnmatchedEndIsReported) {
    host.BeginStructureChange("Calling Dynamic");
    host.BeginStructureChange("Removing an input");
    EXPECT_EQ(host.StructureChangeDepth(), 2);
    host.EndStructureChange();
    host.EndStructureChange();
    EXPECT_EQ(host.StructureChangeDepth(), 0);
    EXPECT_EQ(host.StructureChanges(),
              (std::vector<std::string>{"Calling Dynamic", "Removing an input"}));
    EXPECT_TRUE(host.Reports().empty());
    // An end with no open bracket adds exactly one report.
    host.EndStructureChange();
    EXPECT_EQ(host.Reports().size(), 1u);
}

TEST_F(HostKernelTest, ReportsFromManyThreadsAreAllKept) {
    // 4 threads of 500 reports each must leave 2000 in the log, with none lost to concurrent
    // calls.
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < PerThread; ++i)
                DURV::ReportInfo("tick", 0);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(host.Reports().size(), size_t{Threads * PerThread});
}

TEST_F(HostKernelTest, ComponentStateKeepsTheLastFlags) {
    // A component that was never signalled reads as -1.
    EXPECT_EQ(host.ComponentState("cam"), -1);
    host.SignalComponentState("cam", 4);
    // A later signal replaces the earlier one, so the state read back is the last value given, 5.
    host.SignalComponentState("cam", 5);
    EXPECT_EQ(host.ComponentState("cam"), 5);
}

} // namespace
