// Builds and compares IplImage headers from a few image parameters.
#include "durv_ipl_image_model.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace DURV {
namespace {

// Header fields hold sizes in int32_t, so every 64-bit size computed below is checked against this
// range before being stored.
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(IplImage));
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

bool FitsInt32(int64_t value) {
    return value >= kInt32Min && value <= kInt32Max;
}

// Upper-cases ASCII letters and zeroes everything after the first zero byte.
void NormaliseCode(const char* code, char out[4]) {
    // A null code counts as empty and gives four zero bytes. After the first zero byte no further
    // byte is read, so a code shorter than four characters needs only its terminator: "bgr" gives
    // 'B','G','R',0.
    bool ended = code == nullptr;
    for (int i = 0; i < 4; ++i) {
        char c = ended ? '\0' : code[i];
        if (c == '\0') {
            ended = true;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        out[i] = c;
    }
}

// Pads text with zeros to four bytes before comparing, so "G" matches only 'G',0,0,0 and never
// "GRAY". text must have at most four characters, as every call here has.
bool CodeIs(const char code[4], const char* text) {
    char padded[4] = {};
    std::memcpy(padded, text, std::strlen(text));
    return std::memcmp(code, padded, 4) == 0;
}

// Stores text zero-padded to four bytes; text must have at most four characters.
void SetCode(char field[4], const char* text) {
    std::memset(field, 0, 4);
    std::memcpy(field, text, std::strlen(text));
}

void SetRowGeometry(IplImage& image) {
    // An align of 0, or an unsigned align above INT32_MAX that became negative in the header,
    // gives no row size to round to.
    if (image.align <= 0) {
        image.widthStep = 0;
        image.imageSize = -1;
        return;
    }
    const int64_t align = image.align;
    // Bit 31 only marks a signed depth, so it is masked off: a signed 16-bit depth counts 16 bits.
    const int64_t bitsPerChannel = image.depth & 0x7FFFFFFF;
    const int64_t channelsPerRow = image.dataOrder == 0 ? image.nChannels : 1;
    // Bits per row are rounded up to whole bytes in 64 bits. For 640 pixels of 3 interleaved 8-bit
    // channels this gives 1920 bytes, align 4 keeps widthStep at 1920, and 480 rows give imageSize
    // 921600. For 3 pixels of one 8-bit channel, 3 bytes round up to a widthStep of 4.
    const int64_t bytes = (int64_t{image.width} * channelsPerRow * bitsPerChannel + 7) / 8;
    const int64_t widthStep = align * ((bytes + align - 1) / align);
    // Planar data puts one channel in each row and repeats the rows once per channel plane.
    const int64_t planes = image.dataOrder == 0 ? 1 : image.nChannels;
    const int64_t imageSize = int64_t{image.height} * widthStep * planes;
    // A row step too large for the header leaves no usable geometry. An image size too large keeps
    // the step but marks imageSize -1.
    if (!FitsInt32(widthStep)) {
        image.widthStep = 0;
        image.imageSize = -1;
        return;
    }
    image.widthStep = static_cast<int32_t>(widthStep);
    image.imageSize = FitsInt32(imageSize) ? static_cast<int32_t>(imageSize) : -1;
}

} // namespace

IplImage IplImageModel(int width, int height, const char* code, unsigned int dataOrder,
                       unsigned int depth, unsigned int align) {
    // Value-initialised, so every pointer and every field not set below is zero.
    IplImage image{};
    image.nSize = kHeaderSize;

    char n[4];
    NormaliseCode(code, n);
    std::memcpy(image.channelSeq, n, 4);
    std::memcpy(image.colorModel, n, 4);
    // These defaults apply to any code the branches below do not match: three channels and no
    // alpha. The colour model keeps the normalised code unless a branch replaces it.
    image.nChannels = 3;
    image.alphaChannel = 0;
    // For "BGR" and "BGRA", channelSeq keeps the given order while colorModel becomes "RGB" or
    // "RGBA". Any other four-character code ending in 'A', such as "RGBA", gets four channels with
    // alpha at index 3.
    if (CodeIs(n, "BGR")) {
        SetCode(image.colorModel, "RGB");
    } else if (CodeIs(n, "BGRA")) {
        SetCode(image.colorModel, "RGBA");
        image.nChannels = 4;
        image.alphaChannel = 3;
    } else if (CodeIs(n, "GRAY") || CodeIs(n, "G")) {
        SetCode(image.channelSeq, "GRAY");
        image.nChannels = 1;
    } else if (n[3] == 'A') {
        image.nChannels = 4;
        image.alphaChannel = 3;
    }

    // The header's fields are signed 32-bit; the unsigned arguments keep their bit patterns.
    image.depth = static_cast<int32_t>(depth);
    image.dataOrder = static_cast<int32_t>(dataOrder);
    image.align = static_cast<int32_t>(align);
    image.width = width;
    image.height = height;
    image.origin = 0;
    for (int i = 0; i < 4; ++i) {
        image.BorderMode[i] = 1;
        image.BorderConst[i] = 0;
    }
    SetRowGeometry(image);
    return image;
}

IplImage IplImageModel(int width, int height, unsigned int code, unsigned int dataOrder,
                       unsigned int depth, unsigned int align) {
    // The low byte comes first, and normalisation stops at a zero byte: bytes 'B','G','R',0 from
    // low to high give "BGR", and the top byte is then ignored.
    const char text[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                          static_cast<char>((code >> 16) & 0xFF),
                          static_cast<char>((code >> 24) & 0xFF), '\0'};
    return IplImageModel(width, height, text, dataOrder, depth, align);
}

// Each code field is compared as four bytes including its zero padding. Headers built by
// IplImageModel hold upper-case codes, so lower-case arguments still match.
bool IplImageCheck(IplImage& a, IplImage& b) {
    return std::memcmp(a.colorModel, b.colorModel, 4) == 0 &&
           std::memcmp(a.channelSeq, b.channelSeq, 4) == 0 && a.width == b.width &&
           a.height == b.height;
}

} // namespace DURV
