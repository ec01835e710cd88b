// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/block_metrics.h"

#include <cstring>

namespace tavp6enc {

uint32_t satd16x16(const EncoderKernelTable &k, const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    return k.satd8x8(a, aStride, b, bStride) + k.satd8x8(a + 8, aStride, b + 8, bStride) +
           k.satd8x8(a + 8 * aStride, aStride, b + 8 * bStride, bStride) +
           k.satd8x8(a + 8 * aStride + 8, aStride, b + 8 * bStride + 8, bStride);
}

uint32_t satdFromMean8x8(const EncoderKernelTable &k, const uint8_t *a, int32_t stride) {
    uint32_t total = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) total += a[r * stride + c];
    uint8_t flat[64];
    std::memset(flat, static_cast<int>((total + 32) >> 6), sizeof(flat));
    return k.satd8x8(a, stride, flat, 8);
}

} // namespace tavp6enc
