// SPDX-License-Identifier: BSD-2-Clause
// The transformed-difference measure against its definition: the 8x8
// Hadamard transform (entries (-1)^popcount(i & j)) of the difference in both
// directions, absolute values summed, divided by 4 with rounding; in the
// portable forms and in those this processor runs.
#include <gtest/gtest.h>

#include <random>

#include "dsp/dispatch.h"
#include "encoder/block_metrics.h"

namespace {

uint32_t satdByDefinition(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride) {
    int64_t sum = 0;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            int64_t c = 0;
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    const int sign = (__builtin_popcount(u & i) + __builtin_popcount(v & j)) & 1 ? -1 : 1;
                    c += sign * (a[i * aStride + j] - b[i * bStride + j]);
                }
            sum += c < 0 ? -c : c;
        }
    return static_cast<uint32_t>((sum + 2) / 4);
}

TEST(BlockMetrics, TransformedDifferencesFollowTheirDefinition) {
    for (const tavp6::CpuFeatures features : {tavp6::CpuFeatures{0}, tavp6::detectProcessorFeatures()}) {
        tavp6::EncoderKernelTable k;
        tavp6::installEncoderKernels(k, features);
        std::mt19937 random(3);
        uint8_t a[24 * 24], b[24 * 24];
        for (int round = 0; round < 50; ++round) {
            // Random samples, and the extremes: 255 against 0 everywhere.
            for (int i = 0; i < 24 * 24; ++i) {
                a[i] = round == 0 ? 255 : static_cast<uint8_t>(random());
                b[i] = round == 0 ? 0 : static_cast<uint8_t>(random() % (round % 3 ? 256 : 8));
            }
            EXPECT_EQ(k.satd8x8(a + 1, 24, b + 3, 24), satdByDefinition(a + 1, 24, b + 3, 24)) << round;
            uint32_t quarters = 0;
            for (int y = 0; y < 16; y += 8)
                for (int x = 0; x < 16; x += 8) quarters += satdByDefinition(a + y * 24 + x, 24, b + y * 24 + x, 24);
            EXPECT_EQ(tavp6enc::satd16x16(k, a, 24, b, 24), quarters) << round;
        }
        // A constant difference is all DC: 64 times it, over 4.
        for (int i = 0; i < 24 * 24; ++i) {
            a[i] = 10;
            b[i] = 7;
        }
        EXPECT_EQ(k.satd8x8(a, 24, b, 24), 48u);
        EXPECT_EQ(tavp6enc::satdFromMean8x8(k, a, 24), 0u);
    }
}

} // namespace
