// Vector forms of the row kernels for processors with AVX2; used by csi2_unpack_rows.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

// Each function converts the leading groups of a row with byte shuffles within 128-bit lanes and
// returns how many groups it converted; the caller converts the rest. Reads stay inside the groups
// x group-size input bytes and writes inside the row's output samples. Call only where the
// processor supports AVX2. Reentrant.
namespace DURVcsi2RowsAvx2 {

size_t RAW10_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t RAW10_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
size_t RAW12_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t RAW12_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
size_t RAW16_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t RAW16_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
size_t RAW20_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t RAW20_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
size_t RAW24_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t RAW24_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
size_t YUV422_1E_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t YUV422_1E_8bit_Y_U_swapped(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t YUV422_1F_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
size_t YUV422_1F_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);

} // namespace DURVcsi2RowsAvx2
