// Where the parts of the header kinds' payloads lie in an element buffer: header sizes, offsets
// of the fields a buffer or a record rewrites, and the bytes per item of each part, derived from
// the records in one place for the element's size rules, its binary record and output buffers.
#pragma once

#include <cstddef>

#include "durv_ipl_image.h"
#include "durv_payload_records.h"

namespace DURVPrivate::PayloadLayout {

// IplImage: the header, then the region of interest when there is one, then the pixels.
constexpr int IplHeaderBytes = sizeof(IplImage);
constexpr int IplRoiBytes = sizeof(IplROI);
// Bytes in front of the pixels of an image whose header is followed by its region of interest.
constexpr int IplAreaHeaderBytes = IplHeaderBytes + IplRoiBytes;
constexpr size_t IplRoiOffset = offsetof(IplImage, roi);
constexpr size_t IplImageSizeOffset = offsetof(IplImage, imageSize);
constexpr size_t IplImageDataOffset = offsetof(IplImage, imageData);

// Matrix: the header, then m x n real parts, then as many imaginary parts.
constexpr int MatrixHeaderBytes = sizeof(DURVMatrix);
constexpr int MatrixPartItemBytes = sizeof(double);
constexpr size_t MatrixRealOffset = offsetof(DURVMatrix, real);
constexpr size_t MatrixImaginaryOffset = offsetof(DURVMatrix, imaginary);

// The SDK's own image: the header, then the data.
constexpr int ImageHeaderBytes = sizeof(DURVImage);
constexpr size_t ImageDataOffset = offsetof(DURVImage, data);
constexpr size_t ImageDataSizeOffset = offsetof(DURVImage, dataSize);

// Audio signal: the header, then the samples.
constexpr int AudioHeaderBytes = sizeof(DURVAudioSignal);
constexpr size_t AudioSamplesOffset = offsetof(DURVAudioSignal, samples);
constexpr size_t AudioDataSizeOffset = offsetof(DURVAudioSignal, dataSize);

// Triangles: the header, then the three arrays; bytes per item of array1, array2 and array3.
constexpr int TrianglesHeaderBytes = sizeof(DURVTriangles3D);
inline constexpr int TriangleItemBytes[3] = {16, 24, 16};
constexpr int TriangleAllItemBytes =
    TriangleItemBytes[0] + TriangleItemBytes[1] + TriangleItemBytes[2];
inline constexpr size_t TriangleArrayOffsets[3] = {offsetof(DURVTriangles3D, array1),
                                                   offsetof(DURVTriangles3D, array2),
                                                   offsetof(DURVTriangles3D, array3)};

// The numbers the element record and other components rely on.
static_assert(IplHeaderBytes == 144 && IplRoiBytes == 20 && IplAreaHeaderBytes == 164);
static_assert(IplRoiOffset == 48 && IplImageSizeOffset == 80 && IplImageDataOffset == 88);
static_assert(MatrixHeaderBytes == 40 && ImageHeaderBytes == 48 && AudioHeaderBytes == 24);
static_assert(TrianglesHeaderBytes == 48 && TriangleAllItemBytes == 56);

} // namespace DURVPrivate::PayloadLayout
