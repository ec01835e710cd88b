// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the encoder's residuals, forward DCT and coefficient mask.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::sse2 {

namespace {

// Reads exactly eight bytes and widens them with zeros, so the difference of two such rows
// (-255..255) is exact in 16 bits.
TAVP6_ALWAYS_INLINE __m128i load8(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

TAVP6_ALWAYS_INLINE void store8(int16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

} // namespace

// Subtracting 128 centres the samples on zero: 0..255 becomes -128..127.
void intraResidual(const uint8_t *source, int32_t stride, int16_t residual[64]) {
    const __m128i bias = _mm_set1_epi16(128);
    for (int j = 0; j < 8; ++j, source += stride) store8(residual + 8 * j, _mm_sub_epi16(load8(source), bias));
}

void interResidual(const uint8_t *source, int32_t sourceStride, const uint8_t *prediction, int32_t predictionStride,
                   int16_t residual[64]) {
    for (int j = 0; j < 8; ++j, source += sourceStride, prediction += predictionStride)
        store8(residual + 8 * j, _mm_sub_epi16(load8(source), load8(prediction)));
}

// Rows first, then columns: basis is indexed by sample, then frequency. Float sums depend on their
// order, so regrouping the additions could change a rounded coefficient. The residual is read
// completely before the first coefficient is stored.
void forwardTransform(const int16_t residual[64], int16_t coefficients[64]) {
    // Four frequencies at a time, each sum in the order of the portable form.
    const auto &basis = forwardTransformBasis.value;
    __m128 rows[16];
    for (int j = 0; j < 8; ++j) {
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        for (int k = 0; k < 8; ++k) {
            const __m128 r = _mm_set1_ps(static_cast<float>(residual[8 * j + k]));
            low = _mm_add_ps(low, _mm_mul_ps(r, _mm_loadu_ps(basis[k])));
            high = _mm_add_ps(high, _mm_mul_ps(r, _mm_loadu_ps(basis[k] + 4)));
        }
        // Row j takes two registers: frequencies 0..3 at 2j, 4..7 at 2j + 1.
        rows[2 * j] = low;
        rows[2 * j + 1] = high;
    }
    for (int v = 0; v < 8; ++v) {
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        for (int j = 0; j < 8; ++j) {
            const __m128 b = _mm_set1_ps(basis[j][v]);
            low = _mm_add_ps(low, _mm_mul_ps(b, rows[2 * j]));
            high = _mm_add_ps(high, _mm_mul_ps(b, rows[2 * j + 1]));
        }
        // To the nearest integer (ties to even), at most 8160 in magnitude.
        store8(coefficients + 8 * v, _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high)));
    }
}

// Bit i is set where coefficient i has a magnitude of at least threshold. SSE2 compares words only
// for greater than, hence the limit one lower: with threshold 3 the limit is 2, so -3 sets its bit
// and 2 does not.
uint64_t magnitudeMask(const int16_t coefficients[64], int32_t threshold) {
    // The magnitude by a saturating negation: -32768 counts as 32767, which
    // reaches every threshold, as 32768 does.
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(threshold - 1));
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients + i + 8));
        const __m128i ma = _mm_max_epi16(a, _mm_subs_epi16(zero, a));
        const __m128i mb = _mm_max_epi16(b, _mm_subs_epi16(zero, b));
        // The saturating pack turns words of -1 and 0 into bytes of 0xFF and 0, still in
        // coefficient order.
        const __m128i reach = _mm_packs_epi16(_mm_cmpgt_epi16(ma, limit), _mm_cmpgt_epi16(mb, limit));
        // Widened to 64 bits before the shift, which reaches 48. Coefficient 43 is word 3 of b at
        // i = 32, so byte 11 and bit 43.
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(reach))) << i;
    }
    return mask;
}

} // namespace tavp6::sse2
