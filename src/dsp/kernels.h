// SPDX-License-Identifier: BSD-2-Clause
// The kernel table: every pixel and transform operation goes through one of
// these slots, filled once when a decoder or an encoder is created
// (dsp/dispatch.h).
#pragma once

#include "common/common.h"

namespace tavp6 {

using TransformFn = void (*)(uint8_t *dst, int16_t *coefficients, int32_t stride);
// Two blocks stored one after the other (coefficients, coefficients + 64),
// at dstA and dstB with one stride: what transformIntra (transformIntraPair)
// or transformAdd (transformAddPair) writes for each.
using TransformPairFn = void (*)(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
// The residuals of DC-only blocks (no coefficient but the DC, which may be
// 0), stored one after the other, as transformAdd adds them: addDcPair two
// blocks at dstA and dstB; addDc16x16 four, at the 8x8 blocks of the 16x16
// area at dst in raster order.
using DcPairFn = void (*)(uint8_t *dstA, uint8_t *dstB, const int16_t *coefficients, int32_t stride);
using Dc16x16Fn = void (*)(uint8_t *dst, const int16_t *coefficients, int32_t stride);
using CopyBlockFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride);
using PrefetchFn = void (*)(const uint8_t *src, int32_t stride);
using Bilinear2DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                              int32_t fractionX, int32_t fractionY);
using Bilinear1DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                              int32_t fraction);
// Two blocks with one fraction (the chroma pair, or two luma blocks):
// each the horizontal bilinear filter of its nine rows, then the vertical
// one of those, as bilinearHorizontal (9 rows) and bilinearVertical (8)
// make it. A fraction may be 0 (that pass copies). A form may read 16
// bytes of each source row (the filter uses 9): every caller's windows
// have that much room, in the plane's border or the scratch.
using BilinearPairFn = void (*)(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB,
                                int32_t stride, int32_t fractionX, int32_t fractionY);
using FourTap2DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride,
                             const int16_t *tapsX, const int16_t *tapsY);
using FourTap1DFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
                             const int16_t *taps);
using VarianceFn = int32_t (*)(const uint8_t *src, int32_t stride);
// The luma of a macroblock with one vector, 16x16 at once: the four 8x8
// blocks (the second 8 columns on, the third 8 rows down) exactly as the
// 8x8 forms make them from the same offsets of src. A form reads no sample
// outside the window stated, so that a window in the picture is read in
// place up to its last column and row.
// bilinear16x16: as bilinearSeparablePair (a fraction may be 0; both 0
// copy); reads rows 0..16 and columns 0..16 of src.
using Bilinear16x16Fn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX,
                                 int32_t fractionY);
// fourTap16x16: with the taps of one set (taps[fraction]): fourTap2D where
// both fractions are set, fourTap1D along the one that is; reads rows
// -1..17 and columns -1..17 of src.
using FourTap16x16Fn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4],
                                int32_t fractionX, int32_t fractionY);
// sampleVarianceMask16x16: bit b set (b 0..3: the blocks top-left,
// top-right, bottom-left, bottom-right) where that block's sampleVariance
// is at least `limit`; reads rows 0..14 and columns 0..15 of src.
using VarianceMaskFn = int32_t (*)(const uint8_t *src, int32_t stride, int32_t limit);
// The source window of a block (12 rows of 16 bytes) copied from src to
// window (which may be src itself), then filtered across the vertical edge
// left of column edgeColumn and the horizontal edge above row edgeRow (3..9;
// 0: no such edge), in that order.
using FilteredWindowFn = void (*)(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn,
                                  int32_t edgeRow, int32_t strength);
// Two such windows with the same edges at once (two blocks with one vector):
// srcA to windowA and srcB to windowB.
using FilteredWindowPairFn = void (*)(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                                      int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength);
using ClearCoefficientsFn = void (*)(int16_t *coefficients);

struct KernelTable {
    TransformFn transformIntra;
    TransformFn transformAdd;
    TransformPairFn transformIntraPair;
    TransformPairFn transformAddPair;
    DcPairFn addDcPair;
    Dc16x16Fn addDc16x16;
    CopyBlockFn copyBlock8x8;
    FilteredWindowFn copyFilteredWindow;
    FilteredWindowPairFn copyFilteredWindowPair;
    PrefetchFn prefetch8Rows;
    Bilinear2DFn bilinear2D;
    Bilinear1DFn bilinearHorizontal;
    Bilinear1DFn bilinearVertical;
    BilinearPairFn bilinearSeparablePair;
    FourTap2DFn fourTap2D;
    FourTap1DFn fourTap1D;
    VarianceFn sampleVariance;
    Bilinear16x16Fn bilinear16x16;
    FourTap16x16Fn fourTap16x16;
    VarianceMaskFn sampleVarianceMask16x16;
    ClearCoefficientsFn clearCoefficients;
    // Scan position to the index at which the installed transforms read
    // that coefficient (their storage order of zigzagScan).
    uint8_t zigzagToStorage[64];
};

// Portable forms of the kernels that compute no pixels.
namespace portable {
void prefetch8Rows(const uint8_t *src, int32_t stride);
void clearCoefficients(int16_t *coefficients);
} // namespace portable

} // namespace tavp6

// The portable pixel forms, which the table's other forms must match.
#include "dsp/edge_filter.h"
#include "dsp/motion_compensation.h"
#include "dsp/transform.h"
