// Vector forms of the row kernels for processors with AVX2; used by csi2_unpack_rows.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

// Each function converts the leading groups of a row with byte shuffles within 128-bit lanes and
// returns how many groups it converted; the caller converts the rest. Reads stay inside the groups
// x group-size input bytes and writes inside the row's output samples. Call only where the
// processor supports AVX2. Reentrant.
namespace DURVcsi2RowsAvx2 {

// One kernel for each row kernel of csi2_unpack_rows.h (csi2_data_types.def).
#define DURV_CSI2_ROW_ROUTINE(routine, type, Out)                                                  \
    size_t routine(const uint8_t* src, Out* dst, size_t groups, unsigned shift);
#include "csi2_data_types.def"

} // namespace DURVcsi2RowsAvx2
