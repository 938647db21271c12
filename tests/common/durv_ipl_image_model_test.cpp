// Tests of the IplImage header model and shape check.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "durv_ipl_image_model.h"

namespace {

// The four-byte codes need not end in a zero, so at most four bytes are read.
std::string Code(const char field[4]) {
    return std::string(field, strnlen(field, 4));
}

TEST(IplImageModel, ShapesPerColourCode) {
    struct Case {
        const char* code;
        int width, height;
        unsigned dataOrder, depth, align;
        const char* colorModel;
        const char* channelSeq;
        int channels, alpha, widthStep, imageSize;
    };
    // Worked case: "bgr" 20 pixels wide with 3 channels of 8 bits is 60 bytes a row, which rounds
    // up to 64 at 8-byte alignment, times 10 rows gives 640. Lowercase codes come out in upper
    // case, and "YUVXTRA" keeps only four letters. Only RGBA and BGRA get 4 channels with alpha 3;
    // ARGB gets 3 channels and alpha 0.
    const Case cases[] = {
        {"bgr", 20, 10, 0, 8, 8, "RGB", "BGR", 3, 0, 64, 640},
        {"GRAY", 10, 3, 0, 16, 8, "GRAY", "GRAY", 1, 0, 24, 72},
        {"G", 10, 3, 0, 8, 8, "G", "GRAY", 1, 0, 16, 48},
        {"YUV", 4, 2, 0, 16, 8, "YUV", "YUV", 3, 0, 24, 48},
        {"ARGB", 4, 2, 0, 8, 4, "ARGB", "ARGB", 3, 0, 12, 24},
        {"RGBA", 4, 2, 0, 8, 4, "RGBA", "RGBA", 4, 3, 16, 32},
        {"bgra", 4, 2, 0, 8, 4, "RGBA", "BGRA", 4, 3, 16, 32},
        {"", 4, 2, 0, 8, 4, "", "", 3, 0, 12, 24},
        {"YUVXTRA", 4, 2, 0, 8, 4, "YUVX", "YUVX", 3, 0, 12, 24},
        {"BGR", 7, 5, 1, 8, 4, "RGB", "BGR", 3, 0, 8, 120},
        {"GRAY", 3, 1, 0, 0x80000010u, 8, "GRAY", "GRAY", 1, 0, 8, 8},
    };
    // The planar "BGR" case with data order 1 rounds a 7-byte row to 8 at 4-byte alignment and
    // holds 3 planes of 5 rows, giving 120 bytes. Depth 0x80000010 counts as 16 bits: 3 pixels
    // take 6 bytes, which align to 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " width " + std::to_string(c.width));
        const IplImage image =
            DURV::IplImageModel(c.width, c.height, c.code, c.dataOrder, c.depth, c.align);
        EXPECT_EQ(image.nSize, 144);
        EXPECT_EQ(Code(image.colorModel), c.colorModel);
        EXPECT_EQ(Code(image.channelSeq), c.channelSeq);
        EXPECT_EQ(image.nChannels, c.channels);
        EXPECT_EQ(image.alphaChannel, c.alpha);
        EXPECT_EQ(image.widthStep, c.widthStep);
        EXPECT_EQ(image.imageSize, c.imageSize);
        EXPECT_EQ(image.depth, static_cast<int32_t>(c.depth));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.imageData, nullptr);
        EXPECT_EQ(image.roi, nullptr);
        EXPECT_EQ(image.BorderMode[3], 1);
    }
}

TEST(IplImageModel, PackedCodeMatchesText) {
    // The letters are packed lowest byte first, in lower case. The whole header, padding included,
    // must match the one built from "BGR".
    const unsigned bgr = 'b' | 'g' << 8 | 'r' << 16;
    const IplImage packed = DURV::IplImageModel(20, 10, bgr, 0, 8, 8);
    const IplImage text = DURV::IplImageModel(20, 10, "BGR", 0, 8, 8);
    EXPECT_EQ(std::memcmp(&packed, &text, sizeof packed), 0);
}

// Sizes that do not fit the header's 32-bit fields, and alignments that cannot be divided by,
// give a negative imageSize instead of a wrapped one.
TEST(IplImageModel, RefusesGeometryThatDoesNotFit) {
    struct Case {
        const char* name;
        int width, height;
        unsigned align;
    };
    // In the first case, 1<<30 pixels × 3 channels × 2 bytes is 6×2^30 bytes a row. In the second,
    // 65536 rows of 393216 bytes pass 2^31 in total. 0x80000000 is negative as a signed 32-bit
    // alignment.
    const Case cases[] = {
        {"row too wide", 1 << 30, 1, 8},
        {"image too large", 65536, 65536, 8},
        {"alignment 0", 16, 16, 0},
        {"alignment negative", 16, 16, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IplImage image = DURV::IplImageModel(c.width, c.height, "BGR", 0, 16, c.align);
        EXPECT_LT(image.imageSize, 0);
    }
}

TEST(IplImageCheck, ComparesColourAndShapeOnly) {
    // Only width, height, colour model and channel sequence are compared, so depth, alignment and
    // data order may differ. "RGB" against "BGR" differs in channel sequence alone.
    IplImage a = DURV::IplImageModel(20, 10, "YUV", 0, 8, 8);
    struct Case {
        const char* name;
        IplImage b;
        bool same;
    };
    const Case cases[] = {
        {"other depth, alignment and data order", DURV::IplImageModel(20, 10, "YUV", 1, 16, 4),
         true},
        {"other width", DURV::IplImageModel(21, 10, "YUV", 0, 8, 8), false},
        {"other height", DURV::IplImageModel(20, 11, "YUV", 0, 8, 8), false},
        {"other colour model", DURV::IplImageModel(20, 10, "BGR", 0, 8, 8), false},
        {"other channel sequence", DURV::IplImageModel(20, 10, "RGB", 0, 8, 8), false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DURV::IplImageCheck(a, c.b), c.same);
    }
}

} // namespace
