// Vector forms of the row kernels: each step loads packed bytes 16 at a time, places them in
// 16-bit (or 32-bit) lanes with byte shuffles within 128-bit lanes and finishes every lane with
// the same shifts and masks.
// This file is compiled for AVX2 and must not define inline functions shared with other files.
#include "csi2_unpack_rows_avx2.h"

#include <immintrin.h>

namespace DURVcsi2RowsAvx2 {
namespace {

using V = __m128i;

inline V Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(p));
}
inline void Store16(void* p, V v) {
    _mm_storeu_si128(reinterpret_cast<V*>(p), v);
}
inline void Store8(void* p, V v) {
    _mm_storel_epi64(reinterpret_cast<V*>(p), v);
}
inline V Shift(unsigned count) {
    return _mm_cvtsi32_si128(static_cast<int>(count));
}
inline V Words(int16_t value) {
    return _mm_set1_epi16(value);
}

// Low byte of each 16-bit lane, packed into the low 8 bytes.
inline V LowBytes(V v) {
    return _mm_shuffle_epi8(
        v, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
}

// Steps of stepGroups groups that can run while each step's loadBytes-byte load and
// storeBytes-byte store stay inside the row's groups x groupBytes input and groups x
// groupOutBytes output.
size_t Steps(size_t groups, size_t groupBytes, size_t stepGroups, size_t loadBytes,
             size_t groupOutBytes, size_t storeBytes) {
    const size_t inBytes = groups * groupBytes;
    const size_t outBytes = groups * groupOutBytes;
    if (inBytes < loadBytes || outBytes < storeBytes) {
        return 0;
    }
    const size_t byInput = (inBytes - loadBytes) / (stepGroups * groupBytes) + 1;
    const size_t byOutput = (outBytes - storeBytes) / (stepGroups * groupOutBytes) + 1;
    return byInput < byOutput ? byInput : byOutput;
}

// Lanes hold (qk << 8) | q4 of a 10-bit group; mult is 4^(3-k), which moves bits 2k+1..2k of q4
// to bits 7-6. Gives (qk << 8) | low bits.
inline V TenBit(V v, V mult) {
    const V low =
        _mm_and_si128(_mm_mullo_epi16(_mm_and_si128(v, Words(0x00FF)), mult), Words(0x00C0));
    return _mm_or_si128(_mm_and_si128(v, Words(static_cast<int16_t>(0xFF00))), low);
}

using W = __m256i;

inline W Words256(int16_t value) {
    return _mm256_set1_epi16(value);
}
inline void Store32(void* p, W v) {
    _mm256_storeu_si256(reinterpret_cast<W*>(p), v);
}

// The 16 bytes at p in the low 128-bit lane and the 16 at p + second in the high one.
inline W Lanes(const uint8_t* p, size_t second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load(p)), Load(p + second), 1);
}

// The low bytes of the 16-bit lanes of a, then of b: 32 bytes in order.
inline W LowBytes(W a, W b) {
    const W packed = _mm256_packus_epi16(_mm256_and_si256(a, Words256(0x00FF)),
                                         _mm256_and_si256(b, Words256(0x00FF)));
    return _mm256_permute4x64_epi64(packed, 0xD8); // packing works per 128-bit lane
}

// TenBit on 16 lanes.
inline W TenBit(W v, W mult) {
    const W low = _mm256_and_si256(_mm256_mullo_epi16(_mm256_and_si256(v, Words256(0x00FF)), mult),
                                   Words256(0x00C0));
    return _mm256_or_si256(_mm256_and_si256(v, Words256(static_cast<int16_t>(0xFF00))), low);
}

// RAW12: eight groups (24 bytes at p) in 16 lanes, first placed as (q0 << 8) | q2 for even
// pixels and (q1 << 8) | q2 for odd ones, then finished to (qk << 8) | the pixel's four low
// bits in bits 7-4.
inline W Raw12(const uint8_t* p) {
    const W v = _mm256_shuffle_epi8(
        Lanes(p, 12), _mm256_setr_epi8(2, 0, 2, 1, 5, 3, 5, 4, 8, 6, 8, 7, 11, 9, 11, 10, //
                                       2, 0, 2, 1, 5, 3, 5, 4, 8, 6, 8, 7, 11, 9, 11, 10));
    const W low =
        _mm256_and_si256(_mm256_blend_epi16(v, _mm256_slli_epi16(v, 4), 0x55), Words256(0x00F0));
    return _mm256_or_si256(_mm256_and_si256(v, Words256(static_cast<int16_t>(0xFF00))), low);
}

// RAW10: four groups (20 bytes at p) in 16 lanes of (qk << 8) | the pixel's two low bits in
// bits 7-6.
inline W Raw10(const uint8_t* p) {
    const W v = _mm256_shuffle_epi8(
        Lanes(p, 10), _mm256_setr_epi8(4, 0, 4, 1, 4, 2, 4, 3, 9, 5, 9, 6, 9, 7, 9, 8, //
                                       4, 0, 4, 1, 4, 2, 4, 3, 9, 5, 9, 6, 9, 7, 9, 8));
    return TenBit(v, _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1));
}

inline V Raw16(const uint8_t* p) {
    return _mm_shuffle_epi8(Load(p),
                            _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

// RAW20: (q0 << 8) | q1 and (q2 << 8) | q3 of three groups in lanes 0-5.
inline V Raw20(const uint8_t* p) {
    return _mm_shuffle_epi8(Load(p),
                            _mm_setr_epi8(1, 0, 3, 2, 6, 5, 8, 7, 11, 10, 13, 12, -1, -1, -1, -1));
}

// RAW24: the 24-bit values of eight pixels (four from p, four from p + 12) in the 32-bit lanes
// of a 256-bit vector, shifted right by count.
inline __m256i Raw24(const uint8_t* p, V count) {
    // x = q1 | q2 << 8 | q0 << 16; v = q0 << 16 | (q2 & 0x0F) << 12 | q1 << 4 | q2 >> 4.
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(Load(p)), Load(p + 12), 1);
    const __m256i x = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(1, 2, 0, -1, 4, 5, 3, -1, 7, 8, 6, -1, 10, 11, 9, -1, 1, 2, 0, -1,
                                4, 5, 3, -1, 7, 8, 6, -1, 10, 11, 9, -1));
    const __m256i v = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(x, _mm256_set1_epi32(0xFF0000)),
                        _mm256_slli_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0x0FFF)), 4)),
        _mm256_srli_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0xF000)), 12));
    return _mm256_srl_epi32(v, count);
}

// The low 16 bits of the eight 32-bit lanes of v, in order.
inline V LowWords(__m256i v) {
    const __m256i words = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    const __m256i packed = _mm256_packus_epi32(words, words); // per 128-bit lane
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// Two pixel pairs of YUV 4:2:2 as three 8-bit channels per pixel.
size_t Yuv8(const uint8_t* src, uint8_t* dst, size_t groups, V first, V second) {
    const size_t steps = Steps(groups, 4, 4, 16, 6, 24);
    for (size_t i = 0; i < steps; ++i) {
        const V v = Load(src + 16 * i);
        Store16(dst + 24 * i, _mm_shuffle_epi8(v, first));
        Store8(dst + 24 * i + 16, _mm_shuffle_epi8(v, second));
    }
    return steps * 4;
}

} // namespace

size_t RAW10_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 5, 8, 46, 4, 32);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t* p = src + 40 * i;
        Store32(dst + 32 * i, LowBytes(_mm256_srl_epi16(Raw10(p), count),
                                       _mm256_srl_epi16(Raw10(p + 20), count)));
    }
    return steps * 8;
}

size_t RAW10_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 5, 4, 26, 8, 32);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store32(dst + 16 * i, _mm256_srl_epi16(Raw10(src + 20 * i), count));
    }
    return steps * 4;
}

size_t RAW12_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 3, 16, 52, 2, 32);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t* p = src + 48 * i;
        Store32(dst + 32 * i, LowBytes(_mm256_srl_epi16(Raw12(p), count),
                                       _mm256_srl_epi16(Raw12(p + 24), count)));
    }
    return steps * 16;
}

size_t RAW12_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 3, 8, 28, 4, 32);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store32(dst + 16 * i, _mm256_sll_epi16(Raw12(src + 24 * i), count));
    }
    return steps * 8;
}

size_t RAW16_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 2, 8, 16, 1, 8);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store8(dst + 8 * i, LowBytes(_mm_srl_epi16(Raw16(src + 16 * i), count)));
    }
    return steps * 8;
}

size_t RAW16_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 2, 8, 16, 2, 16);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store16(dst + 8 * i, _mm_sll_epi16(Raw16(src + 16 * i), count));
    }
    return steps * 8;
}

size_t RAW20_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift) {
    // ((x << 10) >> (18 - s)) for x = (q0 << 8) | q1: x >> (8 - s), or x << (s - 8) above 8.
    const size_t steps = Steps(groups, 5, 3, 16, 2, 8);
    const bool left = shift > 8;
    const V count = Shift(left ? shift - 8 : 8 - shift);
    for (size_t i = 0; i < steps; ++i) {
        const V x = Raw20(src + 15 * i);
        Store8(dst + 6 * i, LowBytes(left ? _mm_sll_epi16(x, count) : _mm_srl_epi16(x, count)));
    }
    return steps * 3;
}

size_t RAW20_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift) {
    // ((x << 10) >> (10 - s)) for x = (q0 << 8) | q1 is x << s; shifts above 10 give 0, which
    // the scalar kernel writes.
    if (shift > 10) {
        return 0;
    }
    const size_t steps = Steps(groups, 5, 3, 16, 4, 16);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store16(dst + 6 * i, _mm_sll_epi16(Raw20(src + 15 * i), count));
    }
    return steps * 3;
}

size_t RAW24_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 3, 8, 28, 1, 8);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store8(dst + 8 * i, LowBytes(LowWords(Raw24(src + 24 * i, count))));
    }
    return steps * 8;
}

size_t RAW24_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 3, 8, 28, 2, 16);
    const V count = Shift(shift);
    for (size_t i = 0; i < steps; ++i) {
        Store16(dst + 8 * i, LowWords(Raw24(src + 24 * i, count)));
    }
    return steps * 8;
}

size_t YUV422_1E_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned) {
    // U Y0 V Y1 -> Y U V, Y U V.
    return Yuv8(src, dst, groups, _mm_setr_epi8(1, 0, 2, 3, 0, 2, 5, 4, 6, 7, 4, 6, 9, 8, 10, 11),
                _mm_setr_epi8(8, 10, 13, 12, 14, 15, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
}

size_t YUV422_1E_8bit_Y_U_swapped(const uint8_t* src, uint8_t* dst, size_t groups, unsigned) {
    // Y0 U Y1 V -> Y U V, Y U V.
    return Yuv8(src, dst, groups, _mm_setr_epi8(0, 1, 3, 2, 1, 3, 4, 5, 7, 6, 5, 7, 8, 9, 11, 10),
                _mm_setr_epi8(9, 11, 12, 13, 15, 14, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1));
}

size_t YUV422_1F_8bit(const uint8_t* src, uint8_t* dst, size_t groups, unsigned shift) {
    const size_t steps = Steps(groups, 5, 2, 16, 6, 16);
    const V pick = _mm_setr_epi8(0, 1, 3, 2, 1, 3, 5, 6, 8, 7, 6, 8, -1, -1, -1, -1);
    const V count = Shift(shift);
    // A 16-bit shift moves bits of each lane's high byte into its low byte: mask them off.
    const V keep = _mm_set1_epi8(static_cast<char>(0xFFu >> (shift > 8 ? 8 : shift)));
    for (size_t i = 0; i < steps; ++i) {
        const V v = _mm_shuffle_epi8(Load(src + 10 * i), pick);
        Store16(dst + 12 * i, _mm_and_si128(_mm_srl_epi16(v, count), keep));
    }
    return steps * 2;
}

size_t YUV422_1F_16bit(const uint8_t* src, uint16_t* dst, size_t groups, unsigned) {
    // Y0 U Y1 V L -> Y U V, Y U V of 16 bits, each with its own two low bits from L. A step
    // turns four groups into 24 samples: 0-7 from groups 0-1 (bytes at src), 8-15 from groups
    // 1-2 (bytes at src + 5), 16-23 from groups 2-3 (bytes at src + 10).
    const size_t steps = Steps(groups, 5, 4, 26, 12, 48);
    const __m256i pick = _mm256_setr_epi8(4, 0, 4, 1, 4, 3, 4, 2, 4, 1, 4, 3, 9, 5, 9, 6, //
                                          4, 3, 4, 2, 4, 1, 4, 3, 9, 5, 9, 6, 9, 8, 9, 7);
    const __m256i mult = _mm256_setr_epi16(64, 16, 1, 4, 16, 1, 64, 16, 1, 4, 16, 1, 64, 16, 1, 4);
    const V lastPick = _mm_setr_epi8(4, 1, 4, 3, 9, 5, 9, 6, 9, 8, 9, 7, 9, 6, 9, 8);
    const V lastMult = _mm_setr_epi16(16, 1, 64, 16, 1, 4, 16, 1);
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t* p = src + 20 * i;
        Store32(dst + 24 * i, TenBit(_mm256_shuffle_epi8(Lanes(p, 5), pick), mult));
        Store16(dst + 24 * i + 16, TenBit(_mm_shuffle_epi8(Load(p + 10), lastPick), lastMult));
    }
    return steps * 4;
}

} // namespace DURVcsi2RowsAvx2
