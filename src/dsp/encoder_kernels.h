// SPDX-License-Identifier: BSD-2-Clause
// The encoder's kernel table: the distortion measures, residuals, forward
// transform and coefficient mask of the analysis, filled once when an
// encoder is created (dsp/dispatch.h), with the portable forms that the
// others must match.
#pragma once

#include "common/common.h"

namespace tavp6 {

// A measure of the difference of two blocks (source against prediction or
// reconstruction).
using BlockDistanceFn = uint32_t (*)(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
// The residual of an intra block (the source less 128: the decoder adds
// 128), natural order.
using IntraResidualFn = void (*)(const uint8_t *source, int32_t stride, int16_t residual[64]);
// The residual of an inter block: the source less its prediction.
using InterResidualFn = void (*)(const uint8_t *source, int32_t sourceStride, const uint8_t *prediction,
                                 int32_t predictionStride, int16_t residual[64]);
// The forward DCT of a residual block, scaled so that the decoder's inverse
// gives the residual back: coefficient (v, u) is 4 * c(v) * c(u) * sum of
// residual(j, k) * cos((2j + 1) v pi / 16) * cos((2k + 1) u pi / 16), with
// c(0) = sqrt(1/8) and c(n) = 1/2, rounded to the nearest integer. Blocks in
// natural order (8 * row + column; coefficients 8 * vertical frequency +
// horizontal frequency). Every residual within -255..255 gives coefficients
// within -8160..8160.
using ForwardTransformFn = void (*)(const int16_t residual[64], int16_t coefficients[64]);
// Bit n set where coefficient n is at least `threshold` (1..32767) in magnitude.
using MagnitudeMaskFn = uint64_t (*)(const int16_t coefficients[64], int32_t threshold);

struct EncoderKernelTable {
    BlockDistanceFn sad16x16; // sum of absolute differences
    BlockDistanceFn sse8x8;   // sum of squared differences
    // Sum of absolute transformed differences: the 8x8 Hadamard transform of
    // the difference, its absolute values summed, (sum + 2) / 4 (about the
    // scale of the sum of absolute differences, closer to what coding costs).
    BlockDistanceFn satd8x8;
    // The same of a 16x16 block: those of its four 8x8 blocks, each rounded,
    // added.
    BlockDistanceFn satd16x16;
    IntraResidualFn intraResidual;
    InterResidualFn interResidual;
    ForwardTransformFn forwardTransform;
    MagnitudeMaskFn magnitudeMask;
};

namespace portable {
uint32_t sad16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t sse8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t satd8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t satd16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
void intraResidual(const uint8_t *source, int32_t stride, int16_t residual[64]);
void interResidual(const uint8_t *source, int32_t sourceStride, const uint8_t *prediction, int32_t predictionStride,
                   int16_t residual[64]);
void forwardTransform(const int16_t residual[64], int16_t coefficients[64]);
uint64_t magnitudeMask(const int16_t coefficients[64], int32_t threshold);
} // namespace portable

// The forward transform's basis by sample, value[k][u] = 2 c(u) cos((2k + 1)
// u pi / 16) (c(0) = sqrt(1/8), c(n) = 1/2) to 16 fractional bits, in single
// precision: one pass of the transform carries half of its scale of 4. Every
// form multiplies and adds in the order of the portable one.
struct ForwardTransformBasis {
    float value[8][8];
};
extern const ForwardTransformBasis forwardTransformBasis;

} // namespace tavp6
