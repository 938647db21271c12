// The runner's parts that need no package: options, value texts, capture files, image files.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture_file.h"
#include "durv_ipl_image.h"
#include "image_file.h"
#include "runner_options.h"
#include "runner_values.h"

namespace {

// A scratch file of this process and test: ctest runs the tests of this program in parallel,
// and other build trees run them too.
std::string TempPath(std::string const& name) {
    // current_test_info() is null outside a running test, so TempPath may only be called from
    // inside a test body. The process id and the test name keep each test's files apart.
    testing::TestInfo const* test = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "runner_files_test_" + std::to_string(getpid()) + "_" +
           test->name() + "_" + name;
}

std::vector<uint8_t> ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    // A path that does not exist gives an empty vector rather than an error. The refusal tests
    // rely on this to check that no image file was left behind.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(std::string const& path, std::vector<uint8_t> const& bytes) {
    std::ofstream out(path, std::ios::binary);
    // An empty byte vector still creates an empty file, which the "empty" capture case relies on.
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

// A frame of size bytes whose header word says `word` and whose bytes after it are `fill`.
std::vector<uint8_t> FrameBytes(uint32_t size, uint32_t word, uint8_t fill) {
    std::vector<uint8_t> frame(size, fill);
    // The word is copied in the host's byte order, and size must be at least 4. FrameBytes(100,
    // 100, 0x11) gives a 100-byte frame whose first four bytes hold 100 and whose other 96 bytes
    // are 0x11.
    std::memcpy(frame.data(), &word, 4);
    return frame;
}

ParseOutcome Parse(std::vector<char const*> arguments, RunnerOptions& options, std::string& error) {
    // The program name takes the place of argv[0], so the listed arguments start at index 1 as on
    // a real command line. The const_cast only fits the vector of string literals to the parser's
    // char* const* parameter.
    arguments.insert(arguments.begin(), "pixunpack-run");
    return ParseRunnerOptions(int(arguments.size()), const_cast<char* const*>(arguments.data()),
                              options, &error);
}

TEST(RunnerOptions, ReadsEveryOption) {
    RunnerOptions o;
    std::string error;
    // Short and long spellings are mixed here. "print_debug=" must give a property with an empty
    // value, and -f accepts a hexadecimal size.
    ASSERT_EQ(Parse({"-k", "p.pck", "--model", "csi2ipl_cpu", "-o", "out", "-p",
                     "CSI2_Dataformat=0x2c_RAW12", "--property", "print_debug=", "-f", "0x1000",
                     "--yuv", "planes", "-t", "5", "-q", "-v", "cap.bin"},
                    o, error),
              ParseOutcome::Run)
        << error;
    EXPECT_EQ(o.package, "p.pck");
    EXPECT_EQ(o.model, "csi2ipl_cpu");
    EXPECT_EQ(o.outputDir, "out");
    EXPECT_EQ(o.capture, "cap.bin");
    // Both -p and --property append a property, kept in command-line order.
    ASSERT_EQ(o.properties.size(), 2u);
    EXPECT_EQ(o.properties[0].name, "CSI2_Dataformat");
    EXPECT_EQ(o.properties[0].value, "0x2c_RAW12");
    EXPECT_EQ(o.properties[1].name, "print_debug");
    EXPECT_EQ(o.properties[1].value, "");
    EXPECT_EQ(o.frameSize, 0x1000u);
    EXPECT_EQ(o.yuv, YuvOutput::Planes);
    EXPECT_EQ(o.timeoutSeconds, 5u);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.verbose);
    EXPECT_FALSE(o.list);

    // A fresh RunnerOptions shows the defaults: output folder "frames", RGB for YUV, and not
    // verbose. --list is accepted without a capture file.
    RunnerOptions listing;
    EXPECT_EQ(Parse({"-k", "p.pck", "--list"}, listing, error), ParseOutcome::Run) << error;
    EXPECT_TRUE(listing.list);
    EXPECT_EQ(listing.outputDir, "frames");
    EXPECT_EQ(listing.yuv, YuvOutput::Rgb);
    EXPECT_FALSE(listing.verbose);
    // -h alone returns Help, so help is reported before the missing package is checked.
    EXPECT_EQ(Parse({"-h"}, listing, error), ParseOutcome::Help);
}

TEST(RunnerOptions, RefusesBadCommandLines) {
    struct Case {
        std::vector<char const*> arguments;
        char const* errorPart;
    } const cases[] = {
        {{"cap.bin"}, "no package"},
        {{"-k", "p.pck"}, "one capture file"},
        {{"-k", "p.pck", "a.bin", "b.bin"}, "one capture file"},
        {{"-k", "p.pck", "-l", "a.bin"}, "--list takes no capture"},
        {{"-k", "p.pck", "-p", "novalue", "a.bin"}, "is not NAME=VALUE"},
        {{"-k", "p.pck", "-p", "=x", "a.bin"}, "is not NAME=VALUE"},
        {{"-k", "p.pck", "-f", "-64", "a.bin"}, "bad value '-64'"},
        {{"-k", "p.pck", "-f", "10", "a.bin"},
         "bad value '10' for -f: a frame size from 64 to 2147483647 is needed"},
        {{"-k", "p.pck", "-f", "0", "a.bin"}, "bad value '0' for -f"},
        {{"-k", "p.pck", "-f", "12abc", "a.bin"}, "bad value '12abc'"},
        {{"-k", "p.pck", "-f", "4294967296", "a.bin"}, "bad value"},
        {{"-k", "p.pck", "-t", "0", "a.bin"},
         "bad value '0' for -t: a number of seconds from 1 to 2147 is needed"},
        // The writer's time-out would end a longer wait early, with another message.
        {{"-k", "p.pck", "--timeout", "2148", "a.bin"}, "bad value '2148' for --timeout"},
        {{"-k", "p.pck", "--output=", "a.bin"}, "bad value '' for --output: a folder is needed"},
        {{"-k", "p.pck", "--yuv", "bgr", "a.bin"}, "bad value 'bgr' for --yuv: rgb or planes"},
        {{"-k", "p.pck", "-y", "bgr", "a.bin"}, "bad value 'bgr' for -y: rgb or planes"},
    };
    // Each case only needs its text somewhere in the message, and SCOPED_TRACE names the failing
    // case. The -f cases pin the frame-size range at 64 through 2147483647. The value 4294967296,
    // one past 32 bits, is refused too.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.errorPart);
        RunnerOptions o;
        std::string error;
        EXPECT_EQ(Parse(c.arguments, o, error), ParseOutcome::Error);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

TEST(RunnerOptions, NamesTheRefusedOptionAsTyped) {
    struct Case {
        std::vector<char const*> arguments;
        char const* error;
    } const cases[] = {
        {{"-k", "p.pck", "--bogus", "a.bin"}, "unknown option --bogus"},
        {{"-k", "p.pck", "--bogus=1", "a.bin"}, "unknown option --bogus"},
        // A bad letter inside a group, after an argument that is a value or a long option.
        {{"-k", "P", "-o", "out", "-zq", "cap.bin"}, "unknown option -z"},
        {{"-k", "P", "--quiet", "-qz", "cap.bin"}, "unknown option -z"},
        {{"-k", "P", "--quiet=1", "cap.bin"}, "unknown option --quiet"},
        {{"-k", "p.pck", "a.bin", "-o"}, "option -o needs a value"},
        {{"-k", "p.pck", "a.bin", "-qo"}, "option -o needs a value"},
        {{"-k", "p.pck", "a.bin", "--output"}, "option --output needs a value"},
    };
    // Here the whole message must match. An option is named as typed, up to any '='. In a group
    // such as -zq or -qz, only the bad letter is named, with a single dash.
    for (Case const& c : cases) {
        RunnerOptions o;
        std::string error;
        EXPECT_EQ(Parse(c.arguments, o, error), ParseOutcome::Error) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(RunnerValues, ConvertsTextsExactly) {
    bool b = false;
    // ParseBoolText takes only the lower-case words "true" and "false", with nothing before or
    // after them.
    EXPECT_TRUE(ParseBoolText("true", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ParseBoolText("false", b));
    EXPECT_FALSE(b);
    for (char const* text : {"", "True", "1", "yes", "false "})
        EXPECT_FALSE(ParseBoolText(text, b)) << text;

    long l = 0;
    // Integers may be signed decimal or 0x hexadecimal. A fraction, trailing letters or a value
    // too large for long are refused.
    EXPECT_TRUE(ParseIntegerText("-12", l));
    EXPECT_EQ(l, -12);
    EXPECT_TRUE(ParseIntegerText("0x2c", l));
    EXPECT_EQ(l, 0x2C);
    for (char const* text : {"", "1.5", "7x", "99999999999999999999"})
        EXPECT_FALSE(ParseIntegerText(text, l)) << text;
    // The bounds are inclusive: 64 and 100 pass, while 63, 101 and -64 fail.
    EXPECT_TRUE(ParseIntegerText("64", l, 64, 100));
    EXPECT_EQ(l, 64);
    for (char const* text : {"63", "101", "-64"})
        EXPECT_FALSE(ParseIntegerText(text, l, 64, 100)) << text;
    // Failed conversions leave the output untouched, so l still holds 64 from the last success.
    EXPECT_EQ(l, 64);

    double d = 0;
    EXPECT_TRUE(ParseFloatText("2.5e3", d));
    EXPECT_EQ(d, 2500.0);
    // Text after the number makes the whole conversion fail, even though "2.5" alone would parse.
    EXPECT_FALSE(ParseFloatText("2.5 ms", d));

    std::vector<std::string> const values = {"AUTO", "0x2c_RAW12", "0x1E_YUV422_8Bit"};
    // FindEnumText returns the index of an exact, case-sensitive match, or -1, including for an
    // empty text. JoinEnumTexts separates the values with '|'.
    EXPECT_EQ(FindEnumText(values, "0x2c_RAW12"), 1);
    EXPECT_EQ(FindEnumText(values, "0x2C_RAW12"), -1) << "texts match exactly";
    EXPECT_EQ(FindEnumText(values, ""), -1);
    EXPECT_EQ(JoinEnumTexts(values), "AUTO|0x2c_RAW12|0x1E_YUV422_8Bit");
}

TEST(CaptureFile, ListsFramesFromTheirHeaderWordsOrAFixedSize) {
    std::string const path = TempPath("frames.bin");
    // With fixed size 0, each frame's length comes from its own header word. The first frame says
    // 100, so the second starts at offset 100 and is 64 bytes long, and the largest frame is 100
    // bytes.
    std::vector<uint8_t> file = FrameBytes(100, 100, 0x11);
    std::vector<uint8_t> const second = FrameBytes(64, 64, 0x22);
    file.insert(file.end(), second.begin(), second.end());
    WriteAll(path, file);

    CaptureFile capture;
    std::string error;
    ASSERT_TRUE(capture.Open(path, 0, &error)) << error;
    ASSERT_EQ(capture.Frames().size(), 2u);
    EXPECT_EQ(capture.Frames()[1].offset, 100u);
    EXPECT_EQ(capture.Frames()[1].size, 64u);
    EXPECT_EQ(capture.LargestFrame(), 100u);

    std::vector<uint8_t> buffer(100, 0xFF);
    // Reading the 64-byte frame into a 100-byte buffer copies 64 bytes and zeroes bytes 64 to 99,
    // overwriting the 0xFF fill.
    ASSERT_TRUE(capture.Read(1, buffer.data(), buffer.size(), &error)) << error;
    EXPECT_TRUE(std::equal(second.begin(), second.end(), buffer.begin()));
    EXPECT_EQ(buffer[64], 0) << "the rest of the buffer is cleared";
    EXPECT_EQ(buffer[99], 0);
    // Frame 0 needs 100 bytes, so a 99-byte buffer is refused. Index 2 is past the two frames, so
    // that read fails as well.
    EXPECT_FALSE(capture.Read(0, buffer.data(), 99, &error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    EXPECT_FALSE(capture.Read(2, buffer.data(), buffer.size(), &error));

    CaptureFile fixed;
    // A fixed size ignores the header words: the 164 bytes split into two frames of 82.
    ASSERT_TRUE(fixed.Open(path, 82, &error)) << error;
    EXPECT_EQ(fixed.Frames().size(), 2u);
    std::remove(path.c_str());
}

TEST(CaptureFile, RefusesDamagedFilesBeforeDecoding) {
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        uint32_t fixedSize;
        char const* errorPart;
    } const cases[] = {
        {"empty", {}, 0, "holds no frame"},
        {"short header", std::vector<uint8_t>(40, 0), 0, "40 bytes left"},
        {"size word below the header", FrameBytes(64, 63, 0), 0, "size word 63"},
        {"size word above the limit", FrameBytes(64, 0x80000000u, 0), 0, "size word 2147483648"},
        {"last frame cut", FrameBytes(64, 200, 0), 0, "frame of 200 bytes, only 64 left"},
        {"fixed size leaves a tail", FrameBytes(100, 0, 0), 64, "only 36 left"},
        {"fixed size below the header", FrameBytes(64, 64, 0), 10, "frame size 10"},
    };
    // Each case probes one limit of Open. A frame is at least 64 bytes and at most 2147483647. A
    // 40-byte file is too short for a header. A size word of 200 with only 64 bytes remaining is a
    // cut frame. Fixed size 64 over 100 bytes leaves a tail of 36.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = TempPath("damaged.bin");
        WriteAll(path, c.bytes);
        CaptureFile capture;
        std::string error;
        EXPECT_FALSE(capture.Open(path, c.fixedSize, &error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        std::remove(path.c_str());
    }
    CaptureFile missing;
    std::string error;
    // The path is never created, so Open fails at opening the file.
    EXPECT_FALSE(missing.Open(TempPath("missing.bin"), 0, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// A FIFO, a folder and a device are refused at once: a capture is read at its frames' offsets,
// and the open of a FIFO without a writer would wait for one for ever.
TEST(CaptureFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    std::string const fifo = TempPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::string const folder = TempPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
    // /dev/zero is a character device. The FIFO and the folder are made fresh for this test and
    // removed at its end.
    for (std::string const& path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        std::string error;
        // Open runs on its own thread, so a FIFO open that blocks while waiting for a writer
        // cannot hang the test. It can only time out after 30 seconds.
        std::future<bool> opened = std::async(std::launch::async, [&] {
            CaptureFile capture;
            return capture.Open(path, 0, &error);
        });
        if (opened.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            ADD_FAILURE() << "the open waits";
            // A writer lets the waiting open return.
            int const writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            opened.wait();
            close(writer);
        }
        // The lambda writes error by reference, and get() returns only after it finishes, so the
        // message is complete when checked. The message must name the refused path.
        EXPECT_FALSE(opened.get());
        EXPECT_NE(error.find(path + " is not a regular file"), std::string::npos) << error;
    }
    std::remove(fifo.c_str());
    rmdir(folder.c_str());
}

// An image header over pixels, with rows widthStep bytes apart.
IplImage Header(int width, int height, int depth, int channels, char const* model,
                char const* sequence, int widthStep, std::vector<uint8_t>& pixels) {
    // Value-initialising zeroes every other field, such as dataOrder, which the refusal cases then
    // set.
    IplImage image{};
    image.nSize = sizeof(IplImage);
    image.nChannels = channels;
    image.depth = depth;
    // At most four characters are copied, so "GRAY" fills four bytes with no terminator, while
    // "RGB" leaves the fourth byte zero.
    std::memcpy(image.colorModel, model, strnlen(model, 4));
    std::memcpy(image.channelSeq, sequence, strnlen(sequence, 4));
    image.width = width;
    image.height = height;
    image.widthStep = widthStep;
    // The vector is sized to widthStep times height, and imageData points into it. The caller's
    // pixels must therefore stay alive and unresized while the image is used.
    pixels.resize(size_t(widthStep) * height);
    image.imageData = reinterpret_cast<char*>(pixels.data());
    return image;
}

std::vector<uint8_t> Written(IplImage const& image, YuvOutput yuv, ImageFileInfo& info) {
    std::string error;
    // Written passes a base name without an extension. WriteImageFile adds .pgm or .ppm and
    // reports the full path in info; that file is read back and then removed.
    EXPECT_TRUE(WriteImageFile(image, TempPath("image"), yuv, &info, &error)) << error;
    std::vector<uint8_t> bytes = ReadAll(info.path);
    std::remove(info.path.c_str());
    return bytes;
}

std::vector<uint8_t> Bytes(std::string const& header, std::vector<uint8_t> const& samples) {
    // The text header comes byte for byte before the samples, as in a binary PNM file.
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

TEST(ImageFile, WritesGrayAndColourAtBothDepthsSkippingRowPadding) {
    struct Case {
        char const* name;
        int depth, channels;
        char const *model, *sequence;
        std::vector<uint8_t> rows; // 2x2 image, each row padded to 16 bytes
        char const* extension;
        std::vector<uint8_t> expected;
        char const* colour;
    };
    auto padded = [](std::vector<uint8_t> row0, std::vector<uint8_t> row1) {
        // Padding every row to 16 bytes with 0xEE means any padding byte that leaks into the file
        // breaks the expected bytes.
        row0.resize(16, 0xEE);
        row1.resize(16, 0xEE);
        row0.insert(row0.end(), row1.begin(), row1.end());
        return row0;
    };
    Case const cases[] = {
        {"gray 8", 8, 1, "GRAY", "GRAY", padded({1, 2}, {3, 4}), ".pgm",
         Bytes("P5\n2 2\n255\n", {1, 2, 3, 4}), "GRAY"},
        {"gray 16, little-endian in, big-endian out", 16, 1, "GRAY", "GRAY",
         padded({0xF0, 0xAB, 0x01, 0x00}, {0x34, 0x12, 0xFF, 0xFF}), ".pgm",
         Bytes("P5\n2 2\n65535\n", {0xAB, 0xF0, 0x00, 0x01, 0x12, 0x34, 0xFF, 0xFF}), "GRAY"},
        {"BGR 8 turned to RGB", 8, 3, "RGB", "BGR",
         padded({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}), ".ppm",
         Bytes("P6\n2 2\n255\n", {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}), "RGB/BGR"},
        {"RGB 8 kept", 8, 3, "RGB", "RGB", padded({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}),
         ".ppm", Bytes("P6\n2 2\n255\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "RGB"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels;
        // Every case is 2x2 with rows 16 bytes apart, so only the first 2, 4 or 6 bytes of each
        // row are pixels.
        IplImage image = Header(2, 2, c.depth, c.channels, c.model, c.sequence, 16, pixels);
        std::copy(c.rows.begin(), c.rows.end(), pixels.begin());
        ImageFileInfo info{};
        // 16-bit samples are read little-endian and written big-endian with maxval 65535, so
        // 0xABF0, stored as F0 AB, comes out as AB F0. Three-channel BGR is reversed per pixel
        // into RGB, and RGB is kept as it is.
        EXPECT_EQ(Written(image, YuvOutput::Rgb, info), c.expected);
        EXPECT_EQ(info.path, TempPath("image") + c.extension);
        EXPECT_EQ(info.colour, c.colour);
        EXPECT_EQ(ImageSummary(7, info), "frame 7: 2x2 depth " + std::to_string(c.depth) +
                                             " channels " + std::to_string(c.channels) + " " +
                                             c.colour + " -> " + info.path);
    }
}

TEST(ImageFile, WritesYuvAsRgbOrAsPlanes) {
    // Pixels (Y, U, V): neutral grey, the extreme chroma values and a clamped colour.
    std::vector<uint8_t> pixels;
    // A width step of 12 is exactly four pixels of three bytes, so this row has no padding.
    IplImage image = Header(4, 1, 8, 3, "YUV", "YUV", 12, pixels);
    std::vector<uint8_t> const yuv = {128, 128, 128, 76, 85, 255, 29, 255, 107, 255, 0, 255};
    std::copy(yuv.begin(), yuv.end(), pixels.begin());
    // Neutral chroma 128 leaves grey at 128. For red, R = 76 + 1.402 × (255 − 128) ≈ 254. For the
    // last pixel, R = 255 + 1.402 × 127 exceeds 255 and is clamped, while G ≈ 208 and B ≈ 28.
    ImageFileInfo info{};
    // 76/85/255 and 29/255/107 are full-range BT.601 red and blue.
    EXPECT_EQ(Written(image, YuvOutput::Rgb, info),
              Bytes("P6\n4 1\n255\n", {128, 128, 128, 254, 0, 0, 0, 0, 254, 255, 208, 28}));
    EXPECT_EQ(info.colour, "YUV");
    // Planes writes a gray image three rows high: the Y row, then the U row, then the V row. Here
    // those rows are 128 76 29 255, 128 85 255 0 and 128 255 107 255.
    EXPECT_EQ(Written(image, YuvOutput::Planes, info),
              Bytes("P5\n4 3\n255\n", {128, 76, 29, 255, 128, 85, 255, 0, 128, 255, 107, 255}));

    std::vector<uint8_t> widePixels;
    IplImage wide = Header(1, 1, 16, 3, "YUV", "YUV", 6, widePixels);
    // With both chroma samples at 0x8000, the 16-bit midpoint, R, G and B all equal Y, written
    // big-endian as 12 34.
    uint16_t const neutral[3] = {0x1234, 0x8000, 0x8000};
    std::memcpy(widePixels.data(), neutral, sizeof neutral);
    EXPECT_EQ(Written(wide, YuvOutput::Rgb, info),
              Bytes("P6\n1 1\n65535\n", {0x12, 0x34, 0x12, 0x34, 0x12, 0x34}));
}

TEST(ImageFile, RefusesHeadersItCannotWrite) {
    struct Case {
        char const* name;
        int depth, channels;
        char const* model;
        int widthStep, dataOrder;
        bool pixels;
        char const* errorPart;
    } const cases[] = {
        {"signed depth", int(0x80000010u), 1, "GRAY", 8, 0, true, "depths 8 and 16"},
        {"32-bit depth", 32, 1, "GRAY", 16, 0, true, "depths 8 and 16"},
        {"planar data", 8, 3, "RGB", 12, 1, true, "data order 1"},
        {"four channels", 8, 4, "RGBA", 16, 0, true, "no file format"},
        {"unknown colour", 8, 3, "HSV", 12, 0, true, "no file format"},
        {"row step too short", 16, 1, "GRAY", 7, 0, true, "width step 7 below the 8 bytes"},
        {"no pixels", 8, 1, "GRAY", 4, 0, false, "no pixels"},
    };
    // Depth 0x80000010 is 16 with the sign bit set. The 32-bit case has a full 16-byte step, so
    // only its depth is at fault. A 16-bit row of four pixels needs 8 bytes, so a step of 7 fails.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels;
        IplImage image = Header(4, 2, c.depth, c.channels, c.model, "BGR", c.widthStep, pixels);
        // Only the planar case sets dataOrder to 1; every other case keeps 0.
        image.dataOrder = c.dataOrder;
        if (!c.pixels)
            image.imageData = nullptr;
        ImageFileInfo info{};
        std::string error;
        EXPECT_FALSE(WriteImageFile(image, TempPath("refused"), YuvOutput::Rgb, &info, &error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // Neither extension may exist afterwards, so each refusal must happen before any file is
        // created.
        EXPECT_TRUE(ReadAll(TempPath("refused.pgm")).empty());
        EXPECT_TRUE(ReadAll(TempPath("refused.ppm")).empty());
    }
    std::vector<uint8_t> pixels;
    IplImage image = Header(1, 1, 8, 1, "GRAY", "GRAY", 1, pixels);
    ImageFileInfo info{};
    std::string error;
    // The folder does not exist, so the header passes its checks and creating the file is what
    // fails.
    EXPECT_FALSE(
        WriteImageFile(image, TempPath("no/such/folder/x"), YuvOutput::Rgb, &info, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

} // namespace
