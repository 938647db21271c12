// Payload records that element buffers hold: the headers of matrix, image, audio and triangle
// payloads and the fixed-size CAN, real-object and drawing-object records.
#pragma once

#include <cstdint>

#include "durv_layout.h"

// Matrix header, followed in the buffer by the real and the imaginary part (m x n doubles each).
struct DURVMatrix {
    uint64_t reserved;
    int32_t m;
    int32_t n;
    double* real;
    double* imaginary;
    uint64_t tail;
};

// Image header of the SDK's own image kind, followed in the buffer by its data.
struct DURVImage {
    int32_t width;
    int32_t height;
    int32_t dataSize;
    int32_t allocatedSize;
    int64_t reserved1;
    int64_t reserved2;
    void* data;
    uint32_t format1;
    uint32_t format2;
};

// Audio header, followed in the buffer by dataSize bytes of samples.
struct DURVAudioSignal {
    uint32_t model[3];
    uint32_t dataSize;
    void* samples;
};

// Three arrays of 16, 24 and 16 bytes per item, each preceded by a word not interpreted here.
struct DURVTriangles3D {
    uint64_t reserved1;
    void* array1;
    uint64_t reserved2;
    void* array2;
    uint64_t reserved3;
    void* array3;
};

// Records whose contents the SDK carries without interpreting them.
struct DURVCANFrame {
    unsigned char bytes[24];
};
struct DURVCANFDFrame {
    unsigned char bytes[80];
};
struct DURVCANUniFrame {
    unsigned char bytes[96];
};
struct DURVRealObject {
    unsigned char bytes[320];
};
struct DURVDrawingObject {
    unsigned char bytes[96];
};

DURV_ASSERT_SIZE(DURVMatrix, 40);
DURV_ASSERT_OFFSET(DURVMatrix, m, 8)
DURV_ASSERT_OFFSET(DURVMatrix, n, 12)
DURV_ASSERT_OFFSET(DURVMatrix, real, 16)
DURV_ASSERT_OFFSET(DURVMatrix, imaginary, 24)
DURV_ASSERT_SIZE(DURVImage, 48);
DURV_ASSERT_OFFSET(DURVImage, dataSize, 8)
DURV_ASSERT_OFFSET(DURVImage, data, 32)
DURV_ASSERT_SIZE(DURVAudioSignal, 24);
DURV_ASSERT_OFFSET(DURVAudioSignal, dataSize, 12)
DURV_ASSERT_OFFSET(DURVAudioSignal, samples, 16)
DURV_ASSERT_SIZE(DURVTriangles3D, 48);
DURV_ASSERT_OFFSET(DURVTriangles3D, array1, 8)
DURV_ASSERT_OFFSET(DURVTriangles3D, array2, 24)
DURV_ASSERT_OFFSET(DURVTriangles3D, array3, 40)
DURV_ASSERT_SIZE(DURVCANFrame, 24);
DURV_ASSERT_SIZE(DURVCANFDFrame, 80);
DURV_ASSERT_SIZE(DURVCANUniFrame, 96);
DURV_ASSERT_SIZE(DURVRealObject, 320);
DURV_ASSERT_SIZE(DURVDrawingObject, 96);
