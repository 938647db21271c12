// Decoded images to files: IplImage pixels as binary PGM (gray) or PPM (colour), 8 or 16 bits.
#pragma once

#include <string>

#include "runner_options.h"

struct IplImage;

// What was written for one image.
struct ImageFileInfo {
    std::string path;   // the file, with its .pgm or .ppm extension
    std::string colour; // colour model, and channel sequence where it differs ("RGB/BGR")
    int width;
    int height;
    int depth; // bits per channel
    int channels;
};

// Writes image to pathWithoutExtension plus ".pgm" or ".ppm". Supported: interleaved data
// (data order 0), depth 8 or 16 unsigned, and
//   - 1 channel (any colour model, "GRAY" in practice): PGM;
//   - 3 channels "RGB" with channel sequence "BGR" or "RGB": PPM in R, G, B order;
//   - 3 channels "YUV" (Y, U, V per pixel): with YuvOutput::Rgb a PPM converted with full-range
//     BT.601 (U and V centred on half the range); with YuvOutput::Planes a PGM three heights tall
//     holding the Y, then the U, then the V plane, samples unchanged.
// 16-bit samples are written most significant byte first, maxval 65535. Rows are read
// widthStep bytes apart. False, with *error giving the values, for a header it cannot write
// (no pixels, bad geometry or widthStep, another depth, channel count or colour model) or when
// the file cannot be written; no partial file is left behind.
bool WriteImageFile(IplImage const& image, std::string const& pathWithoutExtension, YuvOutput yuv,
                    ImageFileInfo* info, std::string* error);

// One line describing a written image: "frame INDEX: WxH depth D channels C COLOUR -> PATH".
std::string ImageSummary(unsigned frameIndex, ImageFileInfo const& info);
