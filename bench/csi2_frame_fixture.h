// Frames for the unpack benchmarks: one generated, analysed frame per data type and size,
// built on first use and shared by every benchmark that times work on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "csi2_core_decode.h"
#include "csi2_synth.h"

struct Csi2FrameSize {
    const char* name;
    uint32_t width;
    uint32_t height;
};

constexpr Csi2FrameSize kCsi2FrameSizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};

// A generated frame of one data type, detected by the core (its line table and geometry in
// core), and an output image of the core's model. The core's depth limit is set as asked.
struct Csi2FrameFixture {
    Csi2FrameFixture(uint8_t decoderType, const Csi2FrameSize& size, bool limitDepthTo8) {
        DURVcsi2Synth::Options options;
        options.dataType = decoderType;
        options.width = size.width;
        options.height = size.height;
        frame = DURVcsi2Synth::Frame(options, 0);
        const uint8_t streamType = decoderType == 0xFE ? 0x1E : decoderType;
        core.limitDepthTo8 = limitDepthTo8;
        ok = Csi2CoreDetect(core, frame, streamType, decoderType, image);
    }

    DURVcsi2FrameView Frame() const { return Csi2FrameOf(frame); }
    DURVcsi2ImageView Image() { return image.View(); }

    // The shared fixture of a type, size and depth limit.
    static Csi2FrameFixture& Get(uint8_t decoderType, const Csi2FrameSize& size,
                                 bool limitDepthTo8) {
        static std::map<std::tuple<uint8_t, std::string, bool>, std::unique_ptr<Csi2FrameFixture>>
            fixtures;
        auto& fixture = fixtures[{decoderType, size.name, limitDepthTo8}];
        if (!fixture) {
            fixture = std::make_unique<Csi2FrameFixture>(decoderType, size, limitDepthTo8);
        }
        return *fixture;
    }

    std::vector<uint8_t> frame;
    DURVcsi2Core core;
    Csi2DecodedImage image; // model and pixel storage of the detected geometry
    bool ok = false;
};
