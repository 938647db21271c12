// Tests of the decoder core's unpack routines, their frame checks and the dispatch table.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "csi2_data_types.h"
#include "csi2_decoder_core.h"
#include "csi2_frame_builder.h"
#include "csi2_synth.h"
#include "csi2_unpack_rows.h"

namespace {

using Routine = DURVcsi2Core::Routine;

// Prefill value: any byte still equal to it was not written by a routine.
constexpr uint8_t kSentinel = 0xEE;

// A core set up to unpack the lines of the frame it counted, into an output of rows of step
// bytes prefilled with kSentinel.
struct Unpacker {
    // Counts the frame's lines before imageWidth is set; the output has one byte past step*rows,
    // which image.size excludes, so an overrun shows in output.back().
    Unpacker(const std::vector<uint8_t>& frame, uint8_t type, int32_t width, uint32_t step,
             size_t rows)
        : core([this](int, int, const char* text) { reports.push_back(text); }),
          output(step * rows + 1, kSentinel), image{output.data(), step, int64_t(step * rows)} {
        // The pitch CSI2CountType reports is not used by these tests.
        uint16_t pitch = 0;
        core.CSI2CountType(View(frame), type, pitch);
        core.imageWidth = width;
    }

    static DURVcsi2FrameView View(const std::vector<uint8_t>& frame) {
        return {frame.data(), static_cast<uint32_t>(frame.size())};
    }

    // 16-bit outputs start at an even address: the vector's storage is.
    bool Run(Routine routine, const std::vector<uint8_t>& frame) {
        // Calls the routine through the member pointer on this core, so it uses the line table
        // counted in the constructor and the settings the test changed since.
        return (core.*routine)(View(frame), image);
    }

    uint32_t Sample(size_t row, size_t i, unsigned bytes) const {
        const size_t at = row * image.lineStep + i * bytes;
        // 16-bit samples are read little-endian, low byte first.
        return bytes == 1 ? output[at] : uint32_t{output[at]} | uint32_t{output[at + 1]} << 8;
    }

    std::vector<std::string> reports;
    DURVcsi2Core core;
    std::vector<uint8_t> output;
    DURVcsi2ImageView image;
};

TEST(Csi2Unpack, ConversionExamples) {
    struct Case {
        const char* name;
        Routine routine;
        uint8_t type;
        int32_t shift;
        std::vector<uint8_t> group;
        int32_t pixels;
        unsigned bytes; // per output sample
        std::vector<uint32_t> expected;
    };
    const std::vector<uint8_t> raw10{0x11, 0x22, 0x33, 0x44, 0xC0};
    const std::vector<uint8_t> raw10Low{0x11, 0x22, 0x33, 0x44, 0x3F};
    const std::vector<uint8_t> raw10Mixed{0x11, 0x22, 0x33, 0x44, 0xE4};
    const std::vector<uint8_t> raw12{0xAB, 0xCD, 0xEF};
    const std::vector<uint8_t> raw20{0xAB, 0xCD, 0xEF, 0x01, 0x99};
    const std::vector<uint8_t> yuv10{0x11, 0x22, 0x33, 0x44, 0xE4};
    // RAW10: 0xE4 is binary 11 10 01 00, and bits 2i and 2i+1 go to sample i's bits 7 and 6, so
    // 0x22 with 01 becomes 0x2240. In 8 bits, s=8 keeps 0x11..0x44 and s=6 keeps the low 8 of the
    // 10-bit value, so 0x113 becomes 0x13.
    const Case cases[] = {
        {"RAW10 16",
         &DURVcsi2Core::RAW10_16bit,
         0x2B,
         0,
         raw10,
         4,
         2,
         {0x1100, 0x2200, 0x3300, 0x44C0}},
        {"RAW10 16 low 0x3F",
         &DURVcsi2Core::RAW10_16bit,
         0x2B,
         0,
         raw10Low,
         4,
         2,
         {0x11C0, 0x22C0, 0x33C0, 0x4400}},
        {"RAW10 16 low bits per sample",
         &DURVcsi2Core::RAW10_16bit,
         0x2B,
         0,
         raw10Mixed,
         4,
         2,
         {0x1100, 0x2240, 0x3380, 0x44C0}},
        {"RAW10 16 s=2",
         &DURVcsi2Core::RAW10_16bit,
         0x2B,
         2,
         raw10Mixed,
         4,
         2,
         {0x0440, 0x0890, 0x0CE0, 0x1130}},
        {"RAW10 8 s=8",
         &DURVcsi2Core::RAW10_8bit,
         0x2B,
         8,
         raw10Mixed,
         4,
         1,
         {0x11, 0x22, 0x33, 0x44}},
        {"RAW10 8 s=6",
         &DURVcsi2Core::RAW10_8bit,
         0x2B,
         6,
         raw10Mixed,
         4,
         1,
         {0x44, 0x89, 0xCE, 0x13}},
        {"RAW12 16", &DURVcsi2Core::RAW12_16bit, 0x2C, 0, raw12, 2, 2, {0xABF0, 0xCDE0}},
        {"RAW12 16 s=4", &DURVcsi2Core::RAW12_16bit, 0x2C, 4, raw12, 2, 2, {0xBF00, 0xDE00}},
        {"RAW12 8 s=8", &DURVcsi2Core::RAW12_8bit, 0x2C, 8, raw12, 2, 1, {0xAB, 0xCD}},
        {"RAW12 8 s=4", &DURVcsi2Core::RAW12_8bit, 0x2C, 4, raw12, 2, 1, {0xBF, 0xDE}},
        {"RAW16 16", &DURVcsi2Core::RAW16_16bit, 0x2E, 0, {0x12, 0x34}, 1, 2, {0x1234}},
        {"RAW16 16 s=4", &DURVcsi2Core::RAW16_16bit, 0x2E, 4, {0x12, 0x34}, 1, 2, {0x2340}},
        {"RAW16 8", &DURVcsi2Core::RAW16_8bit, 0x2E, 0, {0x12, 0x34}, 1, 1, {0x34}},
        {"RAW16 8 s=8", &DURVcsi2Core::RAW16_8bit, 0x2E, 8, {0x12, 0x34}, 1, 1, {0x12}},
        {"RAW20 8", &DURVcsi2Core::RAW20_8bit, 0x2F, 0, raw20, 2, 1, {0xAB, 0xEF}},
        {"RAW20 8 s=12", &DURVcsi2Core::RAW20_8bit, 0x2F, 12, raw20, 2, 1, {0xD0, 0x10}},
        {"RAW20 16", &DURVcsi2Core::RAW20_16bit, 0x2F, 0, raw20, 2, 2, {0xABCD, 0xEF01}},
        {"RAW20 16 s=4", &DURVcsi2Core::RAW20_16bit, 0x2F, 4, raw20, 2, 2, {0xBCD0, 0xF010}},
        {"RAW20 16 s=11", &DURVcsi2Core::RAW20_16bit, 0x2F, 11, raw20, 2, 2, {0, 0}},
        {"RAW24 16", &DURVcsi2Core::RAW24_16bit, 0x27, 0, {0x12, 0x34, 0x56}, 1, 2, {0x6345}},
        {"RAW24 16 s=8", &DURVcsi2Core::RAW24_16bit, 0x27, 8, {0x12, 0x34, 0x56}, 1, 2, {0x1263}},
        {"RAW24 8", &DURVcsi2Core::RAW24_8bit, 0x27, 0, {0x12, 0x34, 0x56}, 1, 1, {0x45}},
        {"YUV422 8",
         &DURVcsi2Core::YUV422_1E_8bit,
         0x1E,
         0,
         {0x80, 0x10, 0x90, 0x20},
         2,
         1,
         {0x10, 0x80, 0x90, 0x20, 0x80, 0x90}},
        {"YUV422 8 swapped",
         &DURVcsi2Core::YUV422_1E_8bit_Y_U_swapped,
         0x1E,
         0,
         {0x10, 0x80, 0x20, 0x90},
         2,
         1,
         {0x10, 0x80, 0x90, 0x20, 0x80, 0x90}},
        {"YUV422 10 16",
         &DURVcsi2Core::YUV422_1F_16bit,
         0x1F,
         0,
         yuv10,
         2,
         2,
         {0x1100, 0x2240, 0x44C0, 0x3380, 0x2240, 0x44C0}},
        {"YUV422 10 8",
         &DURVcsi2Core::YUV422_1F_8bit,
         0x1F,
         0,
         yuv10,
         2,
         1,
         {0x11, 0x22, 0x44, 0x33, 0x22, 0x44}},
        {"YUV422 10 8 s=4",
         &DURVcsi2Core::YUV422_1F_8bit,
         0x1F,
         4,
         yuv10,
         2,
         1,
         {0x1, 0x2, 0x4, 0x3, 0x2, 0x4}},
    };
    // YUV422 8-bit: input 80 10 90 20 becomes pixel 0 as 10 80 90 and pixel 1 as 20 80 90, both
    // pixels sharing U and V. In ten-bit YUV422, samples 0 and 2 open the two pixels and samples 1
    // and 3 are shared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two lines of two groups each, so that group and row stepping are both exercised.
        std::vector<uint8_t> payload = c.group;
        payload.insert(payload.end(), c.group.begin(), c.group.end());
        const uint16_t wordCount = static_cast<uint16_t>(payload.size());
        const std::vector<uint8_t> frame = Csi2FrameBuilder()
                                               .Packet(c.type, wordCount, payload)
                                               .Packet(c.type, wordCount, payload)
                                               .bytes;
        // For YUV422 8-bit, 2 groups of 6 samples of 1 byte give 12 bytes per row, exactly the
        // step, so an overrun would hit the next row or the spare byte.
        const uint32_t rowBytes = static_cast<uint32_t>(2 * c.expected.size() * c.bytes);
        Unpacker u(frame, c.type, 2 * c.pixels, rowBytes, 2);
        // Set after construction; the routine reads bitShift when it runs, not when the frame is
        // counted.
        u.core.bitShift = c.shift;
        ASSERT_EQ(u.core.lines.size(), 2u);
        ASSERT_TRUE(u.Run(c.routine, frame));
        for (size_t row = 0; row < 2; ++row) {
            for (size_t i = 0; i < 2 * c.expected.size(); ++i) {
                EXPECT_EQ(u.Sample(row, i, c.bytes), c.expected[i % c.expected.size()])
                    << "row " << row << " sample " << i;
            }
        }
        // The spare byte past the image must stay untouched.
        EXPECT_EQ(u.output.back(), kSentinel);
        EXPECT_TRUE(u.reports.empty());
    }
}

TEST(Csi2Unpack, CopiesWordCountBytesLimitedByTheLineStep) {
    const std::vector<uint8_t> payload{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<uint8_t> frame =
        Csi2FrameBuilder().Packet(0x24, 9, payload).Packet(0x24, 6, payload).bytes;
    for (uint32_t step : {12u, 6u}) {
        SCOPED_TRACE("line step " + std::to_string(step));
        Unpacker u(frame, 0x24, 3, step, 2);
        ASSERT_TRUE(u.Run(&DURVcsi2Core::RGB888_8bit, frame));
        for (size_t row = 0; row < 2; ++row) {
            // Row 0 carries 9 bytes and row 1 a word count of 6; with step 6 row 0 is cut to 6,
            // and with step 12 bytes 9 to 11 of row 0 keep the sentinel.
            const size_t copied = std::min<size_t>(row == 0 ? 9 : 6, step);
            for (size_t i = 0; i < step; ++i) {
                EXPECT_EQ(u.Sample(row, i, 1), i < copied ? payload[i] : kSentinel)
                    << "row " << row << " byte " << i;
            }
        }
    }
}

TEST(Csi2Unpack, LeavesRowPaddingUntouched) {
    struct Case {
        const char* name;
        Routine routine;
        uint8_t type;
        uint16_t wordCount;
        int32_t width;
        uint32_t rowBytes;
    };
    const Case cases[] = {
        {"RAW12 16-bit, odd line step", &DURVcsi2Core::RAW12_16bit, 0x2C, 9, 6, 12},
        {"YUV422 8-bit", &DURVcsi2Core::YUV422_1E_8bit, 0x1E, 8, 4, 12},
        {"RAW8 copy", &DURVcsi2Core::RAW8_8bit, 0x2A, 5, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload(c.wordCount, 0x00);
        Csi2FrameBuilder f;
        for (int line = 0; line < 3; ++line) {
            f.Packet(c.type, c.wordCount, payload);
        }
        const uint32_t step = 25; // 16-bit rows step by 24
        Unpacker u(f.bytes, c.type, c.width, step, 3);
        ASSERT_TRUE(u.Run(c.routine, f.bytes));
        // The 16-bit routine uses the odd step 25 as 24, the byte routines keep 25; so bytes 72 to
        // 75, or byte 75, lie past the three rows and must keep the sentinel.
        const size_t rowStep = c.routine == &DURVcsi2Core::RAW12_16bit ? 24 : 25;
        for (size_t i = 0; i < u.output.size(); ++i) {
            const size_t row = i / rowStep, column = i % rowStep;
            // rowBytes is what one row fills: 6 RAW12 pixels of 2 bytes, 4 YUV pixels of 3 bytes,
            // or 5 RAW8 bytes.
            const bool pixel = row < 3 && column < c.rowBytes;
            EXPECT_EQ(u.output[i], pixel ? 0x00 : kSentinel) << "byte " << i;
        }
    }
}

// Frames and outputs that do not fit the line table: refused with a report that names the
// problem, nothing written, nothing read outside the frame (ASan).
TEST(Csi2Unpack, RefusesFramesThatDoNotFitTheLineTable) {
    const std::vector<uint8_t> payload(30, 0x42);
    std::vector<uint8_t> detection;
    {
        Csi2FrameBuilder f;
        for (int line = 0; line < 4; ++line) {
            f.Packet(0x2C, 30, payload);
        }
        detection = f.bytes;
    }
    struct Case {
        const char* name;
        Routine routine;
        size_t frameBytes; // current frame: the detection frame cut to this size
        int64_t outputImageSize;
        uint32_t step;
        int32_t shift;
        const char* report;
    };
    // From the reports, the four-line frame is 224 bytes and its last line starts at 184; cutting
    // 40 drops that line, and cutting 3 or 10 ends inside its payload.
    const size_t full = detection.size();
    // Output too small: row 3 starts at 3*40 = 120, and its 20 pixels of 2 bytes end at 160, past
    // 159. Line step 39: a 16-bit output uses it as 38, below the 40-byte row.
    const Case cases[] = {
        {"frame shorter than the detection frame", &DURVcsi2Core::RAW12_16bit, full - 40, 4 * 40,
         40, 0,
         "RAW12_16bit: line 3 at offset 184 needs 30 payload bytes, the frame ends at 184: frame "
         "refused"},
        {"frame ends inside the last payload", &DURVcsi2Core::RAW12_8bit, full - 3, 4 * 40, 40, 0,
         "RAW12_8bit: line 3 at offset 184 needs 30 payload bytes, the frame ends at 221: frame "
         "refused"},
        {"copy past the end of the frame", &DURVcsi2Core::RAW8_8bit, full - 10, 4 * 40, 40, 0,
         "RAW8_8bit: line 3 at offset 184 needs 30 payload bytes, the frame ends at 214: frame "
         "refused"},
        {"output image too small", &DURVcsi2Core::RAW12_16bit, full, 3 * 40 + 39, 40, 0,
         "RAW12_16bit: row 3 ends at byte 160 of an output image of 159 bytes: frame refused"},
        {"row wider than the line step", &DURVcsi2Core::RAW12_16bit, full, 4 * 40, 39, 0,
         "RAW12_16bit: row of 40 bytes does not fit the output line step of 38 bytes: frame "
         "refused"},
        {"bit shift above 12", &DURVcsi2Core::RAW12_8bit, full, 4 * 40, 40, 13,
         "RAW12_8bit: bit shift 13 outside 0 to 12: frame refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the whole frame but runs on a cut copy, so the line table points past the end of
        // the frame the routine gets.
        Unpacker u(detection, 0x2C, 20, c.step, 4);
        ASSERT_EQ(u.core.lines.size(), 4u);
        const std::vector<uint8_t> frame(detection.begin(),
                                         detection.begin() + static_cast<long>(c.frameBytes));
        // Only the reported image size shrinks; the output vector keeps step*rows+1 bytes.
        u.image.size = c.outputImageSize;
        u.core.bitShift = c.shift;
        EXPECT_FALSE(u.Run(c.routine, frame));
        EXPECT_EQ(u.reports, std::vector<std::string>{c.report});
        // Every byte still holds the sentinel, so a refusal writes nothing.
        EXPECT_EQ(std::count(u.output.begin(), u.output.end(), kSentinel),
                  static_cast<long>(u.output.size()));
    }
}

// The frame's half of the routines' checks, without an output image: the same verdict and
// report as the routine of the type, for frames cut inside a line and whole ones.
TEST(Csi2Unpack, FrameHoldsLinesJudgesTheFrameAsTheRoutineDoes) {
    const std::vector<uint8_t> payload(30, 0x42);
    struct Case {
        const char* name;
        uint8_t type;
        bool limit;
        size_t cutBytes; // taken off the end of the four-line frame
        const char* report;
    };
    const Case cases[] = {
        {"RAW12 16-bit, whole", 0x2C, false, 0, nullptr},
        {"RAW12 16-bit, cut inside the last payload", 0x2C, false, 3,
         "RAW12_16bit: line 3 at offset 184 needs 30 payload bytes, the frame ends at 221: frame "
         "refused"},
        {"RAW12 8-bit, last line gone", 0x2C, true, 40,
         "RAW12_8bit: line 3 at offset 184 needs 30 payload bytes, the frame ends at 184: frame "
         "refused"},
        {"RAW8 copy, cut", 0x2A, false, 10,
         "RAW8_8bit: line 3 at offset 184 needs 30 payload bytes, the frame ends at 214: frame "
         "refused"},
        {"no routine", 0x12, false, 0, "Data type 18 has no unpack routine: frame refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Csi2FrameBuilder f;
        for (int line = 0; line < 4; ++line) {
            f.Packet(c.type, 30, payload);
        }
        // 20 RAW12 pixels or 30 RAW8 bytes match the 30-byte payload, so only the cut decides the
        // verdict.
        Unpacker u(f.bytes, c.type, c.type == 0x2A ? 30 : 20, 40, 4);
        ASSERT_EQ(u.core.lines.size(), 4u);
        // limitDepthTo8 picks the 8-bit routine, whose name the report carries.
        u.core.limitDepthTo8 = c.limit;
        const std::vector<uint8_t> frame(f.bytes.begin(),
                                         f.bytes.end() - static_cast<long>(c.cutBytes));
        const DURVcsi2FrameView view = Unpacker::View(frame);
        // True only for whole frames, and each refusal gives exactly one report.
        EXPECT_EQ(u.core.FrameHoldsLines(c.type, view, 40), c.report == nullptr);
        EXPECT_EQ(u.reports, c.report == nullptr ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.report});
        // 0x12 has no routine, so only the other types are checked against Unpack's report.
        if (c.report != nullptr && c.type != 0x12) {
            u.reports.clear();
            EXPECT_FALSE(u.core.Unpack(c.type, view, u.image));
            EXPECT_EQ(u.reports, std::vector<std::string>{c.report});
        }
    }
}

TEST(Csi2Unpack, EmptyLineTableOrZeroWidthWritesNothing) {
    const std::vector<uint8_t> frame = Csi2FrameBuilder().Packet(0x2C, 3, {1, 2, 3}).bytes;
    // Width 0 first, then width 2 with an empty line table; both runs succeed without touching the
    // output.
    Unpacker u(frame, 0x2C, 0, 8, 1);
    EXPECT_TRUE(u.Run(&DURVcsi2Core::RAW12_16bit, frame));
    u.core.imageWidth = 2;
    u.core.lines.clear();
    EXPECT_TRUE(u.Run(&DURVcsi2Core::RAW12_16bit, frame));
    EXPECT_EQ(std::count(u.output.begin(), u.output.end(), kSentinel),
              static_cast<long>(u.output.size()));
}

// The vector kernels and the scalar ones give the same rows for every routine, bit shift and
// row length (whole vector steps, steps plus a scalar tail, too short for a vector step).
TEST(Csi2Unpack, VectorAndScalarKernelsAgree) {
    for (const DURVcsi2DataType& listed : DURVcsi2DataTypes::kAll) {
        const uint8_t type = listed.code;
        // Four widths meant to cover the three row-length cases named above.
        for (uint32_t width : {4u, 96u, 100u, 1924u}) {
            DURVcsi2Synth::Options o;
            o.dataType = type;
            o.width = width;
            o.height = 3;
            const std::vector<uint8_t> frame = DURVcsi2Synth::Frame(o, 1);
            for (bool limit : {false, true}) {
                const Routine routine = DURVcsi2Core::DispatchRoutine(type, limit);
                for (int32_t shift = 0; shift <= 12; ++shift) {
                    SCOPED_TRACE("type " + std::to_string(type) + " width " +
                                 std::to_string(width) + (limit ? " limited" : "") + " shift " +
                                 std::to_string(shift));
                    // 6 bytes per pixel covers the widest row in these tests, ten-bit YUV422 in 16
                    // bits, and 2 spare bytes at the end of each row would show an overrun.
                    const uint32_t step = width * 6 + 2;
                    // The stream carries 0x1E for 0xFE, so counting uses 0x1E while the routine is
                    // the one dispatched for 0xFE.
                    Unpacker vector(frame, type == 0xFE ? 0x1E : type, static_cast<int32_t>(width),
                                    step, 3);
                    Unpacker scalar(frame, type == 0xFE ? 0x1E : type, static_cast<int32_t>(width),
                                    step, 3);
                    vector.core.bitShift = scalar.core.bitShift = shift;
                    ASSERT_TRUE(vector.Run(routine, frame));
                    // Global switch, restored before the assert so that a failed run cannot leave
                    // later runs on the scalar kernels.
                    DURVcsi2Rows::UseVectorKernels(false);
                    const bool scalarDone = scalar.Run(routine, frame);
                    DURVcsi2Rows::UseVectorKernels(true);
                    ASSERT_TRUE(scalarDone);
                    // Whole buffers are compared, row padding and the spare byte included.
                    ASSERT_EQ(vector.output, scalar.output);
                }
            }
        }
    }
}

TEST(Csi2Dispatch, RoutinePerDecoderDataType) {
    struct Case {
        uint8_t type;
        Routine full;
        Routine limited;
    };
    const Case cases[] = {
        {0x1E, &DURVcsi2Core::YUV422_1E_8bit, &DURVcsi2Core::YUV422_1E_8bit},
        {0xFE, &DURVcsi2Core::YUV422_1E_8bit_Y_U_swapped,
         &DURVcsi2Core::YUV422_1E_8bit_Y_U_swapped},
        {0x1F, &DURVcsi2Core::YUV422_1F_16bit, &DURVcsi2Core::YUV422_1F_8bit},
        {0x24, &DURVcsi2Core::RGB888_8bit, &DURVcsi2Core::RGB888_8bit},
        {0x2A, &DURVcsi2Core::RAW8_8bit, &DURVcsi2Core::RAW8_8bit},
        {0x2B, &DURVcsi2Core::RAW10_16bit, &DURVcsi2Core::RAW10_8bit},
        {0x2C, &DURVcsi2Core::RAW12_16bit, &DURVcsi2Core::RAW12_8bit},
        {0x2E, &DURVcsi2Core::RAW16_16bit, &DURVcsi2Core::RAW16_8bit},
        {0x2F, &DURVcsi2Core::RAW20_16bit, &DURVcsi2Core::RAW20_8bit},
        {0x27, &DURVcsi2Core::RAW24_16bit, &DURVcsi2Core::RAW24_8bit},
        {0x00, nullptr, nullptr},
        {0x12, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type));
        // Types whose samples fit 8 bits use one routine for both settings; deeper types switch to
        // an 8-bit routine when limited.
        EXPECT_TRUE(DURVcsi2Core::DispatchRoutine(c.type, false) == c.full);
        EXPECT_TRUE(DURVcsi2Core::DispatchRoutine(c.type, true) == c.limited);
    }

    std::vector<std::string> reports;
    DURVcsi2Core core([&](int, int, const char* text) { reports.push_back(text); });
    uint8_t out = 0;
    // The type alone causes the refusal, and the report prints 0x12 in decimal as 18.
    EXPECT_FALSE(core.Unpack(0x12, {&out, 1}, {&out, 1, 1}));
    EXPECT_EQ(reports,
              std::vector<std::string>{"Data type 18 has no unpack routine: frame refused"});
}

} // namespace
