// Row kernels of the hand-written unpack routines. Each loop body converts one fixed-size group
// with shifts and masks only, so that the compiler can vectorise it.
#include "csi2_unpack_rows.h"

#include <cstring>

namespace DURVcsi2Rows {
namespace {

// In a RAW10 / YUV422 10-bit group the fifth byte holds the two low bits of each of the four
// samples in turn: sample k takes bits 2k+1..2k. Returns them placed in bits 7-6.
inline uint32_t Low2(uint32_t q4, unsigned k) {
    return ((q4 >> (2 * k)) & 3u) << 6;
}

inline uint32_t Raw24Value(uint32_t q0, uint32_t q1, uint32_t q2) {
    return (q0 << 16) | ((q2 & 0x0Fu) << 12) | (q1 << 4) | (q2 >> 4);
}

} // namespace

void Copy(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t bytes) {
    std::memcpy(dst, src, bytes);
}

void RAW10_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        const uint32_t q4 = q[4];
        for (unsigned k = 0; k < 4; ++k) {
            dst[4 * i + k] = static_cast<uint8_t>(((uint32_t{q[k]} << 8) | Low2(q4, k)) >> shift);
        }
    }
}

void RAW10_16bit(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
                 unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        const uint32_t q4 = q[4];
        for (unsigned k = 0; k < 4; ++k) {
            dst[4 * i + k] = static_cast<uint16_t>(((uint32_t{q[k]} << 8) | Low2(q4, k)) >> shift);
        }
    }
}

void RAW12_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t q0 = src[3 * i], q1 = src[3 * i + 1], q2 = src[3 * i + 2];
        dst[2 * i] = static_cast<uint8_t>(((q0 << 8) | ((q2 & 0x0Fu) << 4)) >> shift);
        dst[2 * i + 1] = static_cast<uint8_t>(((q1 << 8) | (q2 & 0xF0u)) >> shift);
    }
}

void RAW12_16bit(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
                 unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t q0 = src[3 * i], q1 = src[3 * i + 1], q2 = src[3 * i + 2];
        dst[2 * i] = static_cast<uint16_t>(((q0 << 8) | ((q2 & 0x0Fu) << 4)) << shift);
        dst[2 * i + 1] = static_cast<uint16_t>(((q1 << 8) | (q2 & 0xF0u)) << shift);
    }
}

void RAW16_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t v = (uint32_t{src[2 * i]} << 8) | src[2 * i + 1];
        dst[i] = static_cast<uint8_t>(v >> shift);
    }
}

void RAW16_16bit(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
                 unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        const uint32_t v = (uint32_t{src[2 * i]} << 8) | src[2 * i + 1];
        dst[i] = static_cast<uint16_t>(v << shift);
    }
}

void RAW20_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                unsigned shift) {
    const unsigned right = 18 - shift;
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* q = src + 5 * i;
        dst[2 * i] =
            static_cast<uint8_t>(((uint32_t{q[0]} << 18) | (uint32_t{q[1]} << 10)) >> right);
        dst[2 * i + 1] =
            static_cast<uint8_t>(((uint32_t{q[2]} << 18) | (uint32_t{q[3]} << 10)) >> right);
    }
}

void RAW20_16bit(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
                 unsigned shift) {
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

void RAW24_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        dst[i] =
            static_cast<uint8_t>(Raw24Value(src[3 * i], src[3 * i + 1], src[3 * i + 2]) >> shift);
    }
}

void RAW24_16bit(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
                 unsigned shift) {
    for (size_t i = 0; i < groups; ++i) {
        dst[i] =
            static_cast<uint16_t>(Raw24Value(src[3 * i], src[3 * i + 1], src[3 * i + 2]) >> shift);
    }
}

void YUV422_1E_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
                    unsigned) {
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

void YUV422_1E_8bit_Y_U_swapped(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                size_t groups, unsigned) {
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

void YUV422_1F_8bit(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups,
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

void YUV422_1F_16bit(const uint8_t* __restrict src, uint16_t* __restrict dst, size_t groups,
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

} // namespace DURVcsi2Rows
