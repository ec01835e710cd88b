// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the encoder's distortion measures.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"
#include "dsp/simd/transpose_sse2.h"

namespace tavp6::sse2 {

namespace {

// Eight samples widened to 16 bits.
TAVP6_ALWAYS_INLINE __m128i load8(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

TAVP6_ALWAYS_INLINE void butterfly(__m128i &a, __m128i &b) {
    const __m128i sum = _mm_add_epi16(a, b);
    b = _mm_sub_epi16(a, b);
    a = sum;
}

// The 8-point Hadamard transform down the columns (outputs in some order).
TAVP6_ALWAYS_INLINE void hadamardColumns(__m128i r[8]) {
    // The three rounds pair registers 4, 2 and 1 apart. The output order does not matter to
    // satd8x8, which sums every magnitude.
    for (int i = 0; i < 4; ++i) butterfly(r[i], r[i + 4]);
    butterfly(r[0], r[2]);
    butterfly(r[1], r[3]);
    butterfly(r[4], r[6]);
    butterfly(r[5], r[7]);
    for (int i = 0; i < 8; i += 2) butterfly(r[i], r[i + 1]);
}

// The sum of the four 32-bit lanes.
TAVP6_ALWAYS_INLINE uint32_t sumLanes(__m128i sum) {
    // 0x4E swaps the 64-bit halves and 0xB1 the neighbouring lanes: 1, 2, 3, 4 becomes 4, 6, 4, 6
    // and then 10 in each lane.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

} // namespace

uint32_t sad16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 16; ++r, a += aStride, b += bStride) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(x, y));
    }
    // _mm_sad_epu8 leaves one sum in each 64-bit half. After 16 rows each is at most 16 * 8 * 255
    // = 32640, so the low 32 bits of a half hold it whole.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

uint32_t sse8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    // Each pair of squares is at most 2 * 255 * 255, each lane's sum of 16 at most 1040400.
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, a += aStride, b += bStride) {
        const __m128i d = _mm_sub_epi16(load8(a), load8(b));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
    }
    return sumLanes(sum);
}

uint32_t satd8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    // Differences within -255..255 stay within 16 bits through both passes (64 * 255).
    __m128i r[8];
    for (int i = 0; i < 8; ++i, a += aStride, b += bStride) r[i] = _mm_sub_epi16(load8(a), load8(b));
    hadamardColumns(r);
    // Transposing between the passes lets the same column transform run along the rows.
    transpose8x8(r);
    hadamardColumns(r);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        // SSE2 has no 16-bit absolute value, so the larger of x and -x is taken. Values stay
        // within 16320 either way, so the negation cannot overflow.
        const __m128i magnitude = _mm_max_epi16(r[i], _mm_sub_epi16(zero, r[i]));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(magnitude, ones));
    }
    // A constant difference of 1 leaves a single coefficient of 64, giving (64 + 2) >> 2 = 16.
    return (sumLanes(sum) + 2) >> 2;
}

// Each 8x8 block is rounded before the four are added. Rounding the total once could give another
// value, and the AVX2 form also rounds block by block to match.
uint32_t satd16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    return satd8x8(a, aStride, b, bStride) + satd8x8(a + 8, aStride, b + 8, bStride) +
           satd8x8(a + 8 * aStride, aStride, b + 8 * bStride, bStride) +
           satd8x8(a + 8 * aStride + 8, aStride, b + 8 * bStride + 8, bStride);
}

} // namespace tavp6::sse2
