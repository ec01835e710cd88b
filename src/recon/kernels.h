// SPDX-License-Identifier: BSD-2-Clause
// The kernel table: every pixel and transform operation goes through one of
// these slots, filled once when a decoder is created.
#pragma once

#include "common.h"

namespace tavp6 {

using TransformFn = void (*)(uint8_t *dst, int16_t *coefficients, int32_t stride);
using RemapFn = int32_t (*)(int32_t naturalPosition);
using CopyBlockFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride);
using PrefetchFn = void (*)(const uint8_t *src, int32_t stride);
using Bilinear2DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                              int32_t fractionX, int32_t fractionY);
using Bilinear1DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                              int32_t fraction);
using Bicubic2DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride,
                             const int16_t *tapsX, const int16_t *tapsY);
using Bicubic1DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
                             const int16_t *taps);
using VarianceFn = int32_t (*)(const uint8_t *src, int32_t stride);
using ClearCoefficientsFn = void (*)(int16_t *coefficients);
using EndFrameFn = void (*)();

// Reconstruction calls the slots without checking for null, so those it uses must be filled
// beforehand.
struct KernelTable {
    TransformFn transformIntra;
    // Adds to the samples already in dst, unlike transformIntra, which reconstruction calls with
    // no prediction written.
    TransformFn transformAdd;
    // Must be chosen together with the two transforms, since it gives the place where they expect
    // a coefficient.
    RemapFn remapCoefficientPosition;
    // One stride serves both source and destination, here and in the interpolation slots, so a
    // temporary block has to use the plane's pitch. It may be negative.
    CopyBlockFn copyBlock8x8;
    CopyBlockFn copyBlock12x12;
    // Only a hint: it must not change any sample.
    PrefetchFn prefetch8Rows;
    Bilinear2DFn bilinear2D;
    // Fractions count eighths of a sample. The row count is a parameter because a horizontal pass
    // that feeds a vertical one needs nine rows instead of eight.
    Bilinear1DFn bilinearHorizontal;
    Bilinear1DFn bilinearVertical;
    Bicubic2DFn bicubic2D;
    // pixelStep is the distance between neighbouring taps: 1 filters along a row, the stride
    // filters down a column.
    Bicubic1DFn bicubic1D;
    // Compared directly with the stream's variance limit to choose between filters, so a form with
    // another scale would change the decoded picture.
    VarianceFn sampleVariance;
    ClearCoefficientsFn clearCoefficients;
    EndFrameFn endFrame;
};

// Four-tap filter taps: 17 sets x 8 eighth-sample fractions x 4 taps.
extern const int16_t BicubicTaps[17][8][4];

// Portable forms, usable directly by tests and benchmarks.
namespace portable {
// The signatures in this namespace match the slot types, so these functions can be stored in a
// table directly; change both together.
void transformIntra(uint8_t *dst, int16_t *coefficients, int32_t stride);
void transformAdd(uint8_t *dst, int16_t *coefficients, int32_t stride);
int32_t remapNaturalOrder(int32_t p);
void copyBlock8x8(uint8_t *dst, const uint8_t *src, int32_t stride);
void copyBlock12x12(uint8_t *dst, const uint8_t *src, int32_t stride);
void prefetch8Rows(const uint8_t *src, int32_t stride);
void bilinear2D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows, int32_t fx,
                int32_t fy);
void bilinearHorizontal(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                        int32_t fraction);
void bilinearVertical(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                      int32_t fraction);
void bicubic2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY);
void bicubic1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps);
int32_t sampleVariance(const uint8_t *src, int32_t stride);
void clearCoefficients(int16_t *coefficients);
void endFrame();
} // namespace portable

// Storage orders of the transform forms.
int32_t remapQuadrantTransposed(int32_t p);
int32_t remapTransposed(int32_t p);

} // namespace tavp6
