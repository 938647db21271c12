// The IplImage image header record (OpenCV layout) that image elements carry before their pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Region of interest of an IplImage; where an element carries one, it follows the header.
struct IplROI {
    int32_t coi;
    int32_t xOffset;
    int32_t yOffset;
    int32_t width;
    int32_t height;
};

// The image header exchanged with the engine and other components: the public OpenCV IplImage
// record on 64-bit Linux (144 bytes, little-endian). Its layout is fixed; see the asserts below.
struct IplImage {
    int32_t nSize;        // size of this header, 144
    int32_t ID;           // version
    int32_t nChannels;    // channels per pixel, 1 to 4
    int32_t alphaChannel; // index of the alpha channel, 0 for none
    int32_t depth;        // bits per channel; bit 31 marks a signed depth
    char colorModel[4];   // colour model, up to four characters
    char channelSeq[4];   // channel sequence, up to four characters
    int32_t dataOrder;    // 0 interleaved channels, otherwise separate planes
    int32_t origin;       // 0 top-left
    int32_t align;        // row alignment in bytes
    int32_t width;        // pixels per row
    int32_t height;       // rows
    IplROI* roi;          // region of interest or null
    IplImage* maskROI;
    void* imageId;
    void* tileInfo;
    int32_t imageSize; // bytes of pixel data; negative when the geometry does not fit
    char* imageData;   // first pixel
    int32_t widthStep; // bytes per row
    int32_t BorderMode[4];
    int32_t BorderConst[4];
    char* imageDataOrigin; // start of the allocated pixel area
};

static_assert(sizeof(IplROI) == 20, "IplROI is five int32 values");
static_assert(sizeof(IplImage) == 144, "IplImage header is 144 bytes");
static_assert(offsetof(IplImage, nSize) == 0);
static_assert(offsetof(IplImage, ID) == 4);
static_assert(offsetof(IplImage, nChannels) == 8);
static_assert(offsetof(IplImage, alphaChannel) == 12);
static_assert(offsetof(IplImage, depth) == 16);
static_assert(offsetof(IplImage, colorModel) == 20);
static_assert(offsetof(IplImage, channelSeq) == 24);
static_assert(offsetof(IplImage, dataOrder) == 28);
static_assert(offsetof(IplImage, origin) == 32);
static_assert(offsetof(IplImage, align) == 36);
static_assert(offsetof(IplImage, width) == 40);
static_assert(offsetof(IplImage, height) == 44);
static_assert(offsetof(IplImage, roi) == 48);
static_assert(offsetof(IplImage, maskROI) == 56);
static_assert(offsetof(IplImage, imageId) == 64);
static_assert(offsetof(IplImage, tileInfo) == 72);
static_assert(offsetof(IplImage, imageSize) == 80);
static_assert(offsetof(IplImage, imageData) == 88);
static_assert(offsetof(IplImage, widthStep) == 96);
static_assert(offsetof(IplImage, BorderMode) == 100);
static_assert(offsetof(IplImage, BorderConst) == 116);
static_assert(offsetof(IplImage, imageDataOrigin) == 136);
