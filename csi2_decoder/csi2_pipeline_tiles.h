// The step of the decoding pipelines, shared by their generator and by the decoder, which checks
// an image against it before calling a pipeline.
#pragma once

// Pixel pairs per CPU vector and per side of a GPU tile. The last vector or tile of a line (and
// on the GPU of an image) is shifted inward to stay inside the image, so the pipelines take no
// image narrower than this many pairs, and on the GPU none with fewer lines.
constexpr int csi2PipelinePairs = 32;
