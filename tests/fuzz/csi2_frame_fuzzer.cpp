// Fuzz target: the decoder core's detection of a frame, the frame checks and the unpacking of
// that frame and of a later one with the detection frame's line table, as the decoder component
// runs them.
//
// Input: 8 bytes of settings, then the frames.
//   0  stream data type (0: AUTO census; any byte, unknown types included)
//   1  decoder data type (0: the stream type; any byte, the pseudo types included)
//   2  flags: 1 overwrite, 2 limit depth to 8, 4 print debug, 8 a second frame follows,
//      16 the image is cut short by byte 5 rows, 32 the scalar row kernels instead of the
//      vector ones
//   3  bit shift (values above 12 are refused by the routines)
//   4  first packet offset
//   5  rows the image loses with flag 16
//   6-7  size of the detection frame when a second frame follows (little-endian)
// Each frame is a buffer of its own, exactly its size, so ASan sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "csi2_decoder_core.h"
#include "csi2_unpack_rows.h"

namespace {

// Images above this size are not allocated: the detection refuses images that need more than
// twice the frame's bytes, so only a defect reaches it.
constexpr int64_t kLargestImage = int64_t{256} << 20;

enum Flag : uint8_t {
    Overwrite = 1,
    LimitDepthTo8 = 2,
    PrintDebug = 4,
    SecondFrame = 8,
    ShortImage = 16,
    ScalarRows = 32,
};

struct Settings {
    uint8_t streamType;
    uint8_t decoderType;
    uint8_t flags;
    uint8_t bitShift;
    uint8_t firstPacketOffset;
    uint8_t lostRows;
    uint16_t detectionBytes;
};
constexpr size_t kSettingsBytes = 8;

void Decode(DURVcsi2Core& core, uint8_t decoderType, std::vector<uint8_t> const& frame,
            Settings const& settings) {
    IplImage const model = core.ImageModel();
    if (model.imageSize <= 0 || model.imageSize > kLargestImage || model.widthStep <= 0) {
        return;
    }
    // 16-bit storage: the 16-bit routines need an even start address.
    std::vector<uint16_t> storage(static_cast<size_t>(model.imageSize + 1) / 2);
    int64_t size = model.imageSize;
    if ((settings.flags & ShortImage) != 0) {
        size -= int64_t{settings.lostRows} * model.widthStep;
    }
    if (size < 0) {
        size = 0;
    }
    DURVcsi2ImageView image{reinterpret_cast<uint8_t*>(storage.data()),
                            static_cast<uint32_t>(model.widthStep), size};
    DURVcsi2FrameView const view{frame.data(), static_cast<uint32_t>(frame.size())};
    // The frame check is the routine's own check of the frame: a frame it passes unpacks into
    // a whole image.
    bool const holdsLines =
        core.FrameHoldsLines(decoderType, view, static_cast<uint32_t>(model.widthStep));
    bool const unpacked = core.Unpack(decoderType, view, image);
    if (holdsLines && !unpacked && size == model.imageSize) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < kSettingsBytes) {
        return 0;
    }
    Settings const settings{data[0],
                            data[1],
                            data[2],
                            data[3],
                            data[4],
                            data[5],
                            static_cast<uint16_t>(data[6] | data[7] << 8)};
    data += kSettingsBytes;
    size -= kSettingsBytes;
    size_t detectionBytes = size;
    if ((settings.flags & SecondFrame) != 0 && settings.detectionBytes < size) {
        detectionBytes = settings.detectionBytes;
    }
    std::vector<uint8_t> const detection(data, data + detectionBytes);
    std::vector<uint8_t> const later(data + detectionBytes, data + size);

    // Every report is read to its end, so that an unterminated text shows.
    DURVcsi2Core core([](int, int, char const* text) { (void)std::strlen(text); });
    core.bitShift = settings.bitShift;
    core.limitDepthTo8 = (settings.flags & LimitDepthTo8) != 0;
    core.printDebug = (settings.flags & PrintDebug) != 0;
    core.firstPacketOffset = settings.firstPacketOffset;
    DURVcsi2Detection const found =
        core.Detect({detection.data(), static_cast<uint32_t>(detection.size())},
                    settings.streamType, settings.decoderType, (settings.flags & Overwrite) != 0);
    if (!found.Detected()) {
        return 0;
    }
    if (core.FirstLineOffGrid() > core.lines.size()) {
        std::abort();
    }
    bool const vectors = DURVcsi2Rows::UseVectorKernels((settings.flags & ScalarRows) == 0);
    Decode(core, found.decoderDataType, detection, settings);
    if (!later.empty()) {
        Decode(core, found.decoderDataType, later, settings);
    }
    DURVcsi2Rows::UseVectorKernels(vectors);
    return 0;
}
