// SPDX-License-Identifier: BSD-2-Clause
// The forward transform against the decoder's portable inverse: a block
// through both comes back within rounding, with no bias; and the quantiser's
// rounding, dead zone and caps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include "dsp/encoder_kernels.h"
#include "dsp/transform.h"
#include "encoder/quantizer.h"

namespace {

using tavp6::portable::forwardTransform;

struct Block {
    uint8_t pixels[64];
};

// Errors of source -> residual -> forward -> decoder's inverse onto the
// prediction, over many blocks.
struct RoundTripErrors {
    int32_t largest = 0;
    int64_t sum = 0;
    int64_t inexact = 0;
    int64_t offByTwo = 0;
    int64_t samples = 0;

    void add(const Block &source, const Block &prediction) {
        int16_t residual[64], coefficients[64];
        tavp6::portable::interResidual(source.pixels, 8, prediction.pixels, 8, residual);
        forwardTransform(residual, coefficients);
        Block rebuilt = prediction;
        tavp6::portable::transformAdd(rebuilt.pixels, coefficients, 8);
        for (int i = 0; i < 64; ++i) {
            const int32_t error = rebuilt.pixels[i] - source.pixels[i];
            largest = std::max(largest, std::abs(error));
            sum += error;
            inexact += error != 0;
            offByTwo += std::abs(error) >= 2;
            ++samples;
        }
    }
};

// Smooth shading, an edge and some texture, as in photographs.
Block naturalBlock(std::mt19937 &random) {
    Block block;
    const double base = double(random() % 200) + 28, gx = double(int(random() % 21) - 10),
                 gy = double(int(random() % 21) - 10), edge = double(int(random() % 121) - 60),
                 angle = double(random() % 628) / 100, texture = double(random() % 12);
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 8; ++k) {
            const double across = (k - 3.5) * std::cos(angle) + (j - 3.5) * std::sin(angle);
            double value = base + gx * (k - 3.5) + gy * (j - 3.5) + (across > 0 ? edge : 0) +
                           texture * std::sin(2.1 * k + 1.3 * j) + double(random() % 5) - 2;
            block.pixels[8 * j + k] = uint8_t(std::lround(std::clamp(value, 0.0, 255.0)));
        }
    }
    return block;
}

Block randomBlock(std::mt19937 &random) {
    Block block;
    for (uint8_t &pixel : block.pixels) pixel = uint8_t(random());
    return block;
}

TEST(ForwardTransform, RoundTripThroughTheDecodersInverse) {
    std::mt19937 random(6);
    Block flat128;
    std::fill(std::begin(flat128.pixels), std::end(flat128.pixels), uint8_t(128));
    RoundTripErrors noise, natural, intra;
    for (int n = 0; n < 20000; ++n) {
        // Full-range residuals (-255..255) from random pictures and predictions.
        noise.add(randomBlock(random), randomBlock(random));
        // A natural block predicted from a shifted, slightly different one.
        natural.add(naturalBlock(random), naturalBlock(random));
        intra.add(naturalBlock(random), flat128);
    }
    // The inverse's floored products pull its first outputs down a little
    // (most at the top-left pixel of blocks with many non-zero rows), so a
    // few pixels come back one below, very few two.
    for (const RoundTripErrors *errors : {&noise, &natural, &intra}) {
        const double samples = double(errors->samples);
        EXPECT_LE(errors->largest, 2);
        EXPECT_LT(double(errors->offByTwo) / samples, 0.003);
        EXPECT_LT(double(errors->inexact) / samples, 0.05);
        EXPECT_LT(std::fabs(double(errors->sum) / samples), 0.05);
    }
}

// The transform in double precision, rounded: the integer form may differ
// only where the exact value lies within 0.02 of a half (its basis has 16
// fractional bits).
TEST(ForwardTransform, EqualsTheRoundedExactTransform) {
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        int16_t residual[64], coefficients[64];
        for (int16_t &r : residual) r = int16_t(int(random() % 511) - 255);
        forwardTransform(residual, coefficients);
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
                double sum = 0;
                for (int j = 0; j < 8; ++j)
                    for (int k = 0; k < 8; ++k)
                        sum += residual[8 * j + k] * std::cos((2 * j + 1) * v * std::numbers::pi / 16) *
                               std::cos((2 * k + 1) * u * std::numbers::pi / 16);
                const double exact = 4 * (v ? 0.5 : std::sqrt(0.125)) * (u ? 0.5 : std::sqrt(0.125)) * sum;
                ASSERT_LE(std::fabs(coefficients[8 * v + u] - exact), 0.5 + 0.02) << v << ", " << u;
            }
        }
    }
}

TEST(ForwardTransform, KnownBlocks) {
    // A flat residual r has only a DC of 32 r, which the decoder turns back into r.
    for (const int16_t r : {-255, -1, 0, 2, 255}) {
        int16_t residual[64], coefficients[64];
        std::fill(std::begin(residual), std::end(residual), r);
        forwardTransform(residual, coefficients);
        EXPECT_EQ(coefficients[0], 32 * r);
        for (int i = 1; i < 64; ++i) EXPECT_EQ(coefficients[i], 0) << "r " << r << " at " << i;
    }
    // A single coefficient (0, 1) of 100 reads back from the decoder's rows
    // 4, 4, 2, 1, -1, -2, -4, -4; their transform has (0, 1) near 100 and
    // nothing in the vertical frequencies.
    int16_t residual[64], coefficients[64];
    const int16_t row[8] = {4, 4, 2, 1, -1, -2, -4, -4};
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) residual[8 * j + k] = row[k];
    forwardTransform(residual, coefficients);
    EXPECT_NEAR(coefficients[1], 100, 8);
    for (int v = 1; v < 8; ++v)
        for (int u = 0; u < 8; ++u) EXPECT_EQ(coefficients[8 * v + u], 0);
}

TEST(Quantizer, RoundingDeadZoneAndCaps) {
    struct Case {
        int16_t coefficient;
        int32_t factor;
        int32_t rounding;
        int16_t level;
    } cases[] = {
        {0, 100, 64, 0},        {49, 100, 64, 0},      {50, 100, 64, 1},    {-50, 100, 64, -1},
        {149, 100, 64, 1},      {150, 100, 64, 2},     {-250, 100, 64, -3}, // nearest
        {82, 100, 22, 0},       {83, 100, 22, 1},      {-199, 100, 0, -1}, // dead zone
        {32000, 4, 64, 2114},   {-32000, 4, 64, -2114},                     // token limit
        {32700, 328, 64, 99},   {-32700, 328, 64, -99},                     // 16-bit product
    };
    for (const Case &c : cases) {
        int16_t coefficients[64] = {}, levels[64];
        // The same value as DC and as an AC coefficient, each with its own factor.
        coefficients[0] = c.coefficient;
        coefficients[9] = c.coefficient;
        const tavp6enc::QuantizerRounding rounding{c.rounding, c.rounding};
        const int32_t nonZero = tavp6enc::quantizeBlock(coefficients, c.factor, c.factor, rounding, levels);
        EXPECT_EQ(levels[0], c.level) << c.coefficient << " / " << c.factor;
        EXPECT_EQ(levels[9], c.level) << c.coefficient << " / " << c.factor;
        EXPECT_EQ(nonZero, c.level != 0 ? 2 : 0);
    }
    // DC and AC use their own factor and rounding.
    int16_t coefficients[64] = {}, levels[64], rebuilt[64];
    coefficients[0] = 300;
    coefficients[1] = 300;
    coefficients[63] = -70;
    EXPECT_EQ(tavp6enc::quantizeBlock(coefficients, 200, 40, {64, 16}, levels), 3);
    EXPECT_EQ(levels[0], 2);
    EXPECT_EQ(levels[1], 7);
    EXPECT_EQ(levels[63], -1);
    tavp6enc::dequantizeBlock(levels, 200, 40, rebuilt);
    EXPECT_EQ(rebuilt[0], 400);
    EXPECT_EQ(rebuilt[1], 280);
    EXPECT_EQ(rebuilt[63], -40);
    // No factor lets a level's product leave 16 bits.
    for (int32_t factor = 1; factor <= 4000; ++factor) {
        int16_t extremes[64], extremeLevels[64];
        std::fill(std::begin(extremes), std::end(extremes), int16_t(-32768));
        extremes[1] = 32767;
        tavp6enc::quantizeBlock(extremes, factor, factor, {64, 64}, extremeLevels);
        ASSERT_LE(std::abs(extremeLevels[0] * factor), 32767) << factor;
        ASSERT_LE(std::abs(extremeLevels[1] * factor), 32767) << factor;
    }
}

} // namespace
