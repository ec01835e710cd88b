// SPDX-License-Identifier: BSD-2-Clause
// AVX2 form of the encoder's transformed differences of a 16x16 block: the
// low 128-bit lane of every register holds the left 8x8 block, the high lane
// the right one, and each lane runs exactly the arithmetic of the SSE2
// satd8x8.
//
// Built with -mavx2: this file uses intrinsics, file-local helpers and the
// helpers of headers for AVX2 files only, so no inline function shared with
// other files is compiled for AVX2.
#include <immintrin.h>

#include "dsp/simd/simd_kernels.h"
#include "dsp/simd/transpose_avx2.h"

namespace tavp6::avx2 {

namespace {

// Sixteen samples widened to 16 bits: the left eight in the low lane.
inline __m256i load16(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

inline void butterfly(__m256i &a, __m256i &b) {
    const __m256i sum = _mm256_add_epi16(a, b);
    b = _mm256_sub_epi16(a, b);
    a = sum;
}

// The 8-point Hadamard transform down the columns (outputs in some order).
inline void hadamardColumns(__m256i r[8]) {
    for (int i = 0; i < 4; ++i) butterfly(r[i], r[i + 4]);
    butterfly(r[0], r[2]);
    butterfly(r[1], r[3]);
    butterfly(r[4], r[6]);
    butterfly(r[5], r[7]);
    for (int i = 0; i < 8; i += 2) butterfly(r[i], r[i + 1]);
}

// The sum of the four 32-bit values of a 128-bit lane.
inline uint32_t sumLane(__m128i sum) {
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// The two 8x8 blocks side by side from a and b, each rounded as satd8x8 rounds.
inline uint32_t satdPair(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    // Differences within -255..255 stay within 16 bits through both passes (64 * 255).
    __m256i r[8];
    for (int i = 0; i < 8; ++i, a += aStride, b += bStride) r[i] = _mm256_sub_epi16(load16(a), load16(b));
    hadamardColumns(r);
    transpose8x8(r);
    hadamardColumns(r);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_abs_epi16(r[i]), ones));
    const uint32_t left = sumLane(_mm256_castsi256_si128(sum));
    const uint32_t right = sumLane(_mm256_extracti128_si256(sum, 1));
    return ((left + 2) >> 2) + ((right + 2) >> 2);
}

} // namespace

uint32_t satd16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    return satdPair(a, aStride, b, bStride) + satdPair(a + 8 * aStride, aStride, b + 8 * bStride, bStride);
}

} // namespace tavp6::avx2
