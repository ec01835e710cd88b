// SPDX-License-Identifier: BSD-2-Clause
// The encoder's distortion measures, portable forms.
#include "dsp/encoder_kernels.h"

namespace tavp6::portable {

uint32_t sad16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    uint32_t sum = 0;
    // Subtracting the smaller sample from the larger keeps each term non-negative, so the total is
    // at most 256 * 255 = 65280.
    for (int r = 0; r < 16; ++r, a += aStride, b += bStride)
        for (int c = 0; c < 16; ++c) sum += static_cast<uint32_t>(a[c] > b[c] ? a[c] - b[c] : b[c] - a[c]);
    return sum;
}

uint32_t sse8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    uint32_t sum = 0;
    for (int r = 0; r < 8; ++r, a += aStride, b += bStride)
        for (int c = 0; c < 8; ++c) {
            // Signed, as the difference runs from -255 to 255; 64 squares reach at most 4161600.
            const int32_t d = a[c] - b[c];
            sum += static_cast<uint32_t>(d * d);
        }
    return sum;
}

uint32_t satd8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    int32_t d[8][8];
    for (int i = 0; i < 8; ++i, a += aStride, b += bStride)
        for (int j = 0; j < 8; ++j) d[i][j] = a[j] - b[j];
    const auto transform = [](int32_t *v, int32_t step) {
        // In-place butterflies: half = 4 pairs 0 with 4 up to 3 with 7, then distances 2 and 1
        // follow.
        for (int half = 4; half >= 1; half /= 2)
            for (int i = 0; i < 8; ++i)
                if (!(i & half)) {
                    // Both inputs are read before either slot is overwritten.
                    const int32_t x = v[i * step], y = v[(i + half) * step];
                    v[i * step] = x + y;
                    v[(i + half) * step] = x - y;
                }
    };
    for (int i = 0; i < 8; ++i) transform(&d[i][0], 1);
    // Step 8 walks down a column, relying on the rows of d being contiguous.
    for (int j = 0; j < 8; ++j) transform(&d[0][j], 8);
    uint32_t sum = 0;
    for (auto &row : d)
        for (int32_t v : row) sum += static_cast<uint32_t>(v < 0 ? -v : v);
    // A uniform difference of 1 leaves one coefficient of 64, giving (64 + 2) >> 2 = 16.
    return (sum + 2) >> 2;
}

uint32_t satd16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    // Each quadrant keeps the full strides, so its rows skip over the neighbouring quadrant.
    return satd8x8(a, aStride, b, bStride) + satd8x8(a + 8, aStride, b + 8, bStride) +
           satd8x8(a + 8 * aStride, aStride, b + 8 * bStride, bStride) +
           satd8x8(a + 8 * aStride + 8, aStride, b + 8 * bStride + 8, bStride);
}

} // namespace tavp6::portable
