// The CPU Halide pipelines against the hand-written routines, and their refusals and bounds query.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <HalideRuntime.h>

#include "csi2_decoder_core.h"
#include "csi2decoder_raw12_cpu.h"
#include "csi2decoder_yuv422_8_cpu.h"
#include "halide_feature_denial.h"
#include "host_kernel.h"

namespace {

using Pipeline = int (*)(halide_buffer_t*, halide_buffer_t*);

// One pipeline with the hand-written routine it must match.
struct Format {
    const char* name;
    Pipeline pipeline;
    DURVcsi2Core::Routine routine;
    int inGroup;  // packed bytes per pixel pair
    int outGroup; // output bytes per pixel pair
};

const Format kYuv422 = {"YUV422 8-bit", csi2decoder_yuv422_8_cpu, &DURVcsi2Core::YUV422_1E_8bit, 4,
                        6};
const Format kRaw12 = {"RAW12", csi2decoder_raw12_cpu, &DURVcsi2Core::RAW12_16bit, 3, 4};

constexpr uint8_t kUntouched = 0xA5;
// Offset of the first line's payload in a frame: frame header, then the packet header.
constexpr size_t kPayload = csi2FirstPacketOffset + sizeof(CSI2HEADER_t);

// ctest runs this program again with DURV_HALIDE_DENY set, so the fallback targets are checked
// on a processor that has the features.
const bool featureLimitInstalled = DenyHalideFeatureFromEnvironment();

halide_buffer_t View(uint8_t* host, halide_dimension_t* dims) {
    halide_buffer_t buffer{};
    buffer.host = host;
    buffer.type = halide_type_t(halide_type_uint, 8);
    buffer.dimensions = 3;
    buffer.dim = dims;
    return buffer;
}

// A frame of random payload lines `pitch` bytes apart, and an output image of `step`-byte rows
// filled with kUntouched.
struct Frame {
    Frame(const Format& f, int w, int h, int linePitch, int lineStep)
        : format(f), width(w), height(h), pitch(linePitch), step(lineStep),
          input(kPayload + size_t(h - 1) * linePitch + size_t(w / 2) * f.inGroup),
          output(size_t(h) * lineStep, kUntouched) {
        std::mt19937 random(width * 7919u + height);
        for (auto& byte : input) {
            byte = static_cast<uint8_t>(random());
        }
    }

    // The hand-written routine's image of the frame.
    std::vector<uint8_t> HandWritten() const {
        DURVcsi2Core core;
        for (int r = 0; r < height; ++r) {
            core.lines.push_back({csi2FirstPacketOffset + uint32_t(r) * pitch, {}});
        }
        core.imageWidth = width;
        core.imageHeight = height;
        std::vector<uint8_t> image(size_t(height) * step, kUntouched);
        EXPECT_TRUE((core.*format.routine)({input.data(), uint32_t(input.size())},
                                           {image.data(), uint32_t(step), int64_t(image.size())}));
        return image;
    }

    // Runs the pipeline on views laid out as the decoder lays them out, after `adjust` when
    // given.
    int Run(void (*adjust)(halide_buffer_t& in, halide_buffer_t& out) = nullptr) {
        halide_dimension_t inDims[3] = {
            {0, format.inGroup, 1}, {0, width / 2, format.inGroup}, {0, height, pitch}};
        halide_dimension_t outDims[3] = {
            {0, format.outGroup, 1}, {0, width / 2, format.outGroup}, {0, height, step}};
        halide_buffer_t in = View(input.data() + kPayload, inDims);
        halide_buffer_t out = View(output.data(), outDims);
        if (adjust != nullptr) {
            adjust(in, out);
        }
        return format.pipeline(in.host != nullptr ? &in : nullptr, &out);
    }

    const Format& format;
    int width, height, pitch, step;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
};

TEST(CpuPipelines, MatchTheHandWrittenRoutines) {
    struct Case {
        const Format& format;
        int width, height;
        int pitchExtra; // line distance beyond the payload
        int stepExtra;  // output row padding
    };
    const Case cases[] = {
        {kRaw12, 1920, 1080, 10, 16},
        {kYuv422, 1920, 1080, 10, 16},
        {kRaw12, 3840, 2160, 10, 64},
        {kYuv422, 3840, 2160, 10, 64},
        // 683 pixel pairs: not a whole number of vectors, rows of 2732 and 4098 bytes padded
        // to a multiple of 8.
        {kRaw12, 1366, 100, 6, 4},
        {kYuv422, 1366, 100, 6, 6},
        // Around the line length where the pipelines switch to wide steps, and the shortest.
        {kRaw12, 382, 3, 2, 4},
        {kYuv422, 384, 3, 0, 8},
        {kRaw12, 64, 1, 0, 0},
        {kYuv422, 66, 33, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format.name) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const int row = c.width / 2 * c.format.outGroup;
        Frame frame(c.format, c.width, c.height, c.width / 2 * c.format.inGroup + c.pitchExtra,
                    row + c.stepExtra);
        ASSERT_EQ(frame.Run(), 0);
        const std::vector<uint8_t> expected = frame.HandWritten();
        ASSERT_EQ(frame.output.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            if (frame.output[i] != expected[i]) {
                FAIL() << "first difference in row " << i / frame.step << " at byte "
                       << i % frame.step << ": " << int(frame.output[i]) << " instead of "
                       << int(expected[i]);
            }
        }
        for (int r = 0; r < c.height; ++r) {
            for (int b = row; b < frame.step; ++b) {
                ASSERT_EQ(frame.output[size_t(r) * frame.step + b], kUntouched) << "row " << r;
            }
        }
    }
    if (featureLimitInstalled) {
        EXPECT_GT(DeniedHalideTargetCalls().load(), 0)
            << "the dispatch never offered the denied target";
    }
}

TEST(CpuPipelines, DecodeGroupsWorkedOutByHand) {
    struct Case {
        const Format& format;
        std::vector<uint8_t> group;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        // U=0x80 Y0=0x10 V=0x90 Y1=0x20: two pixels Y U V.
        {kYuv422, {0x80, 0x10, 0x90, 0x20}, {0x10, 0x80, 0x90, 0x20, 0x80, 0x90}},
        // Samples 0xABF0 and 0xCDE0, little-endian.
        {kRaw12, {0xAB, 0xCD, 0xEF}, {0xF0, 0xAB, 0xE0, 0xCD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.name);
        Frame frame(c.format, 64, 2, 32 * c.format.inGroup, 32 * c.format.outGroup);
        for (size_t i = kPayload; i < frame.input.size(); ++i) {
            frame.input[i] = c.group[(i - kPayload) % c.group.size()];
        }
        ASSERT_EQ(frame.Run(), 0);
        for (size_t i = 0; i < frame.output.size(); ++i) {
            ASSERT_EQ(frame.output[i], c.pixels[i % c.pixels.size()]) << "byte " << i;
        }
    }
}

// Pixel pairs need not be packed: pairs spread apart in the input and in the output decode to
// the same groups as the packed layout, and the gaps stay untouched.
TEST(CpuPipelines, AcceptPixelPairsThatAreNotPacked) {
    constexpr int kWidth = 64, kHeight = 3, kInGap = 1, kOutGap = 2;
    for (const Format* format : {&kYuv422, &kRaw12}) {
        SCOPED_TRACE(format->name);
        const int pairs = kWidth / 2;
        const int inStride = format->inGroup + kInGap, outStride = format->outGroup + kOutGap;
        Frame packed(*format, kWidth, kHeight, pairs * format->inGroup, pairs * format->outGroup);
        const std::vector<uint8_t> expected = packed.HandWritten();
        std::vector<uint8_t> input(size_t(kHeight) * pairs * inStride, kUntouched);
        std::vector<uint8_t> output(size_t(kHeight) * pairs * outStride, kUntouched);
        for (int p = 0; p < kHeight * pairs; ++p) {
            std::memcpy(&input[size_t(p) * inStride],
                        &packed.input[kPayload + size_t(p) * format->inGroup], format->inGroup);
        }
        halide_dimension_t inDims[3] = {
            {0, format->inGroup, 1}, {0, pairs, inStride}, {0, kHeight, pairs * inStride}};
        halide_dimension_t outDims[3] = {
            {0, format->outGroup, 1}, {0, pairs, outStride}, {0, kHeight, pairs * outStride}};
        halide_buffer_t in = View(input.data(), inDims);
        halide_buffer_t out = View(output.data(), outDims);
        ASSERT_EQ(format->pipeline(&in, &out), 0);
        for (int p = 0; p < kHeight * pairs; ++p) {
            const uint8_t* group = &output[size_t(p) * outStride];
            ASSERT_EQ(0,
                      std::memcmp(group, &expected[size_t(p) * format->outGroup], format->outGroup))
                << "pixel pair " << p;
            for (int g = format->outGroup; g < outStride; ++g) {
                ASSERT_EQ(group[g], kUntouched) << "pixel pair " << p;
            }
        }
    }
}

TEST(CpuPipelines, RefuseWithAReportAndAnErrorCode) {
    struct Case {
        const char* what;
        int width;
        void (*adjust)(halide_buffer_t& in, halide_buffer_t& out);
        const char* report; // part of the expected report; null when accepted
    };
    const Case cases[] = {
        {"64 pixels wide", 64, nullptr, nullptr},
        {"62 pixels wide: less than one vector", 62, nullptr, "in dimension 1"},
        {"no input buffer", 64, [](halide_buffer_t& in, halide_buffer_t&) { in.host = nullptr; },
         "Buffer argument input is nullptr"},
        {"output group one byte too wide", 64,
         [](halide_buffer_t&, halide_buffer_t& out) { ++out.dim[0].extent; },
         "Bounds given for output in v0"},
        {"output not dense in a row", 64,
         [](halide_buffer_t&, halide_buffer_t& out) { out.dim[0].stride = 2; }, "output.stride.0"},
    };
    // Before an engine binds the package the message goes to stderr; the caller still gets
    // the error code.
    Frame unbound(kRaw12, 62, 4, 100, 128);
    EXPECT_LT(unbound.Run(), 0);

    HostKernel host;
    host.SetEcho(false);
    host.Install();
    for (const Format* format : {&kYuv422, &kRaw12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format->name) + ": " + c.what);
            host.ClearReports();
            Frame frame(*format, c.width, 4, c.width / 2 * format->inGroup + 8,
                        (c.width / 2 + 1) * format->outGroup);
            const int result = frame.Run(c.adjust);
            const auto reports = host.Reports();
            if (c.report == nullptr) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(reports.empty());
                continue;
            }
            EXPECT_LT(result, 0);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(reports[0].text.find(c.report), std::string::npos) << reports[0].text;
            EXPECT_EQ(reports[0].severity, 2);
            EXPECT_EQ(frame.output, std::vector<uint8_t>(frame.output.size(), kUntouched));
        }
    }
}

TEST(CpuPipelines, BoundsQueryFillsInTheShapes) {
    struct Case {
        int pairs;     // output pixel pairs asked for
        int firstPair; // first pair the pipeline computes
        int pairsDone; // pairs it computes
    };
    // Fewer pairs than a vector: the vector reaches before the first pair.
    const Case cases[] = {{40, 0, 40}, {31, -1, 32}};
    for (const Format* format : {&kYuv422, &kRaw12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format->name) + ", " + std::to_string(c.pairs) + " pairs");
            halide_dimension_t inDims[3] = {};
            halide_dimension_t outDims[3] = {{0, format->outGroup, 1}, {0, c.pairs, 0}, {0, 5, 0}};
            halide_buffer_t in = View(nullptr, inDims);
            halide_buffer_t out = View(nullptr, outDims);
            ASSERT_EQ(format->pipeline(&in, &out), 0);
            const halide_dimension_t expectedIn[3] = {{0, format->inGroup, 1},
                                                      {c.firstPair, c.pairsDone, format->inGroup},
                                                      {0, 5, c.pairsDone * format->inGroup}};
            const halide_dimension_t expectedOut[3] = {{0, format->outGroup, 1},
                                                       {c.firstPair, c.pairsDone, format->outGroup},
                                                       {0, 5, c.pairsDone * format->outGroup}};
            for (int d = 0; d < 3; ++d) {
                SCOPED_TRACE("dimension " + std::to_string(d));
                EXPECT_EQ(in.dim[d], expectedIn[d]);
                EXPECT_EQ(out.dim[d], expectedOut[d]);
            }
            EXPECT_EQ(in.host, nullptr);
            EXPECT_EQ(out.host, nullptr);
        }
    }
}

} // namespace
