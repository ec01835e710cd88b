// SPDX-License-Identifier: BSD-2-Clause
// SSE2 variance measure of the 16 samples at even rows and columns, of one
// block or of the four blocks of a macroblock at once.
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

// Each even row's sixteen bytes hold the sampled columns of the left block
// (words 0..3) and of the right one (4..7): one byte sum of absolute
// differences gives the sums of both, one multiply-add their squares in
// pairs. The four measures are then formed side by side: (16 Q - S^2) >> 8
// is at least limit where 16 Q - S^2 is at least 256 limit (S^2 from a
// multiply-add of S, at most 4080, by itself).
int32_t sampleVarianceMask16x16(const uint8_t *src, int32_t stride, int32_t limit) {
    const __m128i evenBytes = _mm_set1_epi16(0x00FF), zero = _mm_setzero_si128();
    __m128i sums[2], squares[2];
    for (int half = 0; half < 2; ++half) {
        __m128i sum = zero, square = zero;
        for (int r = 0; r < 8; r += 2) {
            const __m128i row = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + (8 * half + r) * static_cast<ptrdiff_t>(stride))),
                evenBytes);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(row, zero));
            square = _mm_add_epi32(square, _mm_madd_epi16(row, row));
        }
        sums[half] = sum;      // 64-bit lanes: left, right
        squares[half] = square; // 32-bit lanes: left, left, right, right
    }
    // S and Q of the blocks top-left, top-right, bottom-left, bottom-right.
    const __m128i s = _mm_packs_epi32(sums[0], sums[1]);
    const __m128 topSquares = _mm_castsi128_ps(squares[0]), bottomSquares = _mm_castsi128_ps(squares[1]);
    const __m128i q = _mm_add_epi32(
        _mm_castps_si128(_mm_shuffle_ps(topSquares, bottomSquares, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(topSquares, bottomSquares, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m128i measure = _mm_sub_epi32(_mm_slli_epi32(q, 4), _mm_madd_epi16(s, s));
    const __m128i atLeast = _mm_cmpgt_epi32(measure, _mm_set1_epi32(256 * limit - 1));
    return _mm_movemask_ps(_mm_castsi128_ps(atLeast));
}

} // namespace tavp6::sse2
