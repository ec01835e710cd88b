// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/block_metrics.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

uint32_t deviation8x8(const uint8_t *a, int32_t stride) {
    uint32_t total = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) total += a[r * stride + c];
    const int32_t mean = static_cast<int32_t>((total + 32) >> 6);
    uint32_t sum = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int32_t d = a[r * stride + c] - mean;
            sum += static_cast<uint32_t>(d < 0 ? -d : d);
        }
    return sum;
}

} // namespace tavp6enc
