// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/block_metrics.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dsp/simd/transpose_sse2.h"
#endif

namespace tavp6enc {

uint32_t sad16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 16; ++r, a += aStride, b += bStride) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(x, y));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
#else
    uint32_t sum = 0;
    for (int r = 0; r < 16; ++r, a += aStride, b += bStride)
        for (int c = 0; c < 16; ++c) sum += static_cast<uint32_t>(a[c] > b[c] ? a[c] - b[c] : b[c] - a[c]);
    return sum;
#endif
}

uint32_t sad8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, a += aStride, b += bStride) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(a));
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(x, y));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
#else
    uint32_t sum = 0;
    for (int r = 0; r < 8; ++r, a += aStride, b += bStride)
        for (int c = 0; c < 8; ++c) sum += static_cast<uint32_t>(a[c] > b[c] ? a[c] - b[c] : b[c] - a[c]);
    return sum;
#endif
}

uint32_t sse8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    uint32_t sum = 0;
    for (int r = 0; r < 8; ++r, a += aStride, b += bStride)
        for (int c = 0; c < 8; ++c) {
            const int32_t d = a[c] - b[c];
            sum += static_cast<uint32_t>(d * d);
        }
    return sum;
}

#if defined(__SSE2__)
namespace {

TAVP6_ALWAYS_INLINE void butterfly(__m128i &a, __m128i &b) {
    const __m128i sum = _mm_add_epi16(a, b);
    b = _mm_sub_epi16(a, b);
    a = sum;
}

// The 8-point Hadamard transform down the columns (outputs in some order).
TAVP6_ALWAYS_INLINE void hadamardColumns(__m128i r[8]) {
    for (int i = 0; i < 4; ++i) butterfly(r[i], r[i + 4]);
    butterfly(r[0], r[2]);
    butterfly(r[1], r[3]);
    butterfly(r[4], r[6]);
    butterfly(r[5], r[7]);
    for (int i = 0; i < 8; i += 2) butterfly(r[i], r[i + 1]);
}

} // namespace
#endif

uint32_t satd8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
#if defined(__SSE2__)
    // Differences within -255..255 stay within 16 bits through both passes (64 * 255).
    __m128i r[8];
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i, a += aStride, b += bStride) {
        const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)), zero);
        const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b)), zero);
        r[i] = _mm_sub_epi16(x, y);
    }
    hadamardColumns(r);
    tavp6::transpose8x8(r);
    hadamardColumns(r);
    __m128i sum = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    for (int i = 0; i < 8; ++i) {
        const __m128i magnitude = _mm_max_epi16(r[i], _mm_sub_epi16(zero, r[i]));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(magnitude, ones));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return (static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) + 2) >> 2;
#else
    int32_t d[8][8];
    for (int i = 0; i < 8; ++i, a += aStride, b += bStride)
        for (int j = 0; j < 8; ++j) d[i][j] = a[j] - b[j];
    const auto transform = [](int32_t *v, int32_t step) {
        for (int half = 4; half >= 1; half /= 2)
            for (int i = 0; i < 8; ++i)
                if (!(i & half)) {
                    const int32_t x = v[i * step], y = v[(i + half) * step];
                    v[i * step] = x + y;
                    v[(i + half) * step] = x - y;
                }
    };
    for (int i = 0; i < 8; ++i) transform(&d[i][0], 1);
    for (int j = 0; j < 8; ++j) transform(&d[0][j], 8);
    uint32_t sum = 0;
    for (auto &row : d)
        for (int32_t v : row) sum += static_cast<uint32_t>(v < 0 ? -v : v);
    return (sum + 2) >> 2;
#endif
}

uint32_t satd16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    return satd8x8(a, aStride, b, bStride) + satd8x8(a + 8, aStride, b + 8, bStride) +
           satd8x8(a + 8 * aStride, aStride, b + 8 * bStride, bStride) +
           satd8x8(a + 8 * aStride + 8, aStride, b + 8 * bStride + 8, bStride);
}

uint32_t satdFromMean8x8(const uint8_t *a, int32_t stride) {
    uint32_t total = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) total += a[r * stride + c];
    uint8_t flat[64];
    std::memset(flat, static_cast<int>((total + 32) >> 6), sizeof(flat));
    return satd8x8(a, stride, flat, 8);
}

} // namespace tavp6enc
