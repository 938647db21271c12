// The buffer views a CPU pipeline gets from the decoder, over a fixture's frame and an image.
#pragma once

#include <cstdint>

#include <HalideRuntime.h>

#include "csi2_frame_fixture.h"

// Input and output views laid out as the decoder lays them out: the packed lines linePitch
// apart from the first line's payload, the image rows widthStep apart. Not copyable: the views
// point at their own dimension arrays.
struct PipelineViews {
    // inGroup and outGroup: packed and output bytes of a pixel pair.
    PipelineViews(const Csi2FrameFixture& f, int inGroup, int outGroup)
        : payload(f.core.firstPacketOffset + sizeof(CSI2HEADER_t)) {
        const int pairs = f.core.imageWidth / 2;
        inDims[0] = {0, inGroup, 1, 0};
        inDims[1] = {0, pairs, inGroup, 0};
        inDims[2] = {0, f.core.imageHeight, f.core.linePitch, 0};
        outDims[0] = {0, outGroup, 1, 0};
        outDims[1] = {0, pairs, outGroup, 0};
        outDims[2] = {0, f.core.imageHeight, f.image.model.widthStep, 0};
        in.type = halide_type_t(halide_type_uint, 8);
        in.dimensions = 3;
        in.dim = inDims;
        out = in;
        out.dim = outDims;
    }
    PipelineViews(const PipelineViews&) = delete;
    PipelineViews& operator=(const PipelineViews&) = delete;

    // True when the fixture's lines stand linePitch apart from the first packet position, as
    // the views assume.
    static bool Fit(const Csi2FrameFixture& f) {
        return f.ok && !f.core.lines.empty() && f.core.FirstLineOffGrid() == f.core.lines.size();
    }

    // Points the views at a copy of the fixture's frame and at an image of its model.
    void Point(uint8_t* frame, uint8_t* image) {
        in.host = frame + payload;
        out.host = image;
    }

    size_t payload;
    halide_dimension_t inDims[3];
    halide_dimension_t outDims[3];
    halide_buffer_t in{};
    halide_buffer_t out{};
};
