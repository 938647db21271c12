// Detects and decodes frames with the decoder core's own detection and unpack routines, for
// tests that compare the core's images with other implementations or known values, and for the
// benchmarks that time the routines on a detected frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "csi2_decoder_core.h"

// An image of a detected frame's model and what its detection and decoding said.
struct Csi2DecodedImage {
    bool ok = false;                  // detected, and (Csi2CoreDecode) unpacked
    IplImage model{};                 // the output image model of the detected geometry
    std::vector<uint16_t> storage;    // pixel bytes (imageSize of them), 16-bit aligned
    std::vector<std::string> reports; // what the core reported (Csi2CoreDecode)
    uint8_t streamDataType = 0;       // data type the lines were searched for
    uint8_t decoderDataType = 0;      // data type the frame is decoded as

    const uint8_t* Pixels() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
    // The pixel area as the core's routines write it.
    DURVcsi2ImageView View() {
        return {reinterpret_cast<uint8_t*>(storage.data()), static_cast<uint32_t>(model.widthStep),
                model.imageSize};
    }
    // Sample i (in channel order) of row y, 1 or 2 bytes by the model's depth.
    uint32_t Sample(uint32_t y, uint32_t i) const {
        const unsigned bytes = model.depth == 16 ? 2 : 1;
        const uint8_t* at =
            Pixels() + size_t{y} * static_cast<uint32_t>(model.widthStep) + i * bytes;
        return bytes == 1 ? at[0] : at[0] | uint32_t{at[1]} << 8;
    }
};

inline DURVcsi2FrameView Csi2FrameOf(const std::vector<uint8_t>& frame) {
    return {frame.data(), static_cast<uint32_t>(frame.size())};
}

// Detects frame with core: streamDataType as configured (0: AUTO census), decoderDataType the
// type to decode as (0: the stream type). On success core holds the frame's line table and
// geometry, and image the resolved types, the model and pixel storage for it; false when the
// frame was refused or its model holds no pixels.
inline bool Csi2CoreDetect(DURVcsi2Core& core, const std::vector<uint8_t>& frame,
                           uint8_t streamDataType, uint8_t decoderDataType,
                           Csi2DecodedImage& image) {
    const DURVcsi2Detection detection = core.Detect(
        Csi2FrameOf(frame), streamDataType, decoderDataType, decoderDataType != CSI2_DT_AUTO);
    image.streamDataType = detection.streamDataType;
    image.decoderDataType = detection.decoderDataType;
    image.model = core.ImageModel();
    image.ok = detection.Detected() && image.model.imageSize > 0;
    image.storage.assign(image.ok ? static_cast<size_t>(image.model.imageSize) / 2 + 1 : 0, 0);
    return image.ok;
}

// The decoder core's detection and hand-written routine on frame (types as for Csi2CoreDetect),
// into an image of the detected model.
inline Csi2DecodedImage Csi2CoreDecode(const std::vector<uint8_t>& frame, uint8_t streamDataType,
                                       uint8_t decoderDataType, bool limitDepthTo8 = false,
                                       int32_t bitShift = 0) {
    Csi2DecodedImage image;
    DURVcsi2Core core([&image](int, int, const char* text) { image.reports.push_back(text); });
    core.limitDepthTo8 = limitDepthTo8;
    core.bitShift = bitShift;
    image.ok = Csi2CoreDetect(core, frame, streamDataType, decoderDataType, image) &&
               core.Unpack(image.decoderDataType, Csi2FrameOf(frame), image.View());
    return image;
}
