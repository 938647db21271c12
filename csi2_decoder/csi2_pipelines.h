// The decoder's Halide pipelines, compiled ahead of time into the package (the _gpu ones only
// into the GPU package). Each returns 0, or a negative Halide error code after the run time's
// error report.
#pragma once

#include <HalideRuntime.h>

extern "C" {
int csi2decoder_yuv422_8_cpu(halide_buffer_t* input, halide_buffer_t* output);
int csi2decoder_raw12_cpu(halide_buffer_t* input, halide_buffer_t* output);
int csi2decoder_yuv422_8_gpu(halide_buffer_t* input, halide_buffer_t* output);
int csi2decoder_raw12_gpu(halide_buffer_t* input, halide_buffer_t* output);
}
