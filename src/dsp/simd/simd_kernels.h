// SPDX-License-Identifier: BSD-2-Clause
// Processor-specific kernel forms (x86-64, and WebAssembly SIMD for the SSE
// and SSE2 ones). Each writes exactly the bytes of its portable form for
// every input; the transforms read their coefficients in transposed order
// (remapTransposed).
#pragma once

#include "dsp/encoder_kernels.h"
#include "dsp/kernels.h"

namespace tavp6 {

// SSE: 64-bit moves through XMM registers and cache hints, no MMX state.
namespace sse {
// One stride steps both pointers, so source and destination must share a row pitch. The 64-bit
// moves need no alignment.
void copyBlock8x8(uint8_t *dst, const uint8_t *src, int32_t stride);
// Hints only the line holding each row's first byte; a row that straddles two cache lines gets no
// hint for the second.
void prefetch8Rows(const uint8_t *src, int32_t stride);
} // namespace sse

// SSE2: 128-bit integer forms.
namespace sse2 {
// The coefficients must be 16-byte aligned, because they are read with aligned loads. They are
// left as they were, so clearing them is a separate step.
void transformIntra(uint8_t *dst, int16_t *coefficients, int32_t stride);
// A DC-only block whose residual rounds to 0 returns before dst is read or written.
void transformAdd(uint8_t *dst, int16_t *coefficients, int32_t stride);
// Block B's coefficients start 64 values after block A's.
void transformIntraPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
void transformAddPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
// Reads only coefficients[0] and coefficients[64]; the caller must already know that the other
// values of both blocks are zero, since they are ignored here.
void addDcPair(uint8_t *dstA, uint8_t *dstB, const int16_t *coefficients, int32_t stride);
// The DCs at 0, 64, 128 and 192 belong to the top left, top right, bottom left and bottom right
// blocks.
void addDc16x16(uint8_t *dst, const int16_t *coefficients, int32_t stride);
// Clears 48 x 16 = 768 bytes, which is six blocks of 64 coefficients.
void clearCoefficients(int16_t *coefficients);
// Rounds once, with weights that sum to 64: fx = 2, fy = 4 gives 24, 8, 24, 8. Reads nine columns
// and rows + 1 rows even when a fraction is 0.
void bilinear2D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows, int32_t fx,
                int32_t fy);
void bilinearHorizontal(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                        int32_t fraction);
void bilinearVertical(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                      int32_t fraction);
// Rounds after each pass, so it is not interchangeable with bilinear2D. With both fractions 4 and
// a lone 1 at the top right of four zeros, the first pass gives (4 + 4) >> 3 = 1 and the second 1
// again, while bilinear2D gives (16 + 32) >> 6 = 0.
void bilinearSeparablePair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB, int32_t stride,
                           int32_t fractionX, int32_t fractionY);
// Reads rows and columns -1..9 around the 8x8 block, so the source needs one pixel of margin
// before it and two after.
void fourTap2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY);
// pixelStep is the distance between taps: 1 filters along rows, stride down columns, and other
// values take a general loop.
void fourTap1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps);
int32_t sampleVariance(const uint8_t *src, int32_t stride);
int32_t sampleVarianceMask16x16(const uint8_t *src, int32_t stride, int32_t limit);
void bilinear16x16(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX, int32_t fractionY);
// taps is the whole table, indexed by each fraction. The vertical pass reads rows -1..17.
void fourTap16x16(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4], int32_t fractionX,
                  int32_t fractionY);
void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength);
void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength);
// The encoder's kernels.
uint32_t sad16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t sse8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t satd8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
void intraResidual(const uint8_t *source, int32_t stride, int16_t residual[64]);
void interResidual(const uint8_t *source, int32_t sourceStride, const uint8_t *prediction, int32_t predictionStride,
                   int16_t residual[64]);
void forwardTransform(const int16_t residual[64], int16_t coefficients[64]);
uint64_t magnitudeMask(const int16_t coefficients[64], int32_t threshold);
} // namespace sse2

// AVX2: two rows per register, 16-bit lanes of sixteen columns, and the
// byte shuffles and multiply-adds of AVX2 processors.
namespace avx2 {
// The coefficients need only 16-byte alignment, as each lane is loaded separately.
void transformIntraPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
void transformAddPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength);
void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength);
void bilinearSeparablePair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB, int32_t stride,
                           int32_t fractionX, int32_t fractionY);
void fourTap2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY);
void fourTap1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps);
void bilinear16x16(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX, int32_t fractionY);
void fourTap16x16(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4], int32_t fractionX,
                  int32_t fractionY);
} // namespace avx2

} // namespace tavp6
