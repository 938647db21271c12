// Builds and compares IplImage headers from a few image parameters.
#pragma once

#include "durv_ipl_image.h"

namespace DURV {

// Header for an image of width x height with the colour code packed in code (first character in
// the low byte, up to four characters, compared case-insensitively), the given data order (0
// interleaved), depth in bits (bit 31 signed) and row alignment in bytes. No pixel data: every
// pointer is null. Row size and image size are computed in 64 bits; when they do not fit in the
// header's 32-bit fields, or when align is 0 or above INT32_MAX, imageSize is -1, which allocation
// refuses. Thread-safe.
IplImage IplImageModel(int width, int height, unsigned int code, unsigned int dataOrder,
                       unsigned int depth, unsigned int align);

// The same with the colour code as a zero-terminated text of which the first four characters count.
IplImage IplImageModel(int width, int height, const char* code, unsigned int dataOrder,
                       unsigned int depth, unsigned int align);

// True when both headers have the same colour model, channel sequence, width and height; depth,
// channels, data order and alignment are not compared.
bool IplImageCheck(IplImage& a, IplImage& b);

} // namespace DURV
