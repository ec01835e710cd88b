// SPDX-License-Identifier: BSD-2-Clause
// Portable motion-compensation kernels: block copies, bilinear and four-tap
// interpolation, and the variance measure that chooses between them.
#include <cstring>

#include "dsp/motion_compensation.h"

namespace tavp6 {
namespace {

// Four-tap filter of one sample: rounded, shifted (towards minus infinity)
// and clamped.
TAVP6_ALWAYS_INLINE uint8_t fourTap(int32_t a, int32_t b, int32_t c, int32_t e,
                                    const int16_t *t) {
    // Adding 64, half of 128, rounds to nearest: taps 0, 128, 0, 0 give (128 * b + 64) >> 7 = b.
    // Negative taps can push the value outside 0..255, hence the clamp.
    return clampToByte((t[0] * a + t[1] * b + t[2] * c + t[3] * e + 64) >> 7);
}

} // namespace

namespace portable {

void copyBlock8x8(uint8_t *dst, const uint8_t *src, int32_t stride) {
    for (int r = 0; r < 8; ++r, dst += stride, src += stride) std::memcpy(dst, src, 8);
}

// Weighs all four neighbours in one step and rounds once, so it can differ from
// bilinearSeparablePair, which rounds after each pass. With both fractions 4 and samples 0, 1
// above 0, 0 this gives (16 + 32) >> 6 = 0, the pair form 1. It reads 9 columns of rows + 1 rows
// even where a fraction is 0.
void bilinear2D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows, int32_t fx,
                int32_t fy) {
    // For fractions in 0..8 the weights sum to 64, so the result is at most (64 * 255 + 32) >> 6 =
    // 255 and needs no clamp.
    const int32_t w00 = (8 - fx) * (8 - fy), w01 = fx * (8 - fy);
    const int32_t w10 = (8 - fx) * fy, w11 = fx * fy;
    for (int r = 0; r < rows; ++r, dst += stride, src += stride) {
        const uint8_t *below = src + stride;
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<uint8_t>(
                (w00 * src[c] + w01 * src[c + 1] + w10 * below[c] + w11 * below[c + 1] + 32) >> 6);
    }
}

// The one-direction forms read only the samples they weigh: 9 columns of
// `rows` rows, or 8 columns of rows + 1 rows.
void bilinearHorizontal(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                        int32_t fraction) {
    for (int r = 0; r < rows; ++r, dst += stride, src += stride)
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<uint8_t>((src[c] * (8 - fraction) + src[c + 1] * fraction + 4) >> 3);
}

// Fraction 0 gives (8 * s + 4) >> 3 = s, a plain copy, which bilinearOnePassPair relies on when
// both fractions are 0. The row below the last is read even then.
void bilinearVertical(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                      int32_t fraction) {
    for (int r = 0; r < rows; ++r, dst += stride, src += stride) {
        const uint8_t *below = src + stride;
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<uint8_t>((src[c] * (8 - fraction) + below[c] * fraction + 4) >> 3);
    }
}

void bilinearSeparablePair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB, int32_t stride,
                           int32_t fractionX, int32_t fractionY) {
    // Leaving out a pass with fraction 0 changes no value, since that pass would return its input.
    if (bilinearOnePassPair<bilinearHorizontal, bilinearVertical>(dstA, dstB, srcA, srcB, stride, fractionX,
                                                                  fractionY))
        return;
    for (int block = 0; block < 2; ++block) {
        uint8_t *dst = block == 0 ? dstA : dstB;
        const uint8_t *row = block == 0 ? srcA : srcB;
        // Nine rows, because output row 7 weighs rows 7 and 8. Rounding the first pass back to
        // bytes is part of the result.
        uint8_t temporary[9][8];
        for (int r = 0; r < 9; ++r, row += stride)
            for (int c = 0; c < 8; ++c)
                temporary[r][c] =
                    static_cast<uint8_t>((row[c] * (8 - fractionX) + row[c + 1] * fractionX + 4) >> 3);
        for (int r = 0; r < 8; ++r, dst += stride)
            for (int c = 0; c < 8; ++c)
                dst[c] = static_cast<uint8_t>(
                    (temporary[r][c] * (8 - fractionY) + temporary[r + 1][c] * fractionY + 4) >> 3);
    }
}

void fourTap1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps) {
    for (int r = 0; r < 8; ++r, dst += stride, src += stride)
        for (int c = 0; c < 8; ++c) {
            // A pixelStep of 1 filters along the row, one of stride down the column. The taps
            // reach one step back and two ahead, so the vertical case reads rows -1..9.
            const uint8_t *x = src + c;
            dst[c] = fourTap(x[-pixelStep], x[0], x[pixelStep], x[2 * pixelStep], taps);
        }
}

// Horizontal pass over source rows -1..9 into a clamped temporary, then the
// vertical pass over it.
void fourTap2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY) {
    uint8_t temporary[11][8];
    const uint8_t *row = src - stride;
    for (int r = 0; r < 11; ++r, row += stride)
        for (int c = 0; c < 8; ++c)
            temporary[r][c] = fourTap(row[c - 1], row[c], row[c + 1], row[c + 2], tapsX);
    // Temporary row r holds source row r - 1, so output row r weighs temporary rows r..r + 3.
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c)
            dst[c] = fourTap(temporary[r][c], temporary[r + 1][c], temporary[r + 2][c],
                             temporary[r + 3][c], tapsY);
}

// Variance measure of the 16 samples at even rows and columns.
int32_t sampleVariance(const uint8_t *src, int32_t stride) {
    int32_t sum = 0, sumOfSquares = 0;
    for (int r = 0; r < 8; r += 2, src += 2 * stride)
        for (int c = 0; c < 8; c += 2) {
            sum += src[c];
            sumOfSquares += src[c] * src[c];
        }
    // The difference is 256 times the variance, and the shift drops the fraction: eight samples of
    // 10 and eight of 20 give (16 * 4000 - 240 * 240) >> 8 = 25. Both terms are at most 16646400,
    // so int32_t holds them.
    return (16 * sumOfSquares - sum * sum) >> 8;
}

// The 16x16 forms: the four blocks by the 8x8 forms.
void bilinear16x16(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX, int32_t fractionY) {
    const ptrdiff_t down = 8 * static_cast<ptrdiff_t>(stride);
    for (int half = 0; half < 2; ++half, dst += down, src += down)
        bilinearSeparablePair(dst, dst + 8, src, src + 8, stride, fractionX, fractionY);
}

void fourTap16x16(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4], int32_t fractionX,
                  int32_t fractionY) {
    for (int b = 0; b < 4; ++b) {
        const ptrdiff_t offset = (b >> 1) * 8 * static_cast<ptrdiff_t>(stride) + (b & 1) * 8;
        // Both fractions 0 also lands here and runs the horizontal filter with taps[0].
        if (fractionY == 0)
            fourTap1D(dst + offset, src + offset, stride, 1, taps[fractionX]);
        else if (fractionX == 0)
            fourTap1D(dst + offset, src + offset, stride, stride, taps[fractionY]);
        else
            fourTap2D(dst + offset, src + offset, stride, taps[fractionX], taps[fractionY]);
    }
}

int32_t sampleVarianceMask16x16(const uint8_t *src, int32_t stride, int32_t limit) {
    int32_t mask = 0;
    for (int b = 0; b < 4; ++b) {
        const ptrdiff_t offset = (b >> 1) * 8 * static_cast<ptrdiff_t>(stride) + (b & 1) * 8;
        // Bit b follows the block order of fourTap16x16: left to right, then down. Blocks 0 and 3
        // at or above the limit give 1 | 8 = 9.
        if (sampleVariance(src + offset, stride) >= limit) mask |= 1 << b;
    }
    return mask;
}

} // namespace portable
} // namespace tavp6
