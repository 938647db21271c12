// Runtime and binary location: the file of an address, the executable's path, and the engine's
// root found through stand-in libraries on a child's library search path.
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_child_process.h"
#include "durv_runtime_location.h"

namespace fs = std::filesystem;

namespace {

std::string Str(const DURVStackedString<40>& text) {
    return text.data;
}

} // namespace

TEST(RuntimeLocation, SymbolFilePath) {
    // A null address and an address on the stack lie in no loaded file, and both are expected to
    // give an empty path rather than a failure.
    EXPECT_EQ(Str(DURV::GetSymbolFilePath(nullptr).GetFullPath()), "");
    int onTheStack = 0;
    EXPECT_EQ(Str(DURV::GetSymbolFilePath(&onTheStack).GetFullPath()), "");

    void* library = dlopen(DURV_RUNTIME_STUB, RTLD_LAZY);
    ASSERT_NE(library, nullptr) << dlerror();
    // The address of durv_init inside the opened stub must lead back to the exact path given to
    // dlopen, and GetName must give its last component.
    const DURVFile file = DURV::GetSymbolFilePath(dlsym(library, "durv_init"));
    EXPECT_EQ(Str(file.GetFullPath()), DURV_RUNTIME_STUB);
    EXPECT_EQ(Str(file.GetName()), fs::path(DURV_RUNTIME_STUB).filename().string());
    dlclose(library);
}

TEST(RuntimeLocation, CurrentBinaryPath) {
    const std::string path = Str(DURV::GetCurrentBinaryPath());
    // The result must equal the target of /proc/self/exe, and the next check also insists that it
    // is absolute.
    EXPECT_EQ(path, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(path.front(), '/');
}

TEST(RuntimeLocationInChild, BinaryPath) {
    // Runs only when another test starts it as a child, which puts the path it copied this program
    // to in DURV_EXPECTED.
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process";
    EXPECT_EQ(Str(DURV::GetCurrentBinaryPath()), std::getenv("DURV_EXPECTED"));
}

// A copy of this program in a folder deep enough for its path to pass 1024 bytes.
TEST(RuntimeLocation, LongBinaryPath) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    fs::path deep = folder.Path();
    // Nine folders of 120 letters each add 9 × 121 = 1089 bytes with their separators, so the
    // copy's path passes 1024 bytes whatever the temporary folder's own length.
    for (int i = 0; i < 9; ++i)
        deep /= std::string(120, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path copy = deep / "copy_of_test";
    fs::copy_file("/proc/self/exe", copy);
    ASSERT_GT(copy.string().size(), 1024u);
    // The child runs only RuntimeLocationInChild.BinaryPath from the deep copy, with the expected
    // path in its environment, and must come back with 0.
    EXPECT_EQ(durv_test::RunTestInChild("RuntimeLocationInChild.BinaryPath",
                                        {"DURV_EXPECTED=" + copy.string()}, copy.string()),
              0);
}

TEST(RuntimeLocationInChild, Root) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process";
    const DURVFile root = DURV::GetRuntimeRootDirectory();
    EXPECT_EQ(Str(root.GetFullPath()), std::getenv("DURV_EXPECTED"));
}

TEST(RuntimeLocation, RootFromLibrarySearchPath) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string base = folder.Path();
    struct Layout {
        const char* library; // installed under base
        const char* stub;
    };
    const Layout layouts[] = {
        {"/eng/lib/libdurvak.so", DURV_RUNTIME_STUB},
        {"/four/lib/libdurvak.so.4", DURV_RUNTIME_STUB},
        {"/nosym/lib/libdurvak.so", DURV_RUNTIME_STUB_WITHOUT_INIT},
        // With both names present the first one is taken.
        {"/both/lib/libdurvak.so", DURV_RUNTIME_STUB_WITHOUT_INIT},
        {"/both/lib/libdurvak.so.4", DURV_RUNTIME_STUB},
    };
    for (const Layout& layout : layouts) {
        fs::create_directories(fs::path(base + layout.library).parent_path());
        fs::copy_file(layout.stub, base + layout.library);
    }
    fs::create_directories(base + "/empty");
    struct Case {
        std::string searchPath;
        std::string root;
    };
    // The root is the folder above lib with a trailing slash, reached through "..", "." or a
    // trailing slash alike; no marker, a first name without it, or no library gives an empty root.
    const Case cases[] = {
        {base + "/eng/lib", base + "/eng/"},
        {base + "/eng/lib/../lib", base + "/eng/"},
        {base + "/eng/./lib/", base + "/eng/"},
        {base + "/four/lib", base + "/four/"},
        {base + "/nosym/lib", ""},
        {base + "/both/lib", ""},
        {base + "/empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchPath);
        // Each search path gets its own child, because LD_LIBRARY_PATH set here reaches only that
        // child's environment.
        EXPECT_EQ(durv_test::RunTestInChild(
                      "RuntimeLocationInChild.Root",
                      {"LD_LIBRARY_PATH=" + c.searchPath, "DURV_EXPECTED=" + c.root}),
                  0);
    }
}
