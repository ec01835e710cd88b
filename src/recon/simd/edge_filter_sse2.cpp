// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the prediction edge filter: the twelve lines crossing an edge
// side by side. The correction f is computed in 16-bit lanes exactly as the
// portable form does; its magnitude (0..128) and the fold then fit bytes, and
// saturating byte arithmetic is the clamp of p0 + f and q0 - f to 0..255.
#include <emmintrin.h>

#include <cstring>

#include "recon/simd/simd_kernels.h"

namespace tavp6::sse2 {

namespace {

TAVP6_ALWAYS_INLINE __m128i load32(const uint8_t *p) { return _mm_loadu_si32(p); }

// Twelve bytes at p: bytes 0..7 in the low half, 8..11 above them.
TAVP6_ALWAYS_INLINE __m128i load12(const uint8_t *p) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), load32(p + 8));
}

TAVP6_ALWAYS_INLINE void store12(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    _mm_storeu_si32(p + 8, _mm_unpackhi_epi64(v, v));
}

// (p1 - q1 + 3 (q0 - p0) + 4) >> 3 in 16-bit lanes.
TAVP6_ALWAYS_INLINE __m128i rawCorrection(__m128i p1, __m128i p0, __m128i q0, __m128i q1) {
    const __m128i difference = _mm_sub_epi16(q0, p0);
    const __m128i f = _mm_add_epi16(_mm_sub_epi16(p1, q1), _mm_add_epi16(difference, _mm_add_epi16(difference, difference)));
    return _mm_srai_epi16(_mm_add_epi16(f, _mm_set1_epi16(4)), 3);
}

// Sixteen lines: f in two registers of eight 16-bit lanes; p0 and q0 bytes.
// Magnitudes strictly between S and 2S fold back to 2S - magnitude.
TAVP6_ALWAYS_INLINE void applyCorrection(__m128i fLow, __m128i fHigh, int32_t strength, __m128i &p0, __m128i &q0) {
    const __m128i signLow = _mm_srai_epi16(fLow, 15);
    const __m128i signHigh = _mm_srai_epi16(fHigh, 15);
    const __m128i magnitude = _mm_packus_epi16(_mm_sub_epi16(_mm_xor_si128(fLow, signLow), signLow),
                                               _mm_sub_epi16(_mm_xor_si128(fHigh, signHigh), signHigh));
    const __m128i negative = _mm_packs_epi16(signLow, signHigh);
    const __m128i s = _mm_set1_epi8(static_cast<char>(strength));
    const __m128i twiceS = _mm_add_epi8(s, s);
    // A magnitude of 128 compares as -128: never folded, as it must not be.
    const __m128i fold = _mm_and_si128(_mm_cmpgt_epi8(magnitude, s), _mm_cmpgt_epi8(twiceS, magnitude));
    const __m128i folded = _mm_sub_epi8(twiceS, magnitude);
    const __m128i limited = _mm_xor_si128(magnitude, _mm_and_si128(fold, _mm_xor_si128(magnitude, folded)));
    const __m128i down = _mm_and_si128(limited, negative);
    const __m128i up = _mm_andnot_si128(negative, limited);
    p0 = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
    q0 = _mm_adds_epu8(_mm_subs_epu8(q0, up), down);
}

TAVP6_ALWAYS_INLINE void store16(uint8_t *p, uint32_t v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(p, &x, 2);
}

// Two lines' (p0, q0) pairs from the low 32 bits of v.
TAVP6_ALWAYS_INLINE void storeTwoPairs(uint8_t *p, ptrdiff_t step, __m128i v) {
    const uint32_t pairs = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    store16(p, pairs);
    store16(p + step, pairs >> 16);
}

} // namespace

void filterHorizontalEdge(uint8_t *edgeStart, int32_t stride, int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    uint8_t *rowP0 = edgeStart - stride;
    const __m128i p1 = load12(edgeStart - 2 * static_cast<ptrdiff_t>(stride));
    __m128i p0 = load12(rowP0);
    __m128i q0 = load12(edgeStart);
    const __m128i q1 = load12(edgeStart + stride);
    const __m128i fLow = rawCorrection(_mm_unpacklo_epi8(p1, zero), _mm_unpacklo_epi8(p0, zero),
                                       _mm_unpacklo_epi8(q0, zero), _mm_unpacklo_epi8(q1, zero));
    const __m128i fHigh = rawCorrection(_mm_unpackhi_epi8(p1, zero), _mm_unpackhi_epi8(p0, zero),
                                        _mm_unpackhi_epi8(q0, zero), _mm_unpackhi_epi8(q1, zero));
    applyCorrection(fLow, fHigh, strength, p0, q0);
    store12(rowP0, p0);
    store12(edgeStart, q0);
}

void filterVerticalEdge(uint8_t *edgeStart, int32_t stride, int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    const ptrdiff_t step = stride;
    const uint8_t *line = edgeStart - 2;
    // Each line's p1 p0 q0 q1; pairs of lines interleaved byte by byte ...
    __m128i pairs[6];
    for (int i = 0; i < 6; ++i, line += 2 * step)
        pairs[i] = _mm_unpacklo_epi8(load32(line), load32(line + step));
    // ... then four lines of each sample side by side ...
    const __m128i lines0to3 = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    const __m128i lines4to7 = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    const __m128i lines8to11 = _mm_unpacklo_epi16(pairs[4], pairs[5]); // p1 | p0 | q0 | q1
    // ... and eight.
    const __m128i p = _mm_unpacklo_epi32(lines0to3, lines4to7); // p1 of lines 0..7 | p0
    const __m128i q = _mm_unpackhi_epi32(lines0to3, lines4to7); // q0 | q1
    const __m128i fLow = rawCorrection(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero),
                                       _mm_unpacklo_epi8(q, zero), _mm_unpackhi_epi8(q, zero));
    // Lines 8..11 in lanes 0..3 (the upper lanes compute nothing used).
    const __m128i p1p0 = _mm_unpacklo_epi8(lines8to11, zero);
    const __m128i q0q1 = _mm_unpackhi_epi8(lines8to11, zero);
    const __m128i fHigh = rawCorrection(p1p0, _mm_shuffle_epi32(p1p0, 0x4E), q0q1, _mm_shuffle_epi32(q0q1, 0x4E));
    __m128i p0 = _mm_unpackhi_epi64(p, _mm_slli_si128(lines8to11, 4)); // p0 of lines 0..11
    __m128i q0 = _mm_unpacklo_epi64(q, _mm_srli_si128(lines8to11, 8)); // q0 of lines 0..11
    applyCorrection(fLow, fHigh, strength, p0, q0);
    // Back as (p0, q0) byte pairs, two lines per 32 bits.
    const __m128i low = _mm_unpacklo_epi8(p0, q0);
    const __m128i high = _mm_unpackhi_epi8(p0, q0);
    uint8_t *out = edgeStart - 1;
    storeTwoPairs(out, step, low);
    storeTwoPairs(out + 2 * step, step, _mm_shuffle_epi32(low, 1));
    storeTwoPairs(out + 4 * step, step, _mm_shuffle_epi32(low, 2));
    storeTwoPairs(out + 6 * step, step, _mm_shuffle_epi32(low, 3));
    storeTwoPairs(out + 8 * step, step, high);
    storeTwoPairs(out + 10 * step, step, _mm_shuffle_epi32(high, 1));
}

} // namespace tavp6::sse2
