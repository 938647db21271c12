// The unload contract: a package that used everything process-wide it installs or keeps leaves
// nothing of its own reachable once it is unloaded (the list is in pck_lib/UNLOAD.md).
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "durv_child_process.h"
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

// A private Xvfb beside the host's own connection and handlers; message boxes are shown there.
class UnloadContract : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbServer::Available())
            GTEST_SKIP()
                << "Xvfb is not installed (scripts/setup installs it): no message box here";
        server = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server->Started()) << "Xvfb did not start";
        setenv("DISPLAY", server->DisplayName().c_str(), 1);
        unsetenv("SILENT");
        unsetenv("DURVAK_SILENT");
        display = std::make_unique<HostXDisplay>(server->DisplayName());
        ASSERT_TRUE(display->Opened());
        kernel.SetEcho(false);
    }
    void TearDown() override {
        display.reset();
        setenv("SILENT", "1", 1);
    }

    // The package at path, loaded and bound on a thread of its own while the box its model's
    // init shows is closed from here; null (a failure added) when it did not load.
    std::unique_ptr<HostPackage> LoadClosingItsBox(char const* path) {
        auto package = std::make_unique<HostPackage>();
        std::string failure;
        bool loaded = false;
        std::thread user([&] { loaded = package->Load(path, kernel, &failure); });
        bool const closed = display->CloseNextBox();
        user.join();
        EXPECT_TRUE(closed) << path << ": the model's init showed no box";
        if (!loaded) {
            ADD_FAILURE() << failure;
            return nullptr;
        }
        return package;
    }

    // Unloads the package on a thread of its own while the box its model's exit shows at the
    // unload is closed from here; what the unload wrote on stderr.
    std::string UnloadClosingItsBox(std::unique_ptr<HostPackage>& package) {
        testing::internal::CaptureStderr();
        std::thread user([&] { package.reset(); });
        bool const closed = display->CloseNextBox();
        user.join();
        EXPECT_TRUE(closed) << "the model's exit showed no box";
        return testing::internal::GetCapturedStderr();
    }

    // A box titled title of the loaded package at path, shown on a thread of its own until
    // CloseBox.
    struct Box {
        std::thread shower;
        unsigned long window = 0;
    };
    Box ShowBox(char const* path, char const* title) {
        Box box;
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            ADD_FAILURE() << path << " is not loaded";
            return box;
        }
        auto const show =
            reinterpret_cast<void (*)(char const*)>(dlsym(handle, "UnloadContractShowBox"));
        dlclose(handle);
        if (show == nullptr) {
            ADD_FAILURE() << path << " does not show boxes on request";
            return box;
        }
        box.shower = std::thread(show, title);
        box.window = display->NextBox();
        EXPECT_NE(box.window, 0u) << title << " was not shown";
        return box;
    }
    void CloseBox(Box& box) {
        if (box.window != 0)
            display->CloseBox(box.window);
        if (box.shower.joinable())
            box.shower.join();
    }

    // An X error reaches the host's handler. Nothing changes the handlers installed, so that a
    // later step meets what the earlier ones left.
    void ExpectErrorsReachTheHost(char const* when) {
        SCOPED_TRACE(when);
        int const errorsBefore = display->ErrorsAfterABadRequest();
        EXPECT_EQ(display->ErrorsAfterABadRequest(), errorsBefore + 1);
    }

    // Both of the host's handlers are the installed ones, and an X error reaches the host's.
    void ExpectTheHostsHandlers(char const* when) {
        ExpectErrorsReachTheHost(when);
        EXPECT_EQ(display->InstalledHandlers(), HostXDisplay::HostHandlers()) << when;
    }

    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<HostXDisplay> display;
    HostKernel kernel;
};

// Loads the package on a thread of its own, which binds it (the model's init converts texts,
// matches a pattern and shows a message box), unloads it (the model's exit shows another) and
// ends after the unload: a thread-specific value with a destructor in the package would call
// into unmapped code then. The boxes are closed from here. Afterwards nothing of the package may
// be reachable: not its mappings, nor an X error handler, an environment entry or a heap block of
// its own (LeakSanitizer in the sanitizer build); the exit handlers of the process must not reach
// it either, which the end of this test program shows.
TEST_F(UnloadContract, NothingOfThePackageStaysReachable) {
    std::vector<std::string> const environmentBefore = Environment();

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
    EXPECT_TRUE(display->CloseNextBox()) << "the model's init showed no box";
    EXPECT_TRUE(display->CloseNextBox()) << "the model's exit showed no box";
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
    HostXDisplay::Handlers const installed = display->InstalledHandlers();
    EXPECT_EQ(installed, HostXDisplay::HostHandlers());
    EXPECT_FALSE(Inside(mapped, installed.first));
    EXPECT_FALSE(Inside(mapped, installed.second));
    EXPECT_EQ(display->ErrorsAfterABadRequest(), 1);

    // The environment is the host's, untouched; the locale stays as the package set it.
    EXPECT_EQ(Environment(), environmentBefore);
    for (char** entry = environ; *entry; ++entry)
        EXPECT_FALSE(Inside(mapped, *entry)) << *entry;
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");

#ifdef DURV_TEST_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leaks reported above";
#endif
}

// Two packages of this tree loaded at once (a copy of the file loads as a package of its own),
// each having shown a box, unloaded in either order: neither may leave a handler of its own,
// nor one that chains to the other's, in the process.
TEST_F(UnloadContract, TwoPackagesUnloadedInEitherOrderLeaveTheHostsHandlers) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string const copy = folder.Path() + "/second.pck";
    ASSERT_TRUE(std::filesystem::copy_file(DURV_UNLOAD_CONTRACT_PACKAGE, copy));
    for (bool const firstShownGoesFirst : {true, false}) {
        SCOPED_TRACE(firstShownGoesFirst ? "the first shown unloaded first"
                                         : "the last shown unloaded first");
        std::unique_ptr<HostPackage> first = LoadClosingItsBox(DURV_UNLOAD_CONTRACT_PACKAGE);
        std::unique_ptr<HostPackage> second = LoadClosingItsBox(copy.c_str());
        ASSERT_TRUE(first && second);
        ExpectErrorsReachTheHost("both loaded");
        UnloadClosingItsBox(firstShownGoesFirst ? first : second);
        ExpectErrorsReachTheHost("one unloaded");
        UnloadClosingItsBox(firstShownGoesFirst ? second : first);
        ExpectTheHostsHandlers("both unloaded");
    }
}

// Boxes of two packages of this tree opened and closed interleaved (A of the first, then B of the
// second; A closes and C of the first opens; B closes, then C), then both packages unloaded in
// either order; and a box of the second still open when the first is unloaded. No handler of
// either package may stay installed once their boxes are closed, whatever the order: a package
// that saved the other's as its predecessors would put them back after the other's last box.
TEST_F(UnloadContract, InterleavedBoxesOfTwoPackagesLeaveTheHostsHandlers) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string const copy = folder.Path() + "/second.pck";
    ASSERT_TRUE(std::filesystem::copy_file(DURV_UNLOAD_CONTRACT_PACKAGE, copy));
    char const* const paths[] = {DURV_UNLOAD_CONTRACT_PACKAGE, copy.c_str()};
    for (bool const firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first unloaded first" : "the second unloaded first");
        std::unique_ptr<HostPackage> packages[] = {LoadClosingItsBox(paths[0]),
                                                   LoadClosingItsBox(paths[1])};
        ASSERT_TRUE(packages[0] && packages[1]);
        Box a = ShowBox(paths[0], "A");
        Box b = ShowBox(paths[1], "B");
        CloseBox(a);
        Box c = ShowBox(paths[0], "C");
        CloseBox(b);
        CloseBox(c);
        ExpectErrorsReachTheHost("every box closed");
        UnloadClosingItsBox(packages[firstGoesFirst ? 0 : 1]);
        ExpectErrorsReachTheHost("one unloaded");
        UnloadClosingItsBox(packages[firstGoesFirst ? 1 : 0]);
        ExpectTheHostsHandlers("both unloaded");
    }

    SCOPED_TRACE("a box of the second open at the first one's unload");
    std::unique_ptr<HostPackage> first = LoadClosingItsBox(paths[0]);
    std::unique_ptr<HostPackage> second = LoadClosingItsBox(paths[1]);
    ASSERT_TRUE(first && second);
    Box a = ShowBox(paths[0], "A");
    Box b = ShowBox(paths[1], "B");
    CloseBox(a);
    UnloadClosingItsBox(first);
    CloseBox(b);
    ExpectTheHostsHandlers("the second's box closed");
    UnloadClosingItsBox(second);
    ExpectTheHostsHandlers("both unloaded");
}

// The host puts its error handler back while a box of the second package is shown and leaves
// that package's I/O error handler installed; a box of the first opens then. After the second
// package's box closes and it is unloaded, and the first one's box closes, no handler of the
// unloaded package may be installed: the first must not have kept it as its predecessor.
TEST_F(UnloadContract, AHandlerOfAnotherPackageIsNeverPutBack) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string const copy = folder.Path() + "/second.pck";
    ASSERT_TRUE(std::filesystem::copy_file(DURV_UNLOAD_CONTRACT_PACKAGE, copy));
    std::unique_ptr<HostPackage> first = LoadClosingItsBox(DURV_UNLOAD_CONTRACT_PACKAGE);
    std::unique_ptr<HostPackage> second = LoadClosingItsBox(copy.c_str());
    ASSERT_TRUE(first && second);
    Ranges const secondMapped = MappingsOf(copy.c_str());
    ASSERT_FALSE(secondMapped.empty());
    Box b = ShowBox(copy.c_str(), "B");
    HostXDisplay::InstallErrorHandler();
    Box a = ShowBox(DURV_UNLOAD_CONTRACT_PACKAGE, "A");
    CloseBox(b);
    UnloadClosingItsBox(second);
    CloseBox(a);
    HostXDisplay::Handlers const installed = display->InstalledHandlers();
    EXPECT_FALSE(Inside(secondMapped, installed.first));
    EXPECT_FALSE(Inside(secondMapped, installed.second));
    ExpectErrorsReachTheHost("the first one's box closed");
    UnloadClosingItsBox(first);
    ExpectTheHostsHandlers("both unloaded");
}

// Boxes of one package shown from three threads at once and closed out of order, while the host
// puts its own handlers back between two of them: the host's are installed once they are closed
// and after the unload.
TEST_F(UnloadContract, BoxesOfSeveralThreadsLeaveTheHostsHandlers) {
    std::unique_ptr<HostPackage> package = LoadClosingItsBox(DURV_UNLOAD_CONTRACT_PACKAGE);
    ASSERT_NE(package, nullptr);
    Box a = ShowBox(DURV_UNLOAD_CONTRACT_PACKAGE, "A");
    Box b = ShowBox(DURV_UNLOAD_CONTRACT_PACKAGE, "B");
    display->InstalledHandlers();
    Box c = ShowBox(DURV_UNLOAD_CONTRACT_PACKAGE, "C");
    ExpectErrorsReachTheHost("the host's handlers put back under three boxes");
    CloseBox(a);
    CloseBox(c);
    CloseBox(b);
    ExpectTheHostsHandlers("every box closed");
    UnloadClosingItsBox(package);
    ExpectTheHostsHandlers("after the unload");
}

// A package loaded again after its unload comes back whole: its box shows, its model's exit
// callback, run when the registry is emptied at unload, still converts (the converters close
// after it) and shows its box, and the host's handlers are the installed ones afterwards.
TEST_F(UnloadContract, EachLoadAfterAnUnloadComesBackWhole) {
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        std::unique_ptr<HostPackage> package = LoadClosingItsBox(DURV_UNLOAD_CONTRACT_PACKAGE);
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(UnloadClosingItsBox(package), "unload contract exit: converted\n");
        ExpectTheHostsHandlers("after the unload");
    }
}

// Run only as the child of AnIOErrorUnderABoxReachesTheHostsHandler.
class UnloadContractInChild : public UnloadContract {};

// The X server goes away while a box is shown: the I/O error of the box's connection must reach
// the host's I/O error handler through the package's, which ends the process with its status.
TEST_F(UnloadContractInChild, ServerLostUnderABox) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "run by AnIOErrorUnderABoxReachesTheHostsHandler";
    std::unique_ptr<HostPackage> package = LoadClosingItsBox(DURV_UNLOAD_CONTRACT_PACKAGE);
    ASSERT_NE(package, nullptr);
    Box box = ShowBox(DURV_UNLOAD_CONTRACT_PACKAGE, "A");
    ASSERT_NE(box.window, 0u);
    server.reset();
    // The box's thread ends the process; this one stays out of X meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(120));
    ADD_FAILURE() << "the process outlived the loss of its X server";
    std::_Exit(2);
}

TEST_F(UnloadContract, AnIOErrorUnderABoxReachesTheHostsHandler) {
    EXPECT_EQ(durv_test::RunTestInChild("UnloadContractInChild.ServerLostUnderABox", {}),
              HostXDisplay::IOErrorStatus);
}

} // namespace
