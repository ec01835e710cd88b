// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the prediction edge filter: the twelve lines crossing an edge
// side by side in 16-bit lanes. The correction is computed exactly as the
// portable form does (it fits 16 bits), and packing with unsigned saturation
// is its clamp to 0..255.
#include <emmintrin.h>

#include <cstring>

#include "recon/simd/simd_kernels.h"

namespace tavp6::sse2 {

namespace {

TAVP6_ALWAYS_INLINE __m128i load32(const uint8_t *p) {
    return _mm_loadu_si32(p);
}

TAVP6_ALWAYS_INLINE void store32(uint8_t *p, __m128i v) {
    _mm_storeu_si32(p, v);
}

// Four bytes of each of four lines, one line per 32-bit lane.
TAVP6_ALWAYS_INLINE __m128i loadFourLines(const uint8_t *p, ptrdiff_t step) {
    const __m128i a = _mm_unpacklo_epi32(load32(p), load32(p + step));
    const __m128i b = _mm_unpacklo_epi32(load32(p + 2 * step), load32(p + 3 * step));
    return _mm_unpacklo_epi64(a, b);
}

TAVP6_ALWAYS_INLINE void storeFourLines(uint8_t *p, ptrdiff_t step, __m128i v) {
    store32(p, v);
    store32(p + step, _mm_shuffle_epi32(v, 1));
    store32(p + 2 * step, _mm_shuffle_epi32(v, 2));
    store32(p + 3 * step, _mm_shuffle_epi32(v, 3));
}

// Twelve bytes at p: bytes 0..7 in the low half, 8..11 above them.
TAVP6_ALWAYS_INLINE __m128i load12(const uint8_t *p) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), load32(p + 8));
}

TAVP6_ALWAYS_INLINE void store12(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    store32(p + 8, _mm_unpackhi_epi64(v, v));
}

// The corrected p0 and q0 of eight lines (16-bit lanes).
struct Corrected {
    __m128i p0, q0;
};

TAVP6_ALWAYS_INLINE Corrected correct(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i strength,
                                      __m128i twiceStrength) {
    const __m128i difference = _mm_sub_epi16(q0, p0);
    __m128i f = _mm_add_epi16(_mm_sub_epi16(p1, q1), _mm_add_epi16(difference, _mm_add_epi16(difference, difference)));
    f = _mm_srai_epi16(_mm_add_epi16(f, _mm_set1_epi16(4)), 3);
    const __m128i sign = _mm_srai_epi16(f, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(f, sign), sign);
    // Magnitudes strictly between S and 2S fold back to 2S - magnitude.
    const __m128i fold = _mm_and_si128(_mm_cmpgt_epi16(magnitude, strength), _mm_cmpgt_epi16(twiceStrength, magnitude));
    const __m128i limited = _mm_add_epi16(magnitude, _mm_and_si128(fold, _mm_sub_epi16(twiceStrength,
                                                                                           _mm_add_epi16(magnitude, magnitude))));
    const __m128i limitedF = _mm_sub_epi16(_mm_xor_si128(limited, sign), sign);
    return {_mm_add_epi16(p0, limitedF), _mm_sub_epi16(q0, limitedF)};
}

} // namespace

void filterHorizontalEdge(uint8_t *edgeStart, int32_t stride, int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_set1_epi16(static_cast<int16_t>(strength));
    const __m128i s2 = _mm_add_epi16(s, s);
    uint8_t *rowP0 = edgeStart - stride;
    const __m128i p1 = load12(edgeStart - 2 * static_cast<ptrdiff_t>(stride));
    const __m128i p0 = load12(rowP0);
    const __m128i q0 = load12(edgeStart);
    const __m128i q1 = load12(edgeStart + stride);
    const Corrected low = correct(_mm_unpacklo_epi8(p1, zero), _mm_unpacklo_epi8(p0, zero),
                                  _mm_unpacklo_epi8(q0, zero), _mm_unpacklo_epi8(q1, zero), s, s2);
    const Corrected high = correct(_mm_unpackhi_epi8(p1, zero), _mm_unpackhi_epi8(p0, zero),
                                   _mm_unpackhi_epi8(q0, zero), _mm_unpackhi_epi8(q1, zero), s, s2);
    store12(rowP0, _mm_packus_epi16(low.p0, high.p0));
    store12(edgeStart, _mm_packus_epi16(low.q0, high.q0));
}

void filterVerticalEdge(uint8_t *edgeStart, int32_t stride, int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_set1_epi16(static_cast<int16_t>(strength));
    const __m128i s2 = _mm_add_epi16(s, s);
    // The four samples p1 p0 q0 q1 of each line, four lines per register.
    uint8_t *const first = edgeStart - 2;
    const ptrdiff_t step = stride;
    const __m128i rows0 = loadFourLines(first, step);
    const __m128i rows1 = loadFourLines(first + 4 * step, step);
    const __m128i rows2 = loadFourLines(first + 8 * step, step);
    // Transposed: lines 0..7 and 8..11 (and four unused) of each sample.
    const __m128i t0 = _mm_unpacklo_epi8(rows0, rows1);
    const __m128i t1 = _mm_unpackhi_epi8(rows0, rows1);
    const __m128i t2 = _mm_unpacklo_epi8(rows2, zero);
    const __m128i t3 = _mm_unpackhi_epi8(rows2, zero);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1);
    const __m128i u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3);
    const __m128i u3 = _mm_unpackhi_epi8(t2, t3);
    const __m128i lowP = _mm_unpacklo_epi8(u0, u1);  // p1 of lines 0..7, then p0
    const __m128i lowQ = _mm_unpackhi_epi8(u0, u1);  // q0, then q1
    const __m128i highP = _mm_unpacklo_epi8(u2, u3); // lines 8..15
    const __m128i highQ = _mm_unpackhi_epi8(u2, u3);
    const Corrected low = correct(_mm_unpacklo_epi8(lowP, zero), _mm_unpackhi_epi8(lowP, zero),
                                  _mm_unpacklo_epi8(lowQ, zero), _mm_unpackhi_epi8(lowQ, zero), s, s2);
    const Corrected high = correct(_mm_unpacklo_epi8(highP, zero), _mm_unpackhi_epi8(highP, zero),
                                   _mm_unpacklo_epi8(highQ, zero), _mm_unpackhi_epi8(highQ, zero), s, s2);
    // Back as whole lines (p1, p0, q0, q1 with p1 and q1 unchanged), four
    // lines per register, so that later wider loads of the window can take
    // their bytes from these stores.
    const __m128i p1 = _mm_unpacklo_epi64(lowP, highP);
    const __m128i q1 = _mm_unpackhi_epi64(lowQ, highQ);
    const __m128i p0 = _mm_packus_epi16(low.p0, high.p0);
    const __m128i q0 = _mm_packus_epi16(low.q0, high.q0);
    const __m128i leftLow = _mm_unpacklo_epi8(p1, p0), rightLow = _mm_unpacklo_epi8(q0, q1);
    const __m128i leftHigh = _mm_unpackhi_epi8(p1, p0), rightHigh = _mm_unpackhi_epi8(q0, q1);
    storeFourLines(first, step, _mm_unpacklo_epi16(leftLow, rightLow));
    storeFourLines(first + 4 * step, step, _mm_unpackhi_epi16(leftLow, rightLow));
    storeFourLines(first + 8 * step, step, _mm_unpacklo_epi16(leftHigh, rightHigh));
}

} // namespace tavp6::sse2
