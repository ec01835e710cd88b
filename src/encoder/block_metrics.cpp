// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/block_metrics.h"

#include <cstring>

namespace tavp6enc {

// Scores blocks through the kernel table, either against a second block or against a flat block
// built from the source's own 8x8 means, so that both kinds of score come from the same kernels.
uint32_t satd16x16(const EncoderKernelTable &k, const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    return k.satd16x16(a, aStride, b, bStride);
}

uint32_t satdFromMean8x8(const EncoderKernelTable &k, const uint8_t *a, int32_t stride) {
    uint32_t total = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) total += a[r * stride + c];
    uint8_t flat[64];
    // Rounded mean of 64 samples; the largest total, 16320, gives 255, so it fits a byte.
    std::memset(flat, static_cast<int>((total + 32) >> 6), sizeof(flat));
    return k.satd8x8(a, stride, flat, 8);
}

uint32_t satdFromMeans16x16(const EncoderKernelTable &k, const uint8_t *a, int32_t stride) {
    uint8_t flat[16 * 16];
    for (int block = 0; block < 4; ++block) {
        const uint8_t *corner = a + (block >> 1) * 8 * stride + (block & 1) * 8;
        uint32_t total = 0;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) total += corner[r * stride + c];
        // Fills this quarter of the flat block, whose stride is 16: block 3 starts at 8 * 16 + 8 =
        // 136.
        for (int r = 0; r < 8; ++r)
            std::memset(flat + ((block >> 1) * 8 + r) * 16 + (block & 1) * 8, static_cast<int>((total + 32) >> 6), 8);
    }
    return k.satd16x16(a, stride, flat, 16);
}

} // namespace tavp6enc
