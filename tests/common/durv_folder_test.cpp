// Folders: listing a fixture folder with file masks, folder creation, current/home folders,
// free space and memory blocks.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "durv_child_process.h"
#include "durv_folder.h"

// AddressSanitizer stops the process on an impossible size instead of returning null; gcc
// announces it with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define DURV_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DURV_ADDRESS_SANITIZER
#endif
#endif

namespace {

std::string Str(const DURVStackedString<40>& text) {
    return text.data;
}

// A temporary folder to fill with entries by name.
class FixtureFolder {
public:
    const std::string& Root() const { return folder.Path(); }
    std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
    void AddFile(const std::string& name) const {
        const int descriptor = open(Path(name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(descriptor, 0) << name;
        close(descriptor);
    }

private:
    durv_test::TemporaryFolder folder;
};

// Every entry of a browse, sorted; folders end with '/'.
std::vector<std::string> List(const std::string& pathWithMask) {
    std::vector<std::string> names;
    DURVFolderBrowser browser;
    for (bool more = browser.Open(pathWithMask.c_str()); more; more = browser.GetNextItem())
        names.push_back(Str(browser.CurrentItemName()) +
                        (browser.CurrentItemIsFolder() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

} // namespace

TEST(FolderBrowser, MasksOnFixtureFolder) {
    FixtureFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    for (const char* name : {"a.txt", "b.TXT", "ab.txt", "c.raw", "abc", "ac", "c", "a+c", "axc",
                             "[a].txt", "\xff.txt", "line\nbreak", "ac\n"})
        folder.AddFile(name);
    ASSERT_EQ(mkdir(folder.Path("dir.txt").c_str(), 0755), 0);
    // The folder stream reports the entry type, so a link to a folder is not a folder.
    ASSERT_EQ(symlink(folder.Path("dir.txt").c_str(), folder.Path("link").c_str()), 0);

    struct Case {
        const char* mask;
        Names names;
    };
    // '.' is a dot and '*' any run; every other character keeps its regular-expression meaning.
    const Case cases[] = {
        // The name that cannot be converted is skipped, not the end of the listing.
        {"*.txt", {"[a].txt", "a.txt", "ab.txt", "dir.txt/"}},
        {"*.TXT", {"b.TXT"}},
        {"a?c", {"ac", "c"}},
        {"a+c", {"ac"}},
        {"a[bx]c", {"abc", "axc"}},
        {"ac", {"ac"}},
        {"[a].txt", {"a.txt"}},
        {"line*", {"line\nbreak"}},
        {"*.raw", {"c.raw"}},
        {"", {}},
        {"*",
         {"../", "./", "[a].txt", "a+c", "a.txt", "ab.txt", "abc", "ac", "ac\n", "axc", "b.TXT",
          "c", "c.raw", "dir.txt/", "line\nbreak", "link"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(List(folder.Path(c.mask)), c.names);
    }

    // A mask that does not compile lists nothing and says why.
    for (const char* mask : {"?.txt", "(a"}) {
        SCOPED_TRACE(mask);
        testing::internal::CaptureStderr();
        EXPECT_EQ(List(folder.Path(mask)), Names{});
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(std::string("DURVFolderBrowser::Open: file mask \"") + mask +
                              "\" does not compile: "),
                  std::string::npos)
            << report;
    }
}

TEST(FolderBrowser, FolderPartChoices) {
    FixtureFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.AddFile("only.raw");
    EXPECT_EQ(List(folder.Path("missing/*")), Names{});

    const Names root = List("/t*");
    EXPECT_NE(std::find(root.begin(), root.end(), "tmp/"), root.end());

    const std::string previous = Str(DURV::GetCurrentFolder());
    ASSERT_TRUE(DURV::SetCurrentFolder(folder.Root().c_str()));
    EXPECT_EQ(List("*.raw"), Names{"only.raw"});
    ASSERT_TRUE(DURV::SetCurrentFolder(previous.c_str()));
}

TEST(FolderBrowser, FailedOpenLeavesNoBrowse) {
    FixtureFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.AddFile("x.raw");
    DURVFolderBrowser browser;
    ASSERT_TRUE(browser.Open(folder.Path("*").c_str()));
    EXPECT_FALSE(browser.Open(folder.Path("*.none").c_str()));
    EXPECT_FALSE(browser.GetNextItem());
    browser.Close();
    EXPECT_FALSE(browser.GetNextItem());
}

TEST(Folders, CreateFolder) {
    FixtureFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.AddFile("file");
    struct Case {
        std::string path;
        bool created;
    };
    const Case cases[] = {
        {folder.Root(), true},
        {folder.Path("n1/n2/n3"), true},
        {folder.Path("t1/t2/"), true},
        {folder.Path("t1//t3//"), true},
        {folder.Path("file"), false},
        {folder.Path("file/x"), false},
        {"/", true},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DURV::CreateFolder(c.path.c_str()), c.created);
        EXPECT_EQ(DURV::IsFolder(c.path.c_str()), c.created);
    }
    EXPECT_FALSE(DURV::CreateFolder(nullptr));
    EXPECT_FALSE(DURV::IsFolder(nullptr));
}

// A folder of the chain beneath root, `components` deep.
static std::string Chain(const std::string& root, size_t components) {
    std::string path = root;
    for (size_t i = 0; i < components; ++i)
        path += "/d";
    return path;
}

// Paths of thousands of components: one longer than the system takes is refused (never a
// recursion per component), one that fails half way is taken down again; both leave nothing.
TEST(Folders, CreateFolderRefusesWithoutLeavingAnything) {
    FixtureFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"30000 components", Chain(folder.Root(), 30000)},
        {"3000 components", Chain(folder.Root(), 3000)},
        {"a name too long half way", folder.Path("a/b/" + std::string(NAME_MAX + 1, 'x') + "/c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DURV::CreateFolder(c.path.c_str()));
        EXPECT_EQ(List(folder.Root() + "/*"), (Names{"../", "./"}));
    }

    const std::string deepest = Chain(folder.Root(), (PATH_MAX - 1 - folder.Root().size()) / 2);
    ASSERT_LT(deepest.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_TRUE(DURV::CreateFolder(deepest.c_str()));
    EXPECT_TRUE(DURV::IsFolder(deepest.c_str()));
}

TEST(Folders, LongCurrentFolder) {
    FixtureFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    std::string deep = folder.Root();
    while (deep.size() < 600)
        deep += "/a_rather_long_folder_name_to_pass_the_old_limit";
    ASSERT_TRUE(DURV::CreateFolder(deep.c_str()));

    const std::string previous = Str(DURV::GetCurrentFolder());
    ASSERT_FALSE(previous.empty());
    ASSERT_TRUE(DURV::SetCurrentFolder(deep.c_str()));
    EXPECT_EQ(Str(DURV::GetCurrentFolder()), deep);
    ASSERT_TRUE(DURV::SetCurrentFolder(previous.c_str()));
}

TEST(Folders, HomeAndTemp) {
    const char* saved = std::getenv("HOME");
    const std::string home = saved ? saved : "";
    EXPECT_EQ(Str(DURV::GetTempFolder()), "/tmp");
    ASSERT_EQ(setenv("HOME", "/home/someone", 1), 0);
    EXPECT_EQ(Str(DURV::GetUserHomeFolder()), "/home/someone");
    ASSERT_EQ(unsetenv("HOME"), 0);
    EXPECT_EQ(Str(DURV::GetUserHomeFolder()), "/tmp");
    if (saved)
        setenv("HOME", home.c_str(), 1);
}

TEST(Folders, DiskFreeSpace) {
    EXPECT_GE(DURV::GetDiskFreeSpaceForPath("/tmp"), 0);
    EXPECT_EQ(DURV::GetDiskFreeSpaceForPath("/no/such/path"), -ENOENT);
    EXPECT_EQ(DURV::GetDiskFreeSpaceForPath(nullptr), -1);
}

TEST(Folders, SharedMemoryBlocks) {
    EXPECT_EQ(DURV::AllocSharedMemory(-1), nullptr);
    for (const int size : {0, 1, 4096}) {
        char* block = static_cast<char*>(DURV::AllocSharedMemory(size));
        ASSERT_NE(block, nullptr) << size;
        std::fill(block, block + size, 'x');
        DURV::DeallocSharedMemory(block);
    }
    DURV::DeallocSharedMemory(nullptr);
#ifndef DURV_ADDRESS_SANITIZER
    EXPECT_EQ(DURV::AllocSharedMemory(ULONG_MAX), nullptr);
#endif
}
