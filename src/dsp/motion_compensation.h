// SPDX-License-Identifier: BSD-2-Clause
// Motion-compensation kernels (portable forms): block copies, bilinear and
// four-tap interpolation, and the variance measure that chooses between them.
#pragma once

#include "common/common.h"

namespace tavp6 {

// Four-tap filter taps: 17 sets x 8 eighth-sample fractions x 4 taps.
extern const int16_t fourTapFilters[17][8][4];

namespace portable {
void copyBlock8x8(uint8_t *dst, const uint8_t *src, int32_t stride);
void bilinear2D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows, int32_t fx,
                int32_t fy);
void bilinearHorizontal(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                        int32_t fraction);
void bilinearVertical(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                      int32_t fraction);
void fourTap2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY);
void fourTap1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps);
void bilinearSeparablePair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB, int32_t stride,
                           int32_t fractionX, int32_t fractionY);
int32_t sampleVariance(const uint8_t *src, int32_t stride);
void bilinear16x16(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX, int32_t fractionY);
void fourTap16x16(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4], int32_t fractionX,
                  int32_t fractionY);
int32_t sampleVarianceMask16x16(const uint8_t *src, int32_t stride, int32_t limit);
} // namespace portable

// A bilinear pair (as bilinearSeparablePair) where a fraction is 0, made by
// a form's one-direction kernels: that fraction's pass copies, and is left
// out. False where both fractions are set.
template <auto kHorizontal, auto kVertical>
TAVP6_ALWAYS_INLINE bool bilinearOnePassPair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB,
                                             int32_t stride, int32_t fractionX, int32_t fractionY) {
    if (fractionX != 0 && fractionY != 0) return false;
    if (fractionX == 0) {
        kVertical(dstA, srcA, stride, 8, fractionY);
        kVertical(dstB, srcB, stride, 8, fractionY);
    } else {
        kHorizontal(dstA, srcA, stride, 8, fractionX);
        kHorizontal(dstB, srcB, stride, 8, fractionX);
    }
    return true;
}

} // namespace tavp6
