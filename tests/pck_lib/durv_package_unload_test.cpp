// A package loaded, bound, listed and unloaded again and again keeps nothing of its own.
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

// Makes a component of the package's model and destroys it: what the component's making put in
// the package's process-wide tables (its locks' ranks in the test builds among them) must be
// given back by its destruction, to the last byte of heap. The stand-in engine's record of the
// calls is the host's, dropped here.
void MakeAComponent(HostPackage& package, HostKernel& kernel) {
    DURVComponentDefinition* model = package.FindModel("unload_model");
    ASSERT_NE(model, nullptr);
    DURVComponent* component = HostComponents::Instantiate(kernel, *model, "unloaded");
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(HostComponents::Destroy(kernel, component));
    kernel.ClearElementCalls();
}

TEST(PackageUnload, CyclesThatMadeAComponentKeepNothing) {
    HostKernel kernel;
    kernel.SetEcho(false);
    kernel.Install();
    HostComponents::Serve(kernel);
    ExpectCyclesKeepNothing(DURV_UNLOAD_TEST_PACKAGE, kernel, 1, 1000, 16384, &MakeAComponent);
}

} // namespace
