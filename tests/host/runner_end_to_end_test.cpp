// pixunpack-run on the CPU package: captures from the generator in, image files out, pixels
// compared with the samples the generator encoded; and the runner's failures.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "csi2_frame_builder.h"
#include "csi2_synth.h"
#include "durv_child_process.h"

// The test's environment is handed to each spawned runner through posix_spawn.
extern char** environ;

namespace {

struct Outcome {
    int status = -1; // exit status, -1 when the runner did not run or ended by a signal
    // This holds the whole runner.log. Standard output is included too, unless the caller sent it
    // to a file of its own.
    std::string output;
};

// Runs the runner with the package (by default the CPU package) and the arguments; stdout and
// stderr go to one file, or stdout to the file standardOutput names. With addressSpaceKiB the
// runner's address space is limited to that many KiB (ulimit -v).
Outcome RunRunner(std::string const& folder, std::vector<std::string> arguments,
                  long addressSpaceKiB = 0, char const* package = DURV_CPU_PACKAGE,
                  char const* standardOutput = nullptr) {
    // The runner path and the package go in front of the caller's arguments, so argv[0] is the
    // runner.
    arguments.insert(arguments.begin(), {DURV_RUNNER, "--package", package});
    // With a limit, /bin/sh goes first. It sets ulimit -v, then exec replaces the shell with the
    // runner: "$0" is the runner path and "$@" are its arguments. For 3L << 20 that is ulimit -v
    // 3145728, which is 3 GiB.
    if (addressSpaceKiB > 0)
        arguments.insert(arguments.begin(), {"/bin/sh", "-c",
                                             "ulimit -v " + std::to_string(addressSpaceKiB) +
                                                 " && exec \"$0\" \"$@\""});
    // argv points into the strings of arguments, which therefore must not change until the spawn
    // is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string const log = folder + "/runner.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to runner.log, truncated, so each run's log holds only that run.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The file given for standard output is opened without O_CREAT, so it must already exist.
    // Otherwise standard output is duplicated onto descriptor 2, and both streams land in one log
    // in the order they were written.
    if (standardOutput)
        posix_spawn_file_actions_addopen(&actions, 1, standardOutput, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    Outcome outcome;
    pid_t child = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path: either DURV_RUNNER or /bin/sh.
    int const spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Status stays -1 when the spawn fails, when waitpid fails, or when the child ended by a
    // signal.
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    // The log is read whatever the outcome, so failure messages can show the runner's output.
    std::ifstream in(log);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

// A binary PGM or PPM file: its geometry and samples (16-bit ones big-endian in the file).
struct NetImage {
    // ok is set only when every sample was read and nothing follows them.
    bool ok = false;
    char kind = 0; // '5' gray, '6' colour
    int width = 0, height = 0, maxValue = 0;
    std::vector<uint32_t> samples;
};

// The header is read as four whitespace-separated fields. The samples are then read one or two
// bytes each.
NetImage ReadNetImage(std::string const& path) {
    NetImage image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> image.width >> image.height >> image.maxValue;
    in.get(); // the single white-space byte before the samples
    if (!in || magic.size() != 2 || magic[0] != 'P')
        return image;
    image.kind = magic[1];
    // P6 holds three samples per pixel. For example, a 384x4 P6 image has 4608 samples.
    size_t const count = size_t(image.width) * image.height * (image.kind == '6' ? 3 : 1);
    // When maxValue is above 255, each sample takes two bytes, high byte first: bytes 0x12 0x34
    // give 0x1234.
    bool const wide = image.maxValue > 255;
    for (size_t i = 0; i < count; ++i) {
        int const high = in.get();
        int const low = wide ? in.get() : 0;
        if (!in)
            return image;
        image.samples.push_back(wide ? uint32_t(high) << 8 | uint32_t(low) : uint32_t(high));
    }
    // A file with bytes after the last sample is not ok, so a wrong geometry cannot pass
    // unnoticed.
    image.ok = in.peek() == std::char_traits<char>::eof();
    return image;
}

// The search resumes one byte after each match, so overlapping occurrences are each counted.
size_t Occurrences(std::string const& text, std::string const& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The frame number is padded to five digits: frame 11 gives "/frame_00011" plus the extension. 32
// bytes holds any uint32_t.
std::string FrameFile(std::string const& folder, uint32_t frame, char const* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u", frame);
    return folder + name + extension;
}

struct Case {
    char const* name;
    uint8_t type;                   // generator data type
    std::vector<std::string> extra; // runner arguments besides the common ones
    char const* extension;          // ".pgm" or ".ppm"
    int maxValue;
    // The shifts map the generator's sample to the file's range. A RAW12 sample 0xABC is written
    // 0xABC0 at 16 bits, or 0xAB when limited to 8 bits.
    uint32_t (*fromSample)(uint32_t); // file sample from the generator's sample
    // File sample index k of a pixel -> generator channel (gray: 0; BGR images are written RGB).
    bool reversedChannels;
    // The image holds three planes stacked vertically, one sample per pixel, so its height is
    // three times the frame's.
    bool yuvPlanes;
};

uint32_t Same(uint32_t p) {
    return p;
}

TEST(RunnerEndToEnd, DecodesGeneratedCapturesToTheirSamples) {
    // RAW10 samples are shifted left by 6 to fill 16 bits. RAW20 samples are shifted right by 4.
    // RAW24 keeps only the low 16 bits. RAW8, RAW16 and RGB888 are written as they are.
    Case const cases[] = {
        {"RAW12 with the CPU pipeline",
         0x2C,
         {"-p", "CSI2_Dataformat=0x2c_RAW12"},
         ".pgm",
         65535,
         [](uint32_t p) { return p << 4; },
         false,
         false},
        {"RAW12 with the hand-written routine",
         0x2C,
         {"-p", "decoding_implementation=CPU_LEGACY"},
         ".pgm",
         65535,
         [](uint32_t p) { return p << 4; },
         false,
         false},
        {"RAW12 limited to 8 bits",
         0x2C,
         {"-p", "limit_depth_to_8=true", "-p", "limit_depth_to_8_Bitshift=8"},
         ".pgm",
         255,
         [](uint32_t p) { return p >> 4; },
         false,
         false},
        {"RAW8", 0x2A, {"-p", "CSI2_Dataformat=0x2a_RAW8"}, ".pgm", 255, Same, false, false},
        {"RAW10", 0x2B, {}, ".pgm", 65535, [](uint32_t p) { return p << 6; }, false, false},
        {"RAW16", 0x2E, {}, ".pgm", 65535, Same, false, false},
        {"RAW20", 0x2F, {}, ".pgm", 65535, [](uint32_t p) { return p >> 4; }, false, false},
        {"RAW24", 0x27, {}, ".pgm", 65535, [](uint32_t p) { return p & 0xFFFF; }, false, false},
        {"RGB888", 0x24, {}, ".ppm", 255, Same, true, false},
        {"YUV422 8-bit with the CPU pipeline",
         0x1E,
         {"--yuv", "planes"},
         ".pgm",
         255,
         Same,
         false,
         true},
        // With the two properties that the generator's help gives for its swapped captures.
        {"YUV422 8-bit with Y and U swapped",
         0xFE,
         {"--yuv", "planes", "-p", "overwrite_CSI2_Decoder=true", "-p",
          "overwrite_CSI2_Dataformat_as=0x1E_YUV422_8Bit_Y_U_swapped"},
         ".pgm",
         255,
         Same,
         false,
         true},
        {"YUV422 10-bit",
         0x1F,
         {"--yuv", "planes"},
         ".pgm",
         65535,
         [](uint32_t p) { return p << 6; },
         false,
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its capture and images into a fresh folder.
        durv_test::TemporaryFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        DURVcsi2Synth::Options o;
        o.dataType = c.type;
        o.width = 384;
        o.height = 4;
        o.frameCount = 3;
        std::string const capture = folder.Path() + "/capture.bin";
        std::string error;
        ASSERT_TRUE(DURVcsi2Synth::WriteFile(o, capture, error)) << error;

        std::string const images = folder.Path() + "/images";
        // skip_first_frames=false makes all 3 frames give images. A later test shows that the
        // default drops the first 10.
        std::vector<std::string> arguments = {"-p", "skip_first_frames=false", "-o", images};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        arguments.push_back(capture);
        Outcome const outcome = RunRunner(folder.Path(), arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("3 frames fed, 3 images written"), std::string::npos)
            << outcome.output;

        // Channels gives the samples per pixel for the case's data type. Plane cases ignore it and
        // read one sample per pixel.
        unsigned const channels = DURVcsi2Synth::Channels(c.type);
        for (uint32_t frame = 0; frame < o.frameCount; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            NetImage const image = ReadNetImage(FrameFile(images, frame, c.extension));
            ASSERT_TRUE(image.ok);
            EXPECT_EQ(image.maxValue, c.maxValue);
            EXPECT_EQ(image.width, int(o.width));
            // The height is asserted because the sample loop below relies on it.
            ASSERT_EQ(image.height, int(c.yuvPlanes ? 3 * o.height : o.height));
            // at walks the file's samples in order: plane, row, column, then channel.
            size_t at = 0;
            for (uint32_t plane = 0; plane < (c.yuvPlanes ? 3u : 1u); ++plane) {
                for (uint32_t y = 0; y < o.height; ++y) {
                    for (uint32_t x = 0; x < o.width; ++x) {
                        for (uint32_t k = 0; k < (c.yuvPlanes ? 1 : channels); ++k, ++at) {
                            // The generator channel is the plane index for planes, 2 - k for
                            // images written RGB from BGR, and k otherwise.
                            uint32_t const channel = c.yuvPlanes          ? plane
                                                     : c.reversedChannels ? 2 - k
                                                                          : k;
                            // The expected value is masked to maxValue, keeping it within the
                            // range the file can hold.
                            uint32_t const want =
                                c.fromSample(DURVcsi2Synth::Sample(o, frame, x, y, channel)) &
                                uint32_t(c.maxValue);
                            // ASSERT stops at the first wrong sample rather than listing every one
                            // of a frame's pixels.
                            ASSERT_EQ(image.samples[at], want)
                                << "x " << x << " y " << y << " channel " << channel;
                        }
                    }
                }
            }
        }
    }
}

// Frames of 32x2 RAW8 pixels.
DURVcsi2Synth::Options SmallRaw8(uint32_t frames) {
    DURVcsi2Synth::Options o;
    o.dataType = 0x2A;
    o.width = 32;
    o.height = 2;
    o.frameCount = frames;
    return o;
}

// Writes the frames back to back into the capture file at path.
void WriteFrames(std::string const& path, std::vector<std::vector<uint8_t>> const& frames) {
    // The frames are concatenated with nothing between them. Each frame's own leading size word is
    // what separates them.
    std::ofstream out(path, std::ios::binary);
    for (std::vector<uint8_t> const& frame : frames)
        out.write(reinterpret_cast<char const*>(frame.data()),
                  static_cast<std::streamsize>(frame.size()));
}

// Writes the capture of o into folder; the path, empty on failure.
std::string WriteCapture(std::string const& folder, DURVcsi2Synth::Options const& o) {
    std::string const capture = folder + "/capture.bin";
    std::string error;
    // EXPECT rather than ASSERT, since this helper returns a value. The empty path it returns on
    // failure is what the caller asserts on.
    EXPECT_TRUE(DURVcsi2Synth::WriteFile(o, capture, error)) << error;
    return error.empty() ? capture : "";
}

TEST(RunnerEndToEnd, NamesImagesAfterTheirFramesWhenTheDecoderSkipsSome) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // With 12 frames, the 10 dropped by default leave frames 10 and 11.
    DURVcsi2Synth::Options const o = SmallRaw8(12);
    std::string const capture = WriteCapture(folder.Path(), o);
    ASSERT_FALSE(capture.empty());
    std::string const images = folder.Path() + "/images";
    // By default the decoder drops the first 10 frames after its start.
    Outcome const outcome = RunRunner(folder.Path(), {"-o", images, capture});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("12 frames fed, 2 images written to " + images +
                                  ", 10 frames without an image, 0 image files failed"),
              std::string::npos)
        << outcome.output;
    // The runner names each image by the frame it came from, here 11, not by its rank among the
    // images.
    EXPECT_NE(outcome.output.find("frame 11: 32x2 depth 8 channels 1 GRAY -> " +
                                  FrameFile(images, 11, ".pgm")),
              std::string::npos)
        << outcome.output;
    for (uint32_t frame = 0; frame < o.frameCount; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        NetImage const image = ReadNetImage(FrameFile(images, frame, ".pgm"));
        // Only frames 10 and 11 have image files.
        ASSERT_EQ(image.ok, frame >= 10);
        if (image.ok) {
            // Sample 33 of a 32-wide gray image is row 1, column 1 (1 * 32 + 1).
            EXPECT_EQ(image.samples[33], DURVcsi2Synth::Sample(o, frame, 1, 1, 0));
        }
    }
}

TEST(RunnerEndToEnd, ShortFramesAreNotPaddedIntoImages) {
    // A full frame, the same cut by 20 bytes and a frame of the grabber header alone, each with
    // its own size in its size word: only the full one holds the lines of the detection frame.
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::vector<uint8_t> const full = DURVcsi2Synth::Frame(SmallRaw8(1), 0);
    std::vector<uint8_t> cut(full.begin(), full.end() - 20);
    std::vector<uint8_t> header(full.begin(), full.begin() + 64);
    for (std::vector<uint8_t>* frame : {&cut, &header}) {
        // Each frame's first four bytes hold its size in host byte order. They are rewritten to
        // the shortened size, so the size word agrees with the bytes that follow.
        uint32_t const size = static_cast<uint32_t>(frame->size());
        std::memcpy(frame->data(), &size, sizeof size);
    }
    std::string const capture = folder.Path() + "/capture.bin";
    WriteFrames(capture, {full, cut, header});
    std::string const images = folder.Path() + "/images";
    Outcome const outcome =
        RunRunner(folder.Path(), {"-p", "skip_first_frames=false", "-p",
                                  "decoding_implementation=CPU_LEGACY", "-o", images, capture});
    // The run still succeeds when some frames give no image, as long as one does.
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("3 frames fed, 1 images written to " + images +
                                  ", 2 frames without an image, 0 image files failed"),
              std::string::npos)
        << outcome.output;
    // Frame 0 alone has a file. The refused frames 1 and 2 leave no file under their names.
    EXPECT_TRUE(ReadNetImage(FrameFile(images, 0, ".pgm")).ok);
    EXPECT_FALSE(ReadNetImage(FrameFile(images, 1, ".pgm")).ok);
    EXPECT_FALSE(ReadNetImage(FrameFile(images, 2, ".pgm")).ok);
}

TEST(RunnerEndToEnd, DecodesEveryWholeFrameAfterACutFirstFrame) {
    // A grabber's first frame after a start may be cut short: here it ends inside the payload of
    // its third line, its fourth line gone. It is refused, and the whole frames after it, of four
    // lines, all give images, in each package and CPU implementation, for a fixed type and AUTO,
    // with the frame-size check on and off.
    char const* const packages[] = {
        DURV_CPU_PACKAGE,
#ifdef DURV_GPU_PACKAGE
        DURV_GPU_PACKAGE,
#endif
    };
    // AUTO runs on RAW12 data and expects the same files as the fixed RAW12 format.
    struct Format {
        char const* text;
        uint8_t type;
        int maxValue;
        uint32_t (*fromSample)(uint32_t);
    } const formats[] = {
        {"0x2a_RAW8", 0x2A, 255, Same},
        {"0x2c_RAW12", 0x2C, 65535, [](uint32_t p) { return p << 4; }},
        {"AUTO", 0x2C, 65535, [](uint32_t p) { return p << 4; }},
    };
    // Each package is run 12 times: 2 implementations, 3 formats and 2 settings of the frame-size
    // check.
    for (char const* package : packages) {
        for (char const* implementation : {"CPU", "CPU_LEGACY"}) {
            for (Format const& format : formats) {
                for (char const* check : {"true", "false"}) {
                    SCOPED_TRACE(std::string(package) + ", " + implementation + ", " + format.text +
                                 ", frame-size check " + check);
                    durv_test::TemporaryFolder folder;
                    ASSERT_FALSE(folder.Path().empty());
                    DURVcsi2Synth::Options o;
                    o.dataType = format.type;
                    o.width = 64;
                    o.height = 4;
                    std::vector<uint8_t> cut = DURVcsi2Synth::Frame(o, 0);
                    // Removing one line distance drops the fourth line. 20 bytes more end the
                    // frame inside the third line's payload.
                    cut.resize(cut.size() - DURVcsi2Synth::LineDistance(o) - 20);
                    // The size word is made to agree with the cut frame, so only its content is
                    // wrong.
                    uint32_t const size = static_cast<uint32_t>(cut.size());
                    std::memcpy(cut.data(), &size, sizeof size);
                    std::string const capture = folder.Path() + "/capture.bin";
                    WriteFrames(capture, {cut, DURVcsi2Synth::Frame(o, 1),
                                          DURVcsi2Synth::Frame(o, 2), DURVcsi2Synth::Frame(o, 3)});
                    std::string const images = folder.Path() + "/images";
                    Outcome const outcome = RunRunner(
                        folder.Path(),
                        {"-p", "skip_first_frames=false", "-p",
                         std::string("decoding_implementation=") + implementation, "-p",
                         std::string("CSI2_Dataformat=") + format.text, "-p",
                         std::string("enable_frame_size_check=") + check, "-o", images, capture},
                        0, package);
                    EXPECT_EQ(outcome.status, 0) << outcome.output;
                    // Frame 0 is the one without an image. Frames 1 to 3 give the three images.
                    EXPECT_NE(outcome.output.find("4 frames fed, 3 images written to " + images +
                                                  ", 1 frames without an image"),
                              std::string::npos)
                        << outcome.output;
                    EXPECT_FALSE(ReadNetImage(FrameFile(images, 0, ".pgm")).ok);
                    for (uint32_t frame = 1; frame <= 3; ++frame) {
                        SCOPED_TRACE("frame " + std::to_string(frame));
                        NetImage const image = ReadNetImage(FrameFile(images, frame, ".pgm"));
                        ASSERT_TRUE(image.ok);
                        ASSERT_EQ(image.width, 64);
                        ASSERT_EQ(image.height, 4);
                        EXPECT_EQ(image.maxValue, format.maxValue);
                        for (uint32_t y = 0; y < o.height; ++y) {
                            for (uint32_t x = 0; x < o.width; ++x) {
                                // Each image has one channel, so the sample of (x, y) is at y * 64
                                // + x.
                                ASSERT_EQ(
                                    image.samples[y * o.width + x],
                                    format.fromSample(DURVcsi2Synth::Sample(o, frame, x, y, 0)))
                                    << "x " << x << " y " << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(RunnerEndToEnd, RefusesHiddenLinesBeforeAllocatingInALimitedAddressSpace) {
    // RAW12 lines of 3 bytes hidden in an embedded-data packet before one of 65535 bytes: taken
    // as 43690-pixel lines, 500 of them would publish an image whose geometry refuses every
    // regular frame after it, and 3000 would ask for 4.2 GB of output images.
    DURVcsi2Synth::Options o = SmallRaw8(1);
    // The frame size and lines come from the RAW8 helper, with the data type changed to RAW12.
    o.dataType = 0x2C;
    std::vector<uint8_t> const regular = DURVcsi2Synth::Frame(o, 0);
    // 500 and 3000 are the two hidden-line counts described in the comment above.
    for (uint32_t hidden : {500u, 3000u}) {
        SCOPED_TRACE(std::to_string(hidden) + " hidden lines");
        durv_test::TemporaryFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        std::string const capture = folder.Path() + "/capture.bin";
        WriteFrames(capture, {Csi2HiddenLinesFrame(0x2C, hidden, 65535), regular});
        std::string const images = folder.Path() + "/images";
        Outcome const outcome = RunRunner(folder.Path(),
                                          {"-p", "CSI2_Dataformat=0x2c_RAW12", "-p",
                                           "decoding_implementation=CPU_LEGACY", "-p",
                                           "skip_first_frames=false", "-v", "-o", images, capture},
                                          3L << 20);
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        // The detected image counts the hidden lines plus the 65535-byte packet: 501 lines for
        // 500.
        EXPECT_NE(outcome.output.find("Detected image of " + std::to_string(hidden + 1) +
                                      " lines of 65535 bytes is larger than twice the frame's"),
                  std::string::npos)
            << outcome.output;
        EXPECT_NE(outcome.output.find("2 frames fed, 1 images written to " + images +
                                      ", 1 frames without an image"),
                  std::string::npos)
            << outcome.output;
        // The regular frame after the refused one still gives its own 32x2 image.
        NetImage const image = ReadNetImage(FrameFile(images, 1, ".pgm"));
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 2);
    }
}

TEST(RunnerEndToEnd, ShowsInformationOnlyWhenVerboseAndWarningsAlways) {
    // A full frame, then the same cut short with its own size in its size word: the decoder
    // refuses the second with a warning.
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::vector<uint8_t> const full = DURVcsi2Synth::Frame(SmallRaw8(1), 0);
    std::vector<uint8_t> cut(full.begin(), full.end() - 20);
    uint32_t const size = static_cast<uint32_t>(cut.size());
    std::memcpy(cut.data(), &size, sizeof size);
    std::string const capture = folder.Path() + "/capture.bin";
    WriteFrames(capture, {full, cut});
    std::vector<std::string> const arguments = {
        "-p", "skip_first_frames=false", "-p",   "decoding_implementation=CPU_LEGACY",
        "-o", folder.Path() + "/images", capture};
    // Without --verbose, the warning about the cut frame is shown, and no info report appears at
    // all.
    Outcome const quiet = RunRunner(folder.Path(), arguments);
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_NE(quiet.output.find("[warning 0] component decoder: RAW8_8bit: line 1 at offset"),
              std::string::npos)
        << quiet.output;
    EXPECT_EQ(quiet.output.find("[info"), std::string::npos) << quiet.output;

    std::vector<std::string> verboseArguments = arguments;
    // With the same arguments plus --verbose, the warning stays and info reports appear too.
    verboseArguments.insert(verboseArguments.begin(), "--verbose");
    Outcome const verbose = RunRunner(folder.Path(), verboseArguments);
    EXPECT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("[warning 0] component decoder: RAW8_8bit: line 1 at offset"),
              std::string::npos)
        << verbose.output;
    EXPECT_NE(verbose.output.find("[info 0 internal] Component decoder is dead."),
              std::string::npos)
        << verbose.output;
}

// Each bad command line exits with status 2, a message starting with "pixunpack-run: ", and the
// usage text.
TEST(RunnerEndToEnd, BadCommandLinesExitWithTwoAndTheUsage) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string const capture = WriteCapture(folder.Path(), SmallRaw8(1));
    ASSERT_FALSE(capture.empty());
    struct BadLine {
        std::vector<std::string> arguments;
        char const* message;
    } const cases[] = {
        {{"-f", "10", capture}, "bad value '10' for -f: a frame size from 64 to 2147483647"},
        {{"-f", "0", capture}, "bad value '0' for -f"},
        {{"-t", "0", capture}, "bad value '0' for -t"},
        {{"--timeout", "0", capture}, "bad value '0' for --timeout: a number of seconds"},
        {{"--bogus", capture}, "unknown option --bogus"},
        {{}, "one capture file is needed"},
    };
    // The last case gives no arguments at all, so no capture file is named.
    for (BadLine const& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome const outcome = RunRunner(folder.Path(), c.arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.output;
        EXPECT_NE(outcome.output.find(std::string("pixunpack-run: ") + c.message),
                  std::string::npos)
            << outcome.output;
        EXPECT_NE(outcome.output.find("usage: pixunpack-run"), std::string::npos) << outcome.output;
    }
}

TEST(RunnerEndToEnd, ImageFilesThatAllFailAreCountedAsFailedFiles) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    DURVcsi2Synth::Options const o = SmallRaw8(2);
    std::string const capture = WriteCapture(folder.Path(), o);
    ASSERT_FALSE(capture.empty());
    // A folder where each image file would go: no file can take its place (even for root).
    std::string const images = folder.Path() + "/images";
    // Each image path is made a directory, so every image write fails.
    for (uint32_t frame = 0; frame < o.frameCount; ++frame)
        std::filesystem::create_directories(FrameFile(images, frame, ".pgm"));
    Outcome const outcome =
        RunRunner(folder.Path(), {"-p", "skip_first_frames=false", "-o", images, capture});
    // Exit status 1 comes from the failed files. The message blames the files, not the decoder,
    // which did give its images.
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("2 frames fed, 0 images written to " + images +
                                  ", 0 frames without an image, 2 image files failed"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("no image file could be written"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("the decoder gave no image"), std::string::npos)
        << outcome.output;
}

TEST(RunnerEndToEnd, FailsWithAReasonAndANonZeroStatus) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The data type is left at the generator's default. Each frame is 64x4, and there are 3
    // frames.
    DURVcsi2Synth::Options o;
    o.width = 64;
    o.height = 4;
    o.frameCount = 3;
    std::string const capture = folder.Path() + "/capture.bin";
    std::string error;
    ASSERT_TRUE(DURVcsi2Synth::WriteFile(o, capture, error)) << error;
    std::string const cut = folder.Path() + "/cut.bin";
    {
        std::ifstream in(capture, std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The copy loses its last 10 bytes. Each frame is 488 bytes, so frame 2 starts at offset
        // 976 and only 1454 - 976 = 478 bytes are left for it.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    }
    // An embedded-data packet before the image lines: the lines are not where the CPU
    // pipelines read them, and the hand-written routines decode them. Two frames more than the
    // decoder skips by default.
    DURVcsi2Synth::Options offGridOptions = o;
    // A single embedded-data packet before the image lines moves them off the grid the CPU
    // pipelines read. 12 frames leave 2 after the 10 skipped by default.
    offGridOptions.embeddedPackets = 1;
    offGridOptions.frameCount = 12;
    std::string const offGrid = folder.Path() + "/off_grid.bin";
    ASSERT_TRUE(DURVcsi2Synth::WriteFile(offGridOptions, offGrid, error)) << error;
    std::string const images = folder.Path() + "/images";
    struct Failure {
        char const* name;
        std::vector<std::string> arguments;
        char const* message;
    } const failures[] = {
        {"every frame skipped", {"-o", images, capture}, "the decoder gave no image"},
        {"every frame refused, no -v",
         {"-p", "skip_first_frames=false", "-p", "CSI2_Dataformat=0x2a_RAW8", "-o", images,
          capture},
         "the decoder gave no image (-v shows its reports, which say why)"},
        {"every frame refused, with -v",
         {"-v", "-p", "skip_first_frames=false", "-p", "CSI2_Dataformat=0x2a_RAW8", "-o", images,
          capture},
         "the decoder gave no image (its reports above say why)"},
        {"lines off the pipelines' grid, no -v",
         {"-p", "skip_first_frames=false", "-o", images, offGrid},
         "the decoder gave no image (these frames need -p decoding_implementation=CPU_LEGACY; -v "
         "shows its reports, which say why)"},
        // Past the 10 frames it skips, the decoder's own reason is the one given.
        {"lines off the pipelines' grid after the skipped frames, with -v",
         {"-v", "-o", images, offGrid},
         "the decoder gave no image (these frames need -p decoding_implementation=CPU_LEGACY; "
         "its reports above say why)"},
        {"unknown enumeration text",
         {"-p", "CSI2_Dataformat=0x2C_RAW12", capture},
         "'0x2C_RAW12' is not one of AUTO|"},
        {"GPU is no choice of the CPU package",
         {"-p", "decoding_implementation=GPU", capture},
         "is not one of CPU|CPU_LEGACY"},
        {"not a boolean", {"-p", "print_debug=yes", capture}, "'yes' is not true or false"},
        {"unknown property", {"-p", "no_such=1", capture}, "no_such: the component has no such"},
        {"setting the component refuses with an error report",
         {"-p", "raw_image.readerType=99", capture},
         "property raw_image.readerType: the component refused '99': "},
        {"unknown model", {"-m", "csi2ipl_gpu", capture}, "the package has no model csi2ipl_gpu"},
        {"unknown model listed", {"-m", "nomodel", "--list"}, "the package has no model nomodel"},
        {"cut capture", {cut}, "frame 2 at offset 976: frame of 488 bytes, only 478 left"},
    };
    // Each failure exits with status 1 and shows its own message.
    for (Failure const& f : failures) {
        SCOPED_TRACE(f.name);
        Outcome const outcome = RunRunner(folder.Path(), f.arguments);
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        EXPECT_NE(outcome.output.find(f.message), std::string::npos) << outcome.output;
        // That one error, and the run ends as usual: the decoder is gone, the package unloaded.
        EXPECT_EQ(Occurrences(outcome.output, "pixunpack-run: "), 1u) << outcome.output;
    }

    // The hand-written routines decode every one of the 12 off-grid frames.
    Outcome const legacy =
        RunRunner(folder.Path(), {"-p", "skip_first_frames=false", "-p",
                                  "decoding_implementation=CPU_LEGACY", "-o", images, offGrid});
    EXPECT_EQ(legacy.status, 0) << legacy.output;
    EXPECT_NE(legacy.output.find("12 frames fed, 12 images written"), std::string::npos)
        << legacy.output;

    // The listing of the one model --model names is the same as the package's listing.
    Outcome const chosen = RunRunner(folder.Path(), {"-m", "csi2ipl_cpu", "--list"});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    Outcome const listing = RunRunner(folder.Path(), {"--list"});
    EXPECT_EQ(listing.output, chosen.output);
    EXPECT_EQ(listing.status, 0) << listing.output;
    // These lines show the model, its input and output, and two properties with their choices and
    // defaults.
    for (char const* line :
         {"model csi2ipl_cpu version 1.1", "input  raw_image", "output ipl_image",
          "-p decoding_implementation=...  CPU|CPU_LEGACY, default CPU",
          "-p skip_first_frames=...  true|false, default true"})
        EXPECT_NE(listing.output.find(line), std::string::npos) << line << "\n" << listing.output;
}

// What the runner was asked for goes to its standard output (a listing, the report of a run):
// when it cannot be written, the runner says so and fails, though the images are all written.
TEST(RunnerEndToEnd, AStandardOutputThatCannotBeWrittenFails) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    DURVcsi2Synth::Options o;
    o.width = 64;
    o.height = 4;
    o.frameCount = 2;
    std::string const capture = folder.Path() + "/capture.bin";
    std::string error;
    ASSERT_TRUE(DURVcsi2Synth::WriteFile(o, capture, error)) << error;
    std::string const images = folder.Path() + "/images";
    // The commands are a listing, the help text, and a run that writes images and then its report.
    std::vector<std::string> const commands[] = {
        {"--list"},
        {"--help"},
        {"-p", "skip_first_frames=false", "-o", images, capture},
    };
    for (std::vector<std::string> const& arguments : commands) {
        SCOPED_TRACE(arguments.front());
        Outcome const outcome =
            RunRunner(folder.Path(), arguments, 0, DURV_CPU_PACKAGE, "/dev/full");
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        EXPECT_NE(outcome.output.find("pixunpack-run: cannot write the standard output"),
                  std::string::npos)
            << outcome.output;
    }
    // The run command comes last, and its second image file exists even though its report could
    // not be written.
    EXPECT_TRUE(std::filesystem::exists(FrameFile(images, 1, ".pgm")));
}

} // namespace
