// SPDX-License-Identifier: BSD-2-Clause
// SSE2 variance measure of the 16 samples at even rows and columns.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::sse2 {

int32_t sampleVariance(const uint8_t *src, int32_t stride) {
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const auto twoRows = [&](const uint8_t *row) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 2 * stride));
        return _mm_and_si128(_mm_unpacklo_epi64(a, b), evenBytes);  // 8 samples as words
    };
    const __m128i upper = twoRows(src), lower = twoRows(src + 4 * stride);
    // Sum: each word is a byte with a zero high byte, so a byte sum of
    // absolute differences against zero adds the samples.
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(upper, zero), _mm_sad_epu8(lower, zero));
    __m128i squares = _mm_add_epi32(_mm_madd_epi16(upper, upper), _mm_madd_epi16(lower, lower));
    squares = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, _MM_SHUFFLE(1, 0, 3, 2)));
    squares = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t sum = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    const int32_t sumOfSquares = _mm_cvtsi128_si32(squares);
    return (16 * sumOfSquares - sum * sum) >> 8;
}

} // namespace tavp6::sse2
