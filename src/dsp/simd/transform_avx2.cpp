// SPDX-License-Identifier: BSD-2-Clause
// AVX2 inverse transform of two blocks at once: the low 128-bit lane
// of every register holds the first block, the high lane the second, and
// each lane runs exactly the arithmetic of the SSE2 form (transform_sse2.cpp
// says why eight 16-bit lanes are exact when a pass's input magnitudes sum
// to less than kExactInputSum). A pair with an extreme block, or with two
// DC-only blocks, goes to the SSE2 form block by block, which has the exact
// and the flat paths.
//
// Built with -mavx2: this file uses intrinsics and file-local helpers only,
// so no inline function shared with other files is compiled for AVX2.
#include <immintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::avx2 {
namespace {

constexpr int16_t kExactInputSum = 32700;

template <uint32_t c> inline __m256i mulHigh(__m256i x) {
    if constexpr (c > 32767)
        return _mm256_add_epi16(_mm256_mulhi_epi16(x, _mm256_set1_epi16(static_cast<int16_t>(c - 65536))), x);
    else
        return _mm256_mulhi_epi16(x, _mm256_set1_epi16(static_cast<int16_t>(c)));
}

inline void idct8(__m256i x[8]) {
    constexpr uint32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080,
                       C7 = 12785;
    const __m256i a = _mm256_add_epi16(mulHigh<C1>(x[1]), mulHigh<C7>(x[7]));
    const __m256i b = _mm256_sub_epi16(mulHigh<C7>(x[1]), mulHigh<C1>(x[7]));
    const __m256i c = _mm256_add_epi16(mulHigh<C3>(x[3]), mulHigh<C5>(x[5]));
    const __m256i d = _mm256_sub_epi16(mulHigh<C3>(x[5]), mulHigh<C5>(x[3]));

    const __m256i ad = mulHigh<C4>(_mm256_sub_epi16(a, c));
    const __m256i bd = mulHigh<C4>(_mm256_sub_epi16(b, d));
    const __m256i cd = _mm256_add_epi16(a, c);
    const __m256i dd = _mm256_add_epi16(b, d);

    const __m256i e = mulHigh<C4>(_mm256_add_epi16(x[0], x[4]));
    const __m256i f = mulHigh<C4>(_mm256_sub_epi16(x[0], x[4]));
    const __m256i g = _mm256_add_epi16(mulHigh<C2>(x[2]), mulHigh<C6>(x[6]));
    const __m256i h = _mm256_sub_epi16(mulHigh<C6>(x[2]), mulHigh<C2>(x[6]));

    const __m256i ed = _mm256_sub_epi16(e, g);
    const __m256i gd = _mm256_add_epi16(e, g);
    const __m256i add = _mm256_add_epi16(f, ad);
    const __m256i fd = _mm256_sub_epi16(f, ad);
    const __m256i bdd = _mm256_sub_epi16(bd, h);
    const __m256i hd = _mm256_add_epi16(bd, h);

    x[0] = _mm256_add_epi16(gd, cd);
    x[1] = _mm256_add_epi16(add, hd);
    x[2] = _mm256_sub_epi16(add, hd);
    x[3] = _mm256_add_epi16(ed, dd);
    x[4] = _mm256_sub_epi16(ed, dd);
    x[5] = _mm256_add_epi16(fd, bdd);
    x[6] = _mm256_sub_epi16(fd, bdd);
    x[7] = _mm256_sub_epi16(gd, cd);
}

// The unpacks work within each 128-bit lane: two 8x8 transposes at once.
inline void transpose8x8(__m256i r[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// True when in every lane of both blocks the magnitudes of the eight
// inputs sum to less than kExactInputSum.
// The magnitudes are taken as unsigned (-32768 gives 32768) and summed
// with unsigned saturation, so one subtraction with saturation leaves a
// lane nonzero exactly where its sum reaches kExactInputSum.
inline bool passIsExact(const __m256i x[8]) {
    __m256i sum = _mm256_abs_epi16(x[0]);
    for (int i = 1; i < 8; ++i) sum = _mm256_adds_epu16(sum, _mm256_abs_epi16(x[i]));
    const __m256i over = _mm256_subs_epu16(sum, _mm256_set1_epi16(kExactInputSum - 1));
    return _mm256_testz_si256(over, over) != 0;
}

inline void storeTwoRows(uint8_t *dst, int32_t stride, __m128i packed) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + stride), _mm_unpackhi_epi64(packed, packed));
}

// Loads both blocks, block A in the low lanes; true when both are DC-only
// (zero blocks included).
inline bool loadPair(const int16_t *coefficients, __m256i v[8]) {
    const __m128i *in = reinterpret_cast<const __m128i *>(coefficients);
    __m256i ac = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) {
        v[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(in + i)),
                                       _mm_load_si128(in + 8 + i), 1);
        if (i > 0) ac = _mm256_or_si256(ac, v[i]);
    }
    ac = _mm256_or_si256(ac, _mm256_srli_si256(v[0], 2));  // (v, 0) for v > 0, in each block
    return _mm256_testz_si256(ac, ac) != 0;
}

// The residual rows of both blocks (lane k of v[j]: row j, column k of
// each), or false when either pass of either block needs the exact path.
// kIntra: the residuals plus 128, by rounding with 8 + 128 x 16; the add
// saturates, and where it does the sample is 255 either way.
template <bool kIntra> inline bool residualRowsPair(__m256i v[8]) {
    if (!passIsExact(v)) return false;
    idct8(v);
    transpose8x8(v);
    if (!passIsExact(v)) return false;
    idct8(v);
    if constexpr (kIntra) {
        const __m256i rounding = _mm256_set1_epi16(8 + 128 * 16);
        for (int j = 0; j < 8; ++j) v[j] = _mm256_srai_epi16(_mm256_adds_epi16(v[j], rounding), 4);
    } else {
        const __m256i eight = _mm256_set1_epi16(8);
        for (int j = 0; j < 8; ++j) v[j] = _mm256_srai_epi16(_mm256_add_epi16(v[j], eight), 4);
    }
    return true;
}

} // namespace

void transformIntraPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride) {
    __m256i v[8];
    if (loadPair(coefficients, v) || !residualRowsPair<true>(v)) {
        sse2::transformIntra(dstA, coefficients, stride);
        sse2::transformIntra(dstB, coefficients + 64, stride);
        return;
    }
    for (int j = 0; j < 8; j += 2, dstA += 2 * stride, dstB += 2 * stride) {
        const __m256i packed = _mm256_packus_epi16(v[j], v[j + 1]);  // rows j, j + 1 of each block
        storeTwoRows(dstA, stride, _mm256_castsi256_si128(packed));
        storeTwoRows(dstB, stride, _mm256_extracti128_si256(packed, 1));
    }
}

// The residual pair: as the intra pair, added to the predictions. Two
// DC-only blocks take the SSE2 DC pair, which does both in one pass; a
// DC-only block beside a full one goes through the transform in its lane,
// which gives it the same residual.
void transformAddPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride) {
    __m256i v[8];
    if (loadPair(coefficients, v)) {
        sse2::addDcPair(dstA, dstB, coefficients, stride);
        return;
    }
    if (!residualRowsPair<false>(v)) {
        sse2::transformAdd(dstA, coefficients, stride);
        sse2::transformAdd(dstB, coefficients + 64, stride);
        return;
    }
    const auto pixels = [&](const uint8_t *a, const uint8_t *b) {
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)),
                                                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b))));
    };
    for (int j = 0; j < 8; j += 2, dstA += 2 * stride, dstB += 2 * stride) {
        const __m256i r0 = _mm256_add_epi16(pixels(dstA, dstB), v[j]);
        const __m256i r1 = _mm256_add_epi16(pixels(dstA + stride, dstB + stride), v[j + 1]);
        const __m256i packed = _mm256_packus_epi16(r0, r1);
        storeTwoRows(dstA, stride, _mm256_castsi256_si128(packed));
        storeTwoRows(dstB, stride, _mm256_extracti128_si256(packed, 1));
    }
}

} // namespace tavp6::avx2
