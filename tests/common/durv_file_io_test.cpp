// File input and output: open modes, line reading both ways, searches, positions, errors and
// temporary files, each on files in a fresh temporary folder.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "durv_child_process.h"
#include "durv_file_io.h"

namespace {

// Messages passed to error callbacks, a null one stored as "<null>"; SetUp clears it.
std::vector<std::string> g_errors;

void CollectError(const char* message) {
    g_errors.emplace_back(message ? message : "<null>");
}

// Write callback that counts its calls through an int passed as the argument.
void CountWrite(void* argument) {
    ++*static_cast<int*>(argument);
}

// Copies exactly length bytes, so embedded zero bytes take part in comparisons.
std::string Bytes(const DURVStackedString<40>& text) {
    return std::string(text.data, static_cast<size_t>(text.length));
}

// Works inside a temporary folder made current for the test.
class FileIOTest : public ::testing::Test {
protected:
    // Saves the current folder and moves into the temporary one so relative names such as "f" land
    // there.
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        char* current = getcwd(nullptr, 0);
        previous = current;
        std::free(current);
        ASSERT_EQ(chdir(folder.Path().c_str()), 0);
        g_errors.clear();
    }
    // Restores the folder before the members, the temporary folder among them, are destroyed.
    void TearDown() override { ASSERT_EQ(chdir(previous.c_str()), 0); }

    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // bytes are on disk before the next call.
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Writes the bytes to path and opens the reader on it; false when the open fails.
    static bool PutAndOpen(DURVFileReader& file, const std::string& path,
                           const std::string& bytes) {
        Put(path, bytes);
        return file.Open(path.c_str(), 0);
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    durv_test::TemporaryFolder folder;
    std::string previous;
};

} // namespace

// A writer with Append, EnableRead and RandomAccess together opens only existing files and writes
// at the position without truncating: "N" over "old" at offset 0 gives "Nld". Other Append modes
// create missing files and add at the end ("oldN"); without Append the file is truncated first
// ("N"). DURVFileWriterAndReader needs only Append with RandomAccess for the no-truncate form.
TEST_F(FileIOTest, OpenModes) {
    constexpr int A = DURVFileIO::Append;
    constexpr int R = DURVFileIO::EnableRead;
    constexpr int X = DURVFileIO::RandomAccess;
    struct Case {
        bool both; // DURVFileWriterAndReader, else DURVFileWriter
        int flags;
        bool opensMissing;
        const char* afterWrite; // content of "old" after writing "N"
    };
    const Case cases[] = {
        {false, A | R | X, false, "Nld"},
        {false, A | R, true, "oldN"},
        {false, A | X, true, "oldN"},
        {false, A, true, "oldN"},
        {false, R, true, "N"},
        {false, 0, true, "N"},
        {true, A | X, false, "Nld"},
        {true, A, true, "oldN"},
        {true, 0, true, "N"},
        {true, R | X, true, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.both) + " flags " + std::to_string(c.flags));
        // The first Open of each case meets a missing file.
        std::remove("f");
        DURVFileWriterAndReader both;
        DURVFileWriter writer;
        // Both objects are made each time; the reference picks the one under test through the
        // DURVFileWriter base.
        DURVFileWriter& file = c.both ? both : writer;
        EXPECT_EQ(file.Open("f", c.flags), c.opensMissing);
        EXPECT_EQ(file.IsOpen(), c.opensMissing);
        file.Close();
        Put("f", "old");
        ASSERT_TRUE(file.Open("f", c.flags));
        EXPECT_TRUE(file.Write("N", 1, nullptr));
        // Append modes write at the end wherever the position was set.
        file.Rewind();
        EXPECT_TRUE(file.Write("", 0, nullptr));
        file.Close();
        EXPECT_EQ(Get("f"), c.afterWrite);
    }
    DURVFileReader reader;
    // A reader never creates a file, and a null name is refused.
    EXPECT_FALSE(reader.Open("missing", 0));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open(nullptr, 0));
}

// Even after Rewind the write lands after "0123", yet reading from the start works on the same
// object.
TEST_F(FileIOTest, AppendWritesGoToTheEnd) {
    Put("f", "0123");
    DURVFileWriterAndReader file;
    ASSERT_TRUE(file.Open("f", DURVFileIO::Append));
    file.Rewind();
    EXPECT_TRUE(file.Write("ab", 2, nullptr));
    file.Rewind();
    char buffer[8] = {};
    int count = 0;
    EXPECT_TRUE(file.Read(buffer, sizeof buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "0123ab");
}

// removeLineEnd drops a trailing "\r\n" or "\n". With stopAtZero a zero byte ends the line, is
// consumed, and makes the call return false: "ab\0cd\n" gives "ab", false, position 3, and a "\r"
// just before that zero byte is dropped too. Without stopAtZero the zero byte stays inside the
// line. At end of file the call returns false with an empty line and start at the end.
TEST_F(FileIOTest, NextLine) {
    struct Step {
        std::string line;
        bool result;
        long start;
        long after;
    };
    struct Case {
        std::string bytes;
        bool removeLineEnd;
        bool stopAtZero;
        std::vector<Step> steps;
    };
    const std::string longLine(300, 'L');
    const Case cases[] = {
        {"a\r\nb", true, false, {{"a", true, 0, 3}, {"b", true, 3, 4}, {"", false, 4, 4}}},
        {"a\r\nb", false, false, {{"a\r\n", true, 0, 3}, {"b", true, 3, 4}}},
        {std::string("ab\0cd\n", 6), false, true, {{"ab", false, 0, 3}, {"cd\n", true, 3, 6}}},
        {std::string("ab\r\0c", 5), true, true, {{"ab", false, 0, 4}, {"c", true, 4, 5}}},
        {std::string("ab\0cd\n", 6), true, false, {{std::string("ab\0cd", 5), true, 0, 6}}},
        {longLine + "\nz", true, false, {{longLine, true, 0, 301}, {"z", true, 301, 302}}},
        {"\n\n", true, false, {{"", true, 0, 1}, {"", true, 1, 2}, {"", false, 2, 2}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        DURVFileReader file;
        ASSERT_TRUE(PutAndOpen(file, "f", c.bytes));
        for (const Step& step : c.steps) {
            // Line and start begin with junk so each step shows both are overwritten, also when
            // the call returns false.
            DURVStackedString<40> line("junk");
            long start = -7;
            EXPECT_EQ(file.NextLine(line, &start, c.removeLineEnd, c.stopAtZero), step.result);
            EXPECT_EQ(Bytes(line), step.line);
            EXPECT_EQ(start, step.start);
            EXPECT_EQ(file.GetPos(), step.after);
        }
    }
}

// PreviousLine reads backwards from the position, returns the line ending there and leaves the
// position at that line's start, while start receives the position before the call: from 4 in
// "x\ny\n" it gives "y" and moves to 2. In "p\0q\n" only the text before the zero byte is
// returned.
TEST_F(FileIOTest, PreviousLine) {
    struct Step {
        std::string line;
        bool result;
        long after;
    };
    struct Case {
        std::string bytes;
        bool removeLineEnd;
        std::vector<Step> steps;
    };
    const std::string l300(300, 'L');
    const std::string m200(200, 'M');
    const Case cases[] = {
        {"x\ny\n", true, {{"y", true, 2}, {"x", true, 0}, {"", false, 0}}},
        {"x\ny\n", false, {{"y\n", true, 2}, {"x\n", true, 0}}},
        {"x\r\ny", true, {{"y", true, 3}, {"x", true, 0}}},
        {"\n\n", true, {{"", true, 1}, {"", true, 0}, {"", false, 0}}},
        {l300 + "\n", true, {{l300, true, 0}, {"", false, 0}}},
        {"a\n" + l300 + "\n", true, {{l300, true, 2}, {"a", true, 0}}},
        {m200 + "\n" + l300 + "\n", true, {{l300, true, 201}, {m200, true, 0}}},
        {std::string("p\0q\n", 4), true, {{"p", true, 0}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        DURVFileReader file;
        ASSERT_TRUE(PutAndOpen(file, "f", c.bytes));
        ASSERT_TRUE(file.Go2End());
        for (const Step& step : c.steps) {
            DURVStackedString<40> line("junk");
            long start = -7;
            const long before = file.GetPos();
            EXPECT_EQ(file.PreviousLine(line, &start, c.removeLineEnd), step.result);
            EXPECT_EQ(Bytes(line), step.line);
            EXPECT_EQ(start, before);
            EXPECT_EQ(file.GetPos(), step.after);
        }
    }
}

// With separator '\0' a line matches when it starts with text; with '=' the text must start right
// after the line's first '=', so "beta=key=two" matches "key" with rest "=two". start gets the
// matching line's offset: 6 for "key=one", 14 for "beta=key=two", 28 for "key=three". An empty
// text matches the first line that qualifies; a text longer than the line, like "alphabet", never
// matches.
TEST_F(FileIOTest, FindString) {
    Put("f", "alpha\nkey=one\nbeta=key=two\n\nkey=three");
    struct Case {
        const char* text;
        char separator;
        bool found;
        const char* rest;
        long start;
    };
    const Case cases[] = {
        {"", '\0', true, "alpha", 0},      {"key", '\0', true, "=one", 6},
        {"", '=', true, "one", 6},         {"key", '=', true, "=two", 14},
        {"three", '=', true, "", 28},      {"kez", '\0', false, "", -1},
        {"alphabet", '\0', false, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.separator);
        DURVFileReader file;
        ASSERT_TRUE(file.Open("f", 0));
        DURVStackedString<40> rest("untouched");
        long start = -1;
        EXPECT_EQ(file.FindString(c.text, rest, c.separator, &start, false), c.found);
        if (!c.found)
            continue;
        EXPECT_STREQ(rest.data, c.rest);
        EXPECT_EQ(start, c.start);
        // Rewind so the overload without rest searches from the top again and must also find a
        // match.
        file.Rewind();
        EXPECT_TRUE(file.FindString(c.text, c.separator, nullptr, false));
    }
    // A zero byte at a line's start ends the search when zero bytes end lines.
    DURVFileReader file;
    ASSERT_TRUE(PutAndOpen(file, "g", std::string("a\n\0b\nkey", 8)));
    EXPECT_FALSE(file.FindString("key", '\0', nullptr, true));
}

// MovePos(-3) at 2 would move before the file start and fails. Truncate cuts at the position, so 6
// leaves "012345", and a cut after Rewind empties the file.
TEST_F(FileIOTest, PositionsSizeAndTruncate) {
    Put("f", "0123456789");
    DURVFileWriterAndReader file;
    ASSERT_TRUE(file.Open("f", DURVFileIO::Append | DURVFileIO::RandomAccess));
    ASSERT_TRUE(file.SetPos(4));
    EXPECT_EQ(file.FileSize(), 10);
    EXPECT_EQ(file.GetPos(), 4);
    EXPECT_TRUE(file.MovePos(-2));
    EXPECT_EQ(file.GetPos(), 2);
    EXPECT_FALSE(file.MovePos(-3));
    EXPECT_TRUE(file.Go2End());
    EXPECT_EQ(file.GetPos(), 10);
    EXPECT_TRUE(file.SetPos(6));
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.FileSize(), 6);
    EXPECT_TRUE(file.Rewind());
    EXPECT_TRUE(file.Truncate());
    file.Close();
    EXPECT_EQ(Get("f"), "");
    // Unwritten bytes in the stream's buffer are written before the cut, not after it.
    Put("g", "0123456789");
    DURVFileWriter appender;
    ASSERT_TRUE(appender.Open("g", DURVFileIO::Append));
    ASSERT_TRUE(appender.Write("ab", 2, nullptr));
    EXPECT_TRUE(appender.Truncate());
    appender.Close();
    EXPECT_EQ(Get("g"), "0123456789ab");
}

// A closed object fails every call, reports -1 for position and size and sets count to 0; once
// open, negative sizes are refused as well.
TEST_F(FileIOTest, ClosedFileAndBadSizes) {
    DURVFileWriterAndReader file;
    char buffer[4];
    int count = 5;
    EXPECT_FALSE(file.Read(buffer, 4, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(file.Write("x", 1, nullptr));
    EXPECT_FALSE(file.SetPos(0));
    EXPECT_EQ(file.GetPos(), -1);
    EXPECT_EQ(file.FileSize(), -1);
    EXPECT_FALSE(file.FlushToDisk());
    EXPECT_FALSE(file.Truncate());
    file.Close();
    ASSERT_TRUE(file.Open("f", 0));
    EXPECT_FALSE(file.Read(buffer, -1, &count));
    EXPECT_FALSE(file.Write(buffer, INT_MIN, nullptr));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(FileIOTest, WriteCallbackAndLostData) {
    int calls = 0;
    {
        // After three writes the counter is only 1: the zero-length write is the only one given
        // &calls as its argument.
        DURVFileWriter writer(nullptr, CountWrite);
        ASSERT_TRUE(writer.Open("f", 0));
        EXPECT_TRUE(writer.Write("", 0, &calls));
        EXPECT_TRUE(writer.WriteText("a\nb", true));
        EXPECT_TRUE(writer.Write("c", 1, nullptr));
        EXPECT_EQ(calls, 1);
        // Opening another file closes this one with its buffered bytes.
        ASSERT_TRUE(writer.Open("g", 0));
        EXPECT_EQ(Get("f"), "a\nbc");
        EXPECT_TRUE(writer.Write("kept", 4, &calls));
        EXPECT_EQ(calls, 2);
    }
    // Destroyed while open: closed, nothing lost.
    EXPECT_EQ(Get("g"), "kept");
}

TEST_F(FileIOTest, ErrorTexts) {
    DURVFileWriter writer(CollectError);
    // /dev/full opens and takes the byte into the buffer, but flushing fails with errno 28, and
    // the message carries that number with its system text; a writer and a writer-reader use
    // different prefixes.
    ASSERT_TRUE(writer.Open("/dev/full", 0));
    EXPECT_TRUE(writer.Write("x", 1, nullptr)); // buffered
    EXPECT_FALSE(writer.FlushToDisk());
    DURVFileWriterAndReader both(CollectError);
    ASSERT_TRUE(both.Open("/dev/full", DURVFileIO::Append | DURVFileIO::RandomAccess));
    both.Write("y", 1, nullptr);
    EXPECT_FALSE(both.FlushToDisk());
    // A folder opens as a stream but cannot be read.
    DURVFileReader reader(CollectError);
    ASSERT_TRUE(reader.Open(".", 0));
    char buffer[4];
    EXPECT_FALSE(reader.Read(buffer, 4, nullptr));
    const std::vector<std::string> expected = {
        "File write error: 28 (No space left on device)",
        "File read/write error: 28 (No space left on device)",
        "File read error",
    };
    EXPECT_EQ(g_errors, expected);
    // Without a callback the same read still fails.
    DURVFileReader silent;
    ASSERT_TRUE(silent.Open(".", 0));
    EXPECT_FALSE(silent.Read(buffer, 4, nullptr));
}

// The default display writes the message and a newline to stderr byte for byte, even bytes that
// are not valid text, and "No error" for null.
TEST_F(FileIOTest, DefaultDisplay) {
    struct Case {
        const char* message;
        const char* printed;
    };
    const Case cases[] = {
        {nullptr, "No error\n"},
        {"File read error", "File read error\n"},
        {"\xff\xfe", "\xff\xfe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        testing::internal::CaptureStderr();
        DURVFileIO::displayErrorDefaultFunction(c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    }
}

// Each OpenTempFile makes a 9-character name starting "dvk" in the current folder; opening the
// second closes the first with its data kept, so the later write reaches only the second.
TEST_F(FileIOTest, TempFiles) {
    DURVFileWriterAndReader file;
    DURVStackedString<40> first;
    DURVStackedString<40> second;
    ASSERT_TRUE(file.OpenTempFile(first));
    EXPECT_TRUE(file.Write("temp", 4, nullptr));
    ASSERT_TRUE(file.OpenTempFile(second));
    EXPECT_NE(Bytes(first), Bytes(second));
    file.Rewind();
    EXPECT_TRUE(file.Write("2", 1, nullptr));
    file.Close();
    for (const DURVStackedString<40>* name : {&first, &second}) {
        EXPECT_EQ(name->length, 9);
        EXPECT_EQ(Bytes(*name).substr(0, 3), "dvk");
    }
    // Both files stay in the current folder.
    EXPECT_EQ(Get(first.data), "temp");
    EXPECT_EQ(Get(second.data), "2");

    // A folder that cannot take files: the object stays as it was.
    ASSERT_EQ(chmod(".", 0500), 0);
    DURVStackedString<40> name("unchanged");
    const bool created = file.OpenTempFile(name);
    chmod(".", 0700);
    if (getuid() != 0) {
        EXPECT_FALSE(created);
        EXPECT_STREQ(name.data, "unchanged");
        EXPECT_FALSE(file.IsOpen());
    }
}

// A file created under its locale name opens through the UTF-8 name.
TEST(FileIOInChild, Latin1Path) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process";
    // The file is created under the locale's single-byte name and must open through the two-byte
    // UTF-8 name of the same text.
    const std::string latin1 = std::string(std::getenv("DURV_TEST_FOLDER")) + "/caf\xe9";
    std::ofstream(latin1, std::ios::binary) << "data";
    const std::string utf8 = std::string(std::getenv("DURV_TEST_FOLDER")) + "/caf\xc3\xa9";
    DURVFileReader reader;
    ASSERT_TRUE(reader.Open(utf8.c_str(), 0));
    char buffer[8];
    int count = 0;
    EXPECT_TRUE(reader.Read(buffer, sizeof buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "data");

    // A folder under the UTF-8 name cannot be opened for writing; the file stored under the
    // locale name must not be truncated in its place.
    const std::string folderName = std::string(std::getenv("DURV_TEST_FOLDER")) + "/k\xc3\xa9";
    const std::string keptName = std::string(std::getenv("DURV_TEST_FOLDER")) + "/k\xe9";
    // The UTF-8 name is a folder, so opening a writer on it fails, and it must not fall back to
    // the locale-form name and truncate the file stored there.
    ASSERT_EQ(mkdir(folderName.c_str(), 0755), 0);
    std::ofstream(keptName, std::ios::binary) << "kept";
    DURVFileWriter writer;
    EXPECT_FALSE(writer.Open(folderName.c_str(), 0));
    std::ifstream kept(keptName, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST(FileIOLocale, ChildProcess) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // Builds the Latin-1 locale in the temporary folder and runs the child with it selected, so a
    // name's locale form differs from its UTF-8 bytes.
    ASSERT_TRUE(durv_test::BuildLatin1Locale(folder.Path())) << "localedef failed";
    EXPECT_EQ(durv_test::RunTestInChild("FileIOInChild.Latin1Path",
                                        {"LOCPATH=" + folder.Path(),
                                         std::string("LC_ALL=") + durv_test::kLatin1Locale,
                                         "DURV_TEST_FOLDER=" + folder.Path()}),
              0);
}
