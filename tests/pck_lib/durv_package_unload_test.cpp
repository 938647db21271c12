// A package loaded, bound, listed and unloaded again and again keeps nothing of its own.
#include <gtest/gtest.h>

#include "package_cycles.h"

namespace {

TEST(PackageUnload, HundredCyclesKeepNothing) {
    HostKernel kernel;
    kernel.SetEcho(false);
    ExpectCyclesKeepNothing(DURV_UNLOAD_TEST_PACKAGE, kernel, 1, 100, 16384);
}

} // namespace
