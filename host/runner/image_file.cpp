// Decoded images to files: IplImage pixels as binary PGM (gray) or PPM (colour), 8 or 16 bits.
#include "image_file.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "durv_ipl_image.h"

namespace {

// A four-character header text, which need not end in a zero byte.
std::string HeaderText(char const (&text)[4]) {
    // strnlen stops at the four bytes, so a field filled to the end without a zero byte is not
    // read past.
    return std::string(text, strnlen(text, sizeof text));
}

// index counts samples, not bytes: a 16-bit sample starts at byte 2 * index and is copied in
// native byte order, which needs no alignment.
uint32_t SampleAt(uint8_t const* row, size_t index, bool wide) {
    if (!wide)
        return row[index];
    uint16_t value;
    std::memcpy(&value, row + 2 * index, sizeof value);
    return value;
}

// A 16-bit sample is pushed high byte first, the order binary PGM/PPM require when maxval exceeds
// 255.
void PutSample(std::vector<uint8_t>& out, uint32_t value, bool wide) {
    if (wide)
        out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Full-range BT.601: R = Y + 1.402 V', G = Y - 0.344136 U' - 0.714136 V', B = Y + 1.772 U',
// with U' and V' the chroma less half the range; rounded and clamped to the range.
void YuvToRgb(uint32_t y, uint32_t u, uint32_t v, uint32_t maxValue, uint32_t rgb[3]) {
    // half is 128 at 8 bits and 32768 at 16 bits. For example, y 100, u 128, v 228 at 8 bits give
    // cr 100, so R is 240.2 rounded to 240, G is 28.59 rounded to 29, and B is 100.
    double const half = (maxValue + 1) / 2.0;
    double const cb = u - half, cr = v - half;
    double const values[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
    for (int c = 0; c < 3; ++c) {
        double const rounded = std::floor(values[c] + 0.5);
        // Strong chroma can push a value below 0 or above maxValue, so each value is clamped after
        // rounding.
        rgb[c] = rounded < 0 ? 0 : rounded > maxValue ? maxValue : static_cast<uint32_t>(rounded);
    }
}

// Bgr and Rgb are both written as R, G, B. YuvRgb converts each pixel, while YuvPlanes copies Y, U
// and V into three stacked gray planes.
enum class Layout { Gray, Bgr, Rgb, YuvRgb, YuvPlanes };

bool Check(IplImage const& image, YuvOutput yuv, Layout* layout, std::string* error) {
    std::string const model = HeaderText(image.colorModel);
    std::string const sequence = HeaderText(image.channelSeq);
    std::string const shape = std::to_string(image.width) + "x" + std::to_string(image.height) +
                              " depth " + std::to_string(image.depth) + " channels " +
                              std::to_string(image.nChannels) + " " + model + "/" + sequence;
    if (image.depth != 8 && image.depth != 16) {
        *error = "image " + shape + ": only unsigned depths 8 and 16 can be written";
        return false;
    }
    if (image.dataOrder != 0) {
        *error = "image " + shape + ": data order " + std::to_string(image.dataOrder) +
                 " (separate planes) cannot be written";
        return false;
    }
    // Any single-channel image is written as gray, whatever its colour model says.
    if (image.nChannels == 1) {
        *layout = Layout::Gray;
    } else if (image.nChannels == 3 && model == "RGB" && (sequence == "BGR" || sequence == "RGB")) {
        *layout = sequence == "BGR" ? Layout::Bgr : Layout::Rgb;
    } else if (image.nChannels == 3 && model == "YUV") {
        *layout = yuv == YuvOutput::Rgb ? Layout::YuvRgb : Layout::YuvPlanes;
    } else {
        *error = "image " + shape + ": no file format for this channel count and colour model";
        return false;
    }
    // The row size is computed in 64 bits so a large width times channels times bytes cannot
    // overflow: width 640, 3 channels and depth 16 give 3840.
    int64_t const rowBytes = int64_t{image.width} * image.nChannels * (image.depth / 8);
    // widthStep may exceed the row size because of padding at the end of each row, but it may not
    // be smaller.
    if (image.width <= 0 || image.height <= 0 || !image.imageData || image.widthStep < rowBytes) {
        *error = "image " + shape + ": no pixels, or width step " +
                 std::to_string(image.widthStep) + " below the " + std::to_string(rowBytes) +
                 " bytes of a row";
        return false;
    }
    return true;
}

// The file's bytes: the header, then the samples row by row.
std::vector<uint8_t> Encode(IplImage const& image, Layout layout) {
    bool const wide = image.depth == 16;
    uint32_t const maxValue = wide ? 65535 : 255;
    bool const gray = layout == Layout::Gray || layout == Layout::YuvPlanes;
    // The planes are stacked vertically, so a 480-row YUV image gives a 1440-row PGM.
    int const fileHeight = layout == Layout::YuvPlanes ? 3 * image.height : image.height;
    std::string const header = std::string(gray ? "P5\n" : "P6\n") + std::to_string(image.width) +
                               " " + std::to_string(fileHeight) + "\n" + std::to_string(maxValue) +
                               "\n";
    size_t const samples = size_t(image.width) * fileHeight * (gray ? 1 : 3);
    std::vector<uint8_t> out(header.begin(), header.end());
    // Space is reserved for every sample at once: two bytes each at depth 16, one at depth 8.
    out.reserve(out.size() + samples * (wide ? 2 : 1));

    auto row = [&](int y) {
        return reinterpret_cast<uint8_t const*>(image.imageData) + size_t(y) * image.widthStep;
    };
    // In plane order, every pixel's Y sample is written first, then every U, then every V, taking
    // sample x * 3 + plane of each interleaved row.
    if (layout == Layout::YuvPlanes) {
        for (int plane = 0; plane < 3; ++plane) {
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x)
                    PutSample(out, SampleAt(row(y), size_t(x) * 3 + plane, wide), wide);
            }
        }
        return out;
    }
    for (int y = 0; y < image.height; ++y) {
        uint8_t const* source = row(y);
        for (int x = 0; x < image.width; ++x) {
            size_t const at = size_t(x) * (gray ? 1 : 3);
            // rgb[0] starts as the pixel's first sample, which is blue for Bgr and is moved to
            // rgb[2].
            uint32_t rgb[3] = {SampleAt(source, at, wide), 0, 0};
            switch (layout) {
            case Layout::Gray:
                PutSample(out, rgb[0], wide);
                // continue skips the three-value write below, because a gray pixel has only one
                // sample.
                continue;
            case Layout::Bgr:
                rgb[2] = rgb[0];
                rgb[1] = SampleAt(source, at + 1, wide);
                rgb[0] = SampleAt(source, at + 2, wide);
                break;
            case Layout::Rgb:
                rgb[1] = SampleAt(source, at + 1, wide);
                rgb[2] = SampleAt(source, at + 2, wide);
                break;
            case Layout::YuvRgb:
                YuvToRgb(rgb[0], SampleAt(source, at + 1, wide), SampleAt(source, at + 2, wide),
                         maxValue, rgb);
                break;
            // YuvPlanes returned before this loop, so this case only completes the switch.
            case Layout::YuvPlanes:
                break; // written above
            }
            for (uint32_t value : rgb)
                PutSample(out, value, wide);
        }
    }
    return out;
}

} // namespace

bool WriteImageFile(IplImage const& image, std::string const& pathWithoutExtension, YuvOutput yuv,
                    ImageFileInfo* info, std::string* error) {
    Layout layout = Layout::Gray;
    // Check runs before the file is opened, so a refused image creates no file.
    if (!Check(image, yuv, &layout, error))
        return false;
    bool const gray = layout == Layout::Gray || layout == Layout::YuvPlanes;
    std::string const path = pathWithoutExtension + (gray ? ".pgm" : ".ppm");
    std::vector<uint8_t> const bytes = Encode(image, layout);

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool const written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // errno is saved before fclose, which may overwrite it.
    int const savedErrno = errno;
    // fclose flushes the buffered bytes, so a failed close also counts as a failed write; release
    // keeps the unique_ptr from closing the FILE a second time.
    bool const closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path + ": " + std::strerror(written ? errno : savedErrno);
        // The incomplete file is removed, so a failure leaves no partial image behind.
        std::remove(path.c_str());
        return false;
    }
    std::string colour = HeaderText(image.colorModel);
    std::string const sequence = HeaderText(image.channelSeq);
    // The sequence is added only for Bgr, giving "RGB/BGR"; an Rgb image shows just "RGB".
    if (layout == Layout::Bgr)
        colour += "/" + sequence;
    *info = {path, colour, image.width, image.height, image.depth, image.nChannels};
    return true;
}

std::string ImageSummary(unsigned frameIndex, ImageFileInfo const& info) {
    return "frame " + std::to_string(frameIndex) + ": " + std::to_string(info.width) + "x" +
           std::to_string(info.height) + " depth " + std::to_string(info.depth) + " channels " +
           std::to_string(info.channels) + " " + info.colour + " -> " + info.path;
}
