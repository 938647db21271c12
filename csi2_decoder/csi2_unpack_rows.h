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
// One kernel for each routine of csi2_data_types.def that converts rows.
#define DURV_CSI2_ROW_ROUTINE(routine, type, Out)                                                  \
    void routine(const uint8_t* src, Out* dst, size_t groups, unsigned shift);
#include "csi2_data_types.def"

} // namespace DURVcsi2Rows
