// Row kernels of the hand-written unpack routines: the scalar forms, in which each loop body
// converts one fixed-size group with shifts and masks only, and the choice of the AVX2 forms.
#include "csi2_unpack_rows.h"

#include <atomic>
#include <cstring>

#include "csi2_data_types.h"
#include "csi2_unpack_rows_avx2.h"

namespace DURVcsi2Rows {
namespace {

std::atomic<bool> vectorKernelsEnabled{true};

bool VectorKernels() {
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && vectorKernelsEnabled.load(std::memory_order_relaxed);
}

// In a RAW10 / YUV422 10-bit group the fifth byte holds the two low bits of each of the four
// samples in turn: sample k takes bits 2k+1..2k. Returns them placed in bits 7-6.
inline uint32_t Low2(uint32_t q4, unsigned k) {
    return ((q4 >> (2 * k)) & 3u) << 6;
}

inline uint32_t Raw24Value(uint32_t q0, uint32_t q1, uint32_t q2) {
    return (q0 << 16) | ((q2 & 0x0Fu) << 12) | (q1 << 4) | (q2 >> 4);
}

// The scalar forms, by the data type they read; an 8-bit and a 16-bit form each, the same
// template where they differ only in the output type.
namespace Scalar {

template <typename Out>
void RAW10(const uint8_t* __restrict src, Out* __restrict dst, size_t groups, unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        const uint32_t q4 = q[4];
        for (unsigned k = 0; k < 4; ++k) {
            dst[4 * i + k] = static_cast<Out>(((uint32_t{q[k]} << 8) | Low2(q4, k)) >> shift);
        }
    }
}

void RAW12(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups, unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t q0 = src[3 * i], q1 = src[3 * i + 1], q2 = src[3 * i + 2];
        dst[2 * i] = static_cast<uint8_t>(((q0 << 8) | ((q2 & 0x0Fu) << 4)) >> shift);
        dst[2 * i + 1] = static_cast<uint8_t>(((q1 << 8) | (q2 & 0xF0u)) >> shift);
    }
}

void RAW12(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups, unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t q0 = src[3 * i], q1 = src[3 * i + 1], q2 = src[3 * i + 2];
        dst[2 * i] = static_cast<uint16_t>(((q0 << 8) | ((q2 & 0x0Fu) << 4)) << shift);
        dst[2 * i + 1] = static_cast<uint16_t>(((q1 << 8) | (q2 & 0xF0u)) << shift);
    }
}

void RAW16(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups, unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t v = (uint32_t{src[2 * i]} << 8) | src[2 * i + 1];
        dst[i] = static_cast<uint8_t>(v >> shift);
    }
}

void RAW16(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups, unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t v = (uint32_t{src[2 * i]} << 8) | src[2 * i + 1];
        dst[i] = static_cast<uint16_t>(v << shift);
    }
}

void RAW20(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups, unsigned shift) {
    const unsigned right = 18 - shift;
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        dst[2 * i] =
            static_cast<uint8_t>(((uint32_t{q[0]} << 18) | (uint32_t{q[1]} << 10)) >> right);
        dst[2 * i + 1] =
            static_cast<uint8_t>(((uint32_t{q[2]} << 18) | (uint32_t{q[3]} << 10)) >> right);
    }
}

void RAW20(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups, unsigned shift) {
    // Shifts above 10 would move the whole 20-bit sample below the 16 bits kept: all zero.
    if (shift > 10) {
        std::memset(dst, 0, groups * 2 * sizeof(uint16_t));
        return;
    }
    const unsigned right = 10 - shift;
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        dst[2 * i] =
            static_cast<uint16_t>(((uint32_t{q[0]} << 18) | (uint32_t{q[1]} << 10)) >> right);
        dst[2 * i + 1] =
            static_cast<uint16_t>(((uint32_t{q[2]} << 18) | (uint32_t{q[3]} << 10)) >> right);
    }
}

template <typename Out>
void RAW24(const uint8_t* __restrict src, Out* __restrict dst, size_t groups, unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        dst[i] = static_cast<Out>(Raw24Value(src[3 * i], src[3 * i + 1], src[3 * i + 2]) >> shift);
    }
}

void YUV422_8BIT(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups, unsigned) {
    // Payload order U Y0 V Y1; output Y U V per pixel.
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 4 * i;
        uint8_t* d = dst + 6 * i;
        d[0] = q[1];
        d[1] = q[0];
        d[2] = q[2];
        d[3] = q[3];
        d[4] = q[0];
        d[5] = q[2];
    }
}

void YUV422_8BIT_Y_U_SWAPPED(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                             unsigned) {
    // Payload order Y0 U Y1 V.
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 4 * i;
        uint8_t* d = dst + 6 * i;
        d[0] = q[0];
        d[1] = q[1];
        d[2] = q[3];
        d[3] = q[2];
        d[4] = q[1];
        d[5] = q[3];
    }
}

void YUV422_10BIT(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                  unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        uint8_t* d = dst + 6 * i;
        const uint32_t y0 = q[0], u = q[1], y1 = q[2], v = q[3];
        d[0] = static_cast<uint8_t>(y0 >> shift);
        d[1] = static_cast<uint8_t>(u >> shift);
        d[2] = static_cast<uint8_t>(v >> shift);
        d[3] = static_cast<uint8_t>(y1 >> shift);
        d[4] = static_cast<uint8_t>(u >> shift);
        d[5] = static_cast<uint8_t>(v >> shift);
    }
}

void YUV422_10BIT(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
                  unsigned) {
    // Payload order Y0 U Y1 V, then the byte of low bits.
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        uint16_t* d = dst + 6 * i;
        const uint32_t q4 = q[4];
        const uint16_t y0 = static_cast<uint16_t>((uint32_t{q[0]} << 8) | Low2(q4, 0));
        const uint16_t u = static_cast<uint16_t>((uint32_t{q[1]} << 8) | Low2(q4, 1));
        const uint16_t y1 = static_cast<uint16_t>((uint32_t{q[2]} << 8) | Low2(q4, 2));
        const uint16_t v = static_cast<uint16_t>((uint32_t{q[3]} << 8) | Low2(q4, 3));
        d[0] = y0;
        d[1] = u;
        d[2] = v;
        d[3] = y1;
        d[4] = u;
        d[5] = v;
    }
}

} // namespace Scalar

// Vector kernel for the leading groups where the processor has AVX2, scalar for the rest, on
// groups of the data type.
template <uint8_t Type, typename Out>
void Run(size_t (*vector)(const uint8_t*, Out*, size_t, unsigned),
         void (*scalar)(const uint8_t*, Out*, size_t, unsigned), const uint8_t* src, Out* dst,
         size_t groups, unsigned shift) {
    constexpr size_t index = DURVcsi2DataTypes::IndexOf(Type);
    static_assert(index < DURVcsi2DataTypes::kCount, "a row kernel reads a listed data type");
    constexpr DURVcsi2DataType const& type = DURVcsi2DataTypes::kAll[index];
    const size_t done = VectorKernels() ? vector(src, dst, groups, shift) : 0;
    scalar(src + done * type.groupBytes, dst + done * type.groupPixels * type.channels,
           groups - done, shift);
}

} // namespace

bool UseVectorKernels(bool enabled) {
    return vectorKernelsEnabled.exchange(enabled);
}

void Copy(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t bytes) {
    std::memcpy(dst, src, bytes);
}

#define DURV_CSI2_ROW_ROUTINE(routine, type, Out)                                                  \
    void routine(const uint8_t* src, Out* dst, size_t groups, unsigned shift) {                    \
        Run<CSI2_DT_##type, Out>(DURVcsi2RowsAvx2::routine, Scalar::type, src, dst, groups,        \
                                 shift);                                                           \
    }
#include "csi2_data_types.def"

} // namespace DURVcsi2Rows
