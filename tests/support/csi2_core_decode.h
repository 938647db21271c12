// Decodes one frame with the decoder core's own detection and unpack step, for tests that
// compare the core's images with other implementations or known values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "csi2_decoder_core.h"

struct Csi2DecodedImage {
    bool ok = false;                  // detected and unpacked
    IplImage model{};                 // the output image model of the detected geometry
    std::vector<uint16_t> storage;    // pixel bytes (imageSize of them), 16-bit aligned
    std::vector<std::string> reports; // what the core reported
    uint8_t streamDataType = 0;       // data type the lines were searched for

    const uint8_t* Pixels() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
    // Sample i (in channel order) of row y, 1 or 2 bytes by the model's depth.
    uint32_t Sample(uint32_t y, uint32_t i) const {
        const unsigned bytes = model.depth == 16 ? 2 : 1;
        const uint8_t* at =
            Pixels() + size_t{y} * static_cast<uint32_t>(model.widthStep) + i * bytes;
        return bytes == 1 ? at[0] : at[0] | uint32_t{at[1]} << 8;
    }
};

// The decoder core's detection and hand-written routine on frame: streamDataType as
// configured (0: AUTO census), decoderDataType the type to decode as (0: the stream type),
// into an image of the detected model.
inline Csi2DecodedImage Csi2CoreDecode(const std::vector<uint8_t>& frame, uint8_t streamDataType,
                                       uint8_t decoderDataType, bool limitDepthTo8 = false,
                                       int32_t bitShift = 0) {
    Csi2DecodedImage image;
    DURVcsi2Core core([&image](int, int, const char* text) { image.reports.push_back(text); });
    core.limitDepthTo8 = limitDepthTo8;
    core.bitShift = bitShift;
    const DURVcsi2FrameView view{frame.data(), static_cast<uint32_t>(frame.size())};
    const DURVcsi2Detection detection =
        core.Detect(view, streamDataType, decoderDataType, decoderDataType != CSI2_DT_AUTO);
    image.streamDataType = detection.streamDataType;
    image.model = core.ImageModel();
    if (!detection.Detected() || image.model.imageSize <= 0) {
        return image;
    }
    image.storage.resize(static_cast<size_t>(image.model.imageSize) / 2 + 1);
    const DURVcsi2ImageView pixels{reinterpret_cast<uint8_t*>(image.storage.data()),
                                   static_cast<uint32_t>(image.model.widthStep),
                                   image.model.imageSize};
    image.ok = core.Unpack(detection.decoderDataType, view, pixels);
    return image;
}
