// File paths: text operations on path tables, and file-system tests on a fixture folder.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "durv_child_process.h"
#include "durv_file.h"
#include "durv_folder.h"

namespace {

// Converts the fixed-size text returned by the path accessors to std::string through its data
// buffer, so that EXPECT_EQ compares contents rather than pointers.
std::string Str(const DURVStackedString<40>& text) {
    return text.data;
}

} // namespace

TEST(FilePath, SplitAndCompose) {
    struct Case {
        const char* path;
        const char* name; // GetName
        const char* extension;
        const char* parent;
        bool absolute;
    };
    // A trailing slash is dropped from the name ("/a/b/" gives "b" with parent "/a/"). The
    // extension is the text after the last dot and is empty when the dot ends the name. A leading
    // backslash makes "\\a/b" absolute but not "\\ab".
    const Case cases[] = {
        {"/a/b.txt", "b.txt", "txt", "/a/", true},
        {"b.txt", "b.txt", "txt", "", false},
        {"/a/b/", "b", "", "/a/", true},
        {"/a/b/c.txt", "c.txt", "txt", "/a/b/", true},
        {nullptr, "", "", "", false},
        {"", "", "", "", false},
        {"archive.tar.gz", "archive.tar.gz", "gz", "", false},
        {"README", "README", "", "", false},
        {".profile", ".profile", "profile", "", false},
        {"dir/name.", "name.", "", "dir/", false},
        {"/a//", "a", "", "/", true},
        {"/", "", "", "", true},
        {"a/", "a", "", "", false},
        {"\\a/b", "b", "", "\\a/", true},
        {"\\ab", "\\ab", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        const DURVFile file(c.path);
        // A null path gives an empty full path, and every part derived from it is empty too.
        EXPECT_EQ(Str(file.GetFullPath()), c.path ? c.path : "");
        EXPECT_EQ(Str(file.GetName()), c.name);
        EXPECT_EQ(Str(file.GetExtension()), c.extension);
        // The parent keeps its trailing slash, and a top-level relative name has an empty parent.
        EXPECT_EQ(Str(file.GetParentFolder().GetFullPath()), c.parent);
        EXPECT_EQ(file.IsAbsolute(), c.absolute);
    }
}

TEST(FilePath, Compact) {
    struct Case {
        const char* path;
        bool ok;
        const char* result;
    };
    // A ".." that would climb above the root makes compaction fail. A relative path keeps the ".."
    // it cannot resolve, so "a/../../f" becomes "../f".
    const Case cases[] = {
        {"/a/./b//../c/", true, "/a/c/"},
        {"/a/../", true, "/"},
        {"/a/../c.txt", true, "/c.txt"},
        {"/a/b/../../c/./f", true, "/c/f"},
        {"/../", false, "/../"},
        {"/a/../../x", false, "/a/../../x"},
        {"\\a/../../x", false, "\\a/../../x"},
        {"a/../b/", true, "b/"},
        {"a/../../f", true, "../f"},
        {"../../x/", true, "../../x/"},
        {"./f", true, "f"},
        {"f", true, "f"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DURVFile file(c.path);
        // On failure CompactPath returns false and leaves the text exactly as given, as the "/../"
        // and "/a/../../x" cases check.
        EXPECT_EQ(file.CompactPath(), c.ok);
        EXPECT_EQ(Str(file.GetFullPath()), c.result);
    }
}

TEST(FilePath, AbsoluteAndRelative) {
    struct Case {
        const char* path;
        const char* base;
        const char* absolute;
        const char* relative;
    };
    // An absolute input is returned unchanged, with no compaction ("/a/./../b" stays as it is).
    // The relative form is taken from the compacted path, so "/b" seen from "/c" gives "../b". An
    // empty base acts as the root, and a base with or without a trailing slash gives the same
    // result.
    const Case cases[] = {
        {"x.txt", "/home/u", "/home/u/x.txt", "x.txt"},
        {"../y/x.txt", "/a/b/", "/a/y/x.txt", "../y/x.txt"},
        {"x", "", "/x", "x"},
        {"/a/./../b", "/c", "/a/./../b", "../b"},
        {"/a/b/c/f", "/a/x/", "/a/b/c/f", "../b/c/f"},
        {"/a/b/c/f", "/a/b/c/", "/a/b/c/f", "f"},
        {"/a/b/c/f", "/a/b/c", "/a/b/c/f", "f"},
        {"/a/b/c/f", "/", "/a/b/c/f", "a/b/c/f"},
        {"/a/f", "/a/b/c/", "/a/f", "../../f"},
        {"/a/b/", "/a/x/./y/..", "/a/b/", "../b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + c.base);
        DURVFile file(c.path);
        EXPECT_EQ(Str(file.GetAbsolutePath(c.base)), c.absolute);
        EXPECT_EQ(Str(file.GetRelativePath(c.base)), c.relative);
    }
    // A null base means the current folder. When that folder is "/" the result has no doubled
    // slash.
    const std::string current = Str(DURV::GetCurrentFolder());
    EXPECT_EQ(Str(DURVFile("f").GetAbsolutePath(nullptr)), current == "/" ? "/f" : current + "/f");
    DURVFile inCurrent((current + "/f").c_str());
    EXPECT_EQ(Str(inCurrent.GetRelativePath(nullptr)), "f");
}

TEST(FilePath, Equality) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Comparison is made on compacted paths, is case-sensitive and counts a trailing slash. A path
    // that cannot be compacted, such as "/../x", still equals itself.
    const Case cases[] = {
        {"/a/b/../c.txt", "/a/c.txt", true},
        {"/a/../c.txt", "/c.txt", true},
        {"a/./b", "a/b", true},
        {"/A/c.txt", "/a/c.txt", false},
        {"/a/c.txt", "/a/c.txt/", false},
        {"/../x", "/../x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " == " + c.b);
        EXPECT_EQ(DURVFile(c.a) == DURVFile(c.b), c.equal);
    }
}

// The fixture creates one entry of each kind in a temporary folder: a folder, a FIFO, a symbolic
// link to the folder, a five-byte file and a bound Unix socket.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
        ASSERT_EQ(symlink(Path("sub").c_str(), Path("link").c_str()), 0);
        const int descriptor = open(Path("file.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(write(descriptor, "hello", 5), 5);
        close(descriptor);
        socketDescriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socketDescriptor, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string socketPath = Path("sock");
        // sun_path must also hold the terminating zero, so the path must be strictly shorter. The
        // address was zero-filled, so copying without a terminator is enough.
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(bind(socketDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        // Binding created the "sock" entry, and the descriptor stays open until here.
        if (socketDescriptor >= 0)
            close(socketDescriptor);
    }
    std::string Path(const char* name) const { return folder.Path() + "/" + name; }

    durv_test::TemporaryFolder folder;
    int socketDescriptor = -1;
};

// The FIFO has no writer: a blocking open would hang here, so the test runs under a time limit.
TEST_F(FileSystemTest, EntryKinds) {
    struct Case {
        const char* name;
        bool exists;
        bool readable;
        bool directory;
    };
    // The link counts as a folder because the target is followed. The socket exists but is not
    // readable, while the FIFO is readable. IsWritable matches existence for every case.
    const Case cases[] = {
        {"file.txt", true, true, false}, {"sub", true, true, true},
        {"link", true, true, true},      {"fifo", true, true, false},
        {"sock", true, false, false},    {"missing", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DURVFile file(Path(c.name).c_str());
        EXPECT_EQ(file.Exists(), c.exists);
        EXPECT_EQ(file.IsReadable(), c.readable);
        EXPECT_EQ(file.IsDirectory(), c.directory);
        EXPECT_EQ(file.IsWritable(), c.exists);
    }
}

TEST_F(FileSystemTest, UnreadableFileIsReadableOnlyByRoot) {
    const DURVFile file(Path("file.txt").c_str());
    ASSERT_EQ(chmod(Path("file.txt").c_str(), 0), 0);
    // Root ignores permission bits, so only root can still read a file with mode 0.
    EXPECT_EQ(file.IsReadable(), geteuid() == 0);
}

TEST_F(FileSystemTest, InfosAndDelete) {
    const DURVFile file(Path("file.txt").c_str());
    struct stat info;
    ASSERT_EQ(stat(Path("file.txt").c_str(), &info), 0);
    // Each field starts at -1 to show that GetFileInfos writes all of them.
    DURVFileInfos infos = {-1, -1, -1, -1};
    ASSERT_TRUE(file.GetFileInfos(infos));
    // Creation time is reported as 0. The other times are in microseconds, which is stat's seconds
    // × 1000000.
    EXPECT_EQ(infos.creationTime, 0);
    EXPECT_EQ(infos.lastWriteTime, static_cast<int64_t>(info.st_mtime) * 1000000);
    EXPECT_EQ(infos.lastAccessTime, static_cast<int64_t>(info.st_atime) * 1000000);
    EXPECT_EQ(infos.size, 5);

    EXPECT_TRUE(file.Delete());
    EXPECT_FALSE(file.Exists());
    // A second Delete on the removed file fails.
    EXPECT_FALSE(file.Delete());
    // On failure GetFileInfos must leave every field as it was.
    DURVFileInfos untouched = {1, 2, 3, 4};
    EXPECT_FALSE(file.GetFileInfos(untouched));
    EXPECT_EQ(untouched.creationTime, 1);
    EXPECT_EQ(untouched.lastWriteTime, 2);
    EXPECT_EQ(untouched.lastAccessTime, 3);
    EXPECT_EQ(untouched.size, 4);
}

// A Latin-1 process: names on disk may be in the locale encoding or already in UTF-8; a path
// given in UTF-8 reaches both, the UTF-8 form tried first.
TEST(FilePathForms, Latin1LocaleInChild) {
    durv_test::TemporaryFolder locales;
    ASSERT_FALSE(locales.Path().empty());
    if (!durv_test::BuildLatin1Locale(locales.Path()))
        GTEST_SKIP() << "localedef cannot build a Latin-1 locale here";
    // The child runs with LOCPATH pointing at the built locale and LC_ALL set to it, and it must
    // exit with 0.
    EXPECT_EQ(durv_test::RunTestInChild(
                  "FilePathFormsInChild.Latin1",
                  {"LOCPATH=" + locales.Path(), std::string("LC_ALL=") + durv_test::kLatin1Locale}),
              0);
}

TEST(FilePathFormsInChild, Latin1) {
    // This test only does its work inside the child started above. Run directly, it skips.
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process started by FilePathForms.Latin1LocaleInChild";
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string root = folder.Path() + "/";
    // The folder is created under its single-byte locale form and the file under its UTF-8 bytes,
    // so each lookup path below is tried against a different on-disk form.
    ASSERT_EQ(mkdir((root + "caf\xe9").c_str(), 0755), 0);
    const int descriptor = open((root + "b\xc3\xa9.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    close(descriptor);

    // The UTF-8 path finds the folder even though the disk holds only the locale form.
    const DURVFile latin1((root + "caf\xc3\xa9").c_str());
    EXPECT_TRUE(latin1.Exists());
    EXPECT_TRUE(latin1.IsDirectory());
    EXPECT_TRUE(latin1.IsReadable());
    EXPECT_TRUE(DURV::IsFolder((root + "caf\xc3\xa9").c_str()));
    const DURVFile utf8((root + "b\xc3\xa9.txt").c_str());
    EXPECT_TRUE(utf8.Exists());
    EXPECT_TRUE(utf8.IsReadable());
    // A UTF-8 name with neither form on disk is reported missing.
    EXPECT_FALSE(DURVFile((root + "caf\xe2\x82\xac").c_str()).Exists());
    // A file under the UTF-8 name and a folder under its locale form: the UTF-8 name decides.
    ASSERT_EQ(mkdir((root + "d\xe9").c_str(), 0755), 0);
    const int file = open((root + "d\xc3\xa9").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
    EXPECT_FALSE(DURV::IsFolder((root + "d\xc3\xa9").c_str()));
    EXPECT_FALSE(DURVFile((root + "d\xc3\xa9").c_str()).IsDirectory());
    // A folder under the UTF-8 name cannot be unlinked; the file under its locale form stays.
    ASSERT_EQ(mkdir((root + "f\xc3\xa9").c_str(), 0755), 0);
    const int kept = open((root + "f\xe9").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(kept, 0);
    close(kept);
    // Delete fails on the folder found under the UTF-8 name and does not fall back to the
    // locale-form file, which the unlink below confirms is still there.
    EXPECT_FALSE(DURVFile((root + "f\xc3\xa9").c_str()).Delete());
    EXPECT_EQ(unlink((root + "f\xe9").c_str()), 0);
    EXPECT_EQ(rmdir((root + "f\xc3\xa9").c_str()), 0);

    std::vector<std::string> names;
    DURVFolderBrowser browser;
    // Names read from disk are converted from the locale to UTF-8. An entry created under its
    // UTF-8 bytes is therefore listed converted a second time, while one created in the locale
    // form lists as its UTF-8 form.
    for (bool more = browser.Open((root + "*").c_str()); more; more = browser.GetNextItem())
        names.push_back(Str(browser.CurrentItemName()));
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {
        ".", "..", "b\xc3\x83\xc2\xa9.txt", "caf\xc3\xa9", "d\xc3\x83\xc2\xa9", "d\xc3\xa9"};
    EXPECT_EQ(names, expected);
    // Delete removes the file stored under its UTF-8 bytes.
    EXPECT_TRUE(utf8.Delete());
    EXPECT_FALSE(utf8.Exists());
}
