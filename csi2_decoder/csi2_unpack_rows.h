// Row kernels of the hand-written unpack routines: one packed CSI-2 payload row in, one image
// row out, a whole number of groups at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Each kernel converts `groups` input groups starting at src into the row at dst; src and dst
// must not overlap and the caller guarantees that groups x group size bytes are readable and
// writable. shift is the bit shift s (0 to 12). Reentrant.
namespace DURVcsi2Rows {

// Vector kernels run where the processor has AVX2 and this switch is on (the default); off,
// every kernel runs its scalar form, which gives the same results. Returns the previous
// setting. Thread-safe; meant for tests and benchmarks.
bool UseVectorKernels(bool enabled);

void Copy(const uint8_t* src, uint8_t* dst, size_t bytes);
void RAW10_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void RAW10_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
void RAW12_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void RAW12_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
void RAW16_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void RAW16_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
void RAW20_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void RAW20_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
void RAW24_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void RAW24_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);
void YUV422_1E_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void YUV422_1E_8bit_Y_U_swapped(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void YUV422_1F_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift);
void YUV422_1F_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift);

} // namespace DURVcsi2Rows
