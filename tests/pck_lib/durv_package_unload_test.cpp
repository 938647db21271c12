// A package loaded, bound, listed and unloaded again and again keeps nothing of its own.
#include <dirent.h>
#include <gtest/gtest.h>

#include "durv_component.h"
#include "host_components.h"
#include "package_cycles.h"

namespace {

TEST(PackageUnload, HundredCyclesKeepNothing) {
    HostKernel kernel;
    kernel.SetEcho(false);
    ExpectCyclesKeepNothing(DURV_UNLOAD_TEST_PACKAGE, kernel, 1, 100, 16384);
}

// Makes a component of the package's model, starts it, shuts it down and destroys it: what its
// making and its life put in the package's process-wide tables (its locks' ranks in the test
// builds) must be given back by its shutdown and destruction, to the last
// byte of heap. The stand-in engine's records of the calls and reports are the host's, dropped
// here.
void MakeAComponent(HostPackage& package, HostKernel& kernel) {
    DURVComponentDefinition* model = package.FindModel("unload_model");
    ASSERT_NE(model, nullptr);
    DURVComponent* component = HostComponents::Instantiate(kernel, *model, "unloaded");
    ASSERT_NE(component, nullptr);
    component->Start();
    component->Shutdown();
    EXPECT_TRUE(HostComponents::Destroy(kernel, component));
    kernel.ClearElementCalls();
    kernel.ClearReports();
}

TEST(PackageUnload, CyclesThatMadeAComponentKeepNothing) {
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    HostComponents::Serve(kernel);
    ExpectCyclesKeepNothing(DURV_UNLOAD_TEST_PACKAGE, kernel, 1, 300, 16384, &MakeAComponent);
}

// The threads of the process.
int Threads() {
    DIR* const tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (dirent const* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

// The threads of the process while no copy of the package is loaded.
int unloadedThreads = 0;

// A sequential life of a component whose Birth sets its own property, then its deletion while the
// engine holds its symbol-table lock, as an engine may before it unloads the package: the life
// leaves no thread of the package behind, and nothing waits for the lock.
void LiveAndDeleteUnderTheSymbolLock(HostPackage& package, HostKernel& kernel) {
    DURVComponentDefinition* model = package.FindModel("unload_model");
    ASSERT_NE(model, nullptr);
    DURVComponent* component = HostComponents::Instantiate(kernel, *model, "unloaded");
    ASSERT_NE(component, nullptr);
    component->threaded = false;
    component->Start();
    component->Shutdown();
    kernel.LockSymbols();
    EXPECT_TRUE(HostComponents::Destroy(kernel, component));
    EXPECT_EQ(Threads(), unloadedThreads) << "a thread of the package is left";
    kernel.UnlockSymbols();
    kernel.ClearElementCalls();
    kernel.ClearReports();
}

TEST(PackageUnload, CyclesOfLivesDeletedUnderTheSymbolLockKeepNothing) {
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    HostComponents::Serve(kernel);
    unloadedThreads = Threads();
    ExpectCyclesKeepNothing(DURV_UNLOAD_TEST_PACKAGE, kernel, 1, 100, 16384,
                            &LiveAndDeleteUnderTheSymbolLock);
    EXPECT_EQ(Threads(), unloadedThreads);
}

} // namespace
