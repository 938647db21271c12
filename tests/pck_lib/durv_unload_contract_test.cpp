// The unload contract: a package that used everything process-wide it installs or keeps leaves
// nothing of its own reachable once it is unloaded (the list is in pck_lib/UNLOAD.md).
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_kernel.h"
#include "host_package.h"
#include "host_x_display.h"
#include "package_cycles.h"
#include "xvfb_server.h"

extern char** environ;

namespace {

using Ranges = std::vector<std::pair<uintptr_t, uintptr_t>>;

// The address ranges the file at packagePath is mapped at in this process.
Ranges MappingsOf(char const* packagePath) {
    std::string const path = std::filesystem::canonical(packagePath).string();
    Ranges ranges;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() < path.size() || line.compare(line.size() - path.size(), path.size(), path))
            continue;
        std::istringstream fields(line);
        uintptr_t low = 0;
        uintptr_t high = 0;
        char dash = 0;
        fields >> std::hex >> low >> dash >> high;
        ranges.emplace_back(low, high);
    }
    return ranges;
}

bool Inside(Ranges const& ranges, void const* pointer) {
    auto const address = reinterpret_cast<uintptr_t>(pointer);
    for (auto const& [low, high] : ranges) {
        if (address >= low && address < high)
            return true;
    }
    return false;
}

std::vector<std::string> Environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

// Loads the package on a thread of its own, which binds it (the model's init converts texts,
// matches a pattern and shows a message box), unloads it and ends after the unload: a
// thread-specific value with a destructor in the package would call into unmapped code then.
// The box is closed from here. Afterwards nothing of the package may be reachable: not its
// mappings, nor an X error handler, an environment entry or a heap block of its own (LeakSanitizer
// in the sanitizer build); the exit handlers of the process must not reach it either, which
// the end of this test program shows.
TEST(UnloadContract, NothingOfThePackageStaysReachable) {
    if (!XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it): no message box here";
    XvfbServer server;
    ASSERT_TRUE(server.Started()) << "Xvfb did not start";
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
    unsetenv("SILENT");
    unsetenv("DURVAK_SILENT");
    HostXDisplay display(server.DisplayName());
    ASSERT_TRUE(display.Opened());
    std::vector<std::string> const environmentBefore = Environment();

    HostKernel kernel;
    kernel.SetEcho(false);
    Ranges mapped;
    std::atomic<bool> loaded{false};
    std::string failure;
    std::thread user([&] {
        HostPackage package;
        if (!package.Load(DURV_UNLOAD_CONTRACT_PACKAGE, kernel, &failure))
            return;
        if (package.Models().size() != 2 || package.Models()[0] != package.Models()[1])
            failure = "the model is not listed twice";
        mapped = MappingsOf(DURV_UNLOAD_CONTRACT_PACKAGE);
        loaded = true;
    });
    EXPECT_TRUE(display.CloseNextBox()) << "the model's init showed no box";
    user.join();
    ASSERT_TRUE(loaded) << failure;
    EXPECT_EQ(failure, "");
    ASSERT_FALSE(mapped.empty());

    EXPECT_TRUE(MappingsOf(DURV_UNLOAD_CONTRACT_PACKAGE).empty());
    void* stillThere = dlopen(DURV_UNLOAD_CONTRACT_PACKAGE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillThere, nullptr) << "the package stays loaded";
    if (stillThere)
        dlclose(stillThere);

    // The handlers from before the box are back, and an X error reaches the host's.
    HostXDisplay::Handlers const installed = display.InstalledHandlers();
    EXPECT_EQ(installed, HostXDisplay::HostHandlers());
    EXPECT_FALSE(Inside(mapped, installed.first));
    EXPECT_FALSE(Inside(mapped, installed.second));
    EXPECT_EQ(display.ErrorsAfterABadRequest(), 1);

    // The environment is the host's, untouched; the locale stays as the package set it.
    EXPECT_EQ(Environment(), environmentBefore);
    for (char** entry = environ; *entry; ++entry)
        EXPECT_FALSE(Inside(mapped, *entry)) << *entry;
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");

#ifdef DURV_TEST_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leaks reported above";
#endif
    setenv("SILENT", "1", 1);
}

} // namespace
