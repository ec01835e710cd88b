// SPDX-License-Identifier: BSD-2-Clause
// Macroblock modes, vectors and the records that carry them between stages.
#pragma once

#include "common/common.h"

namespace tavp6 {

struct MotionVector {
    int32_t x;
    int32_t y;
};

enum MacroblockMode : int32_t {
    InterZeroVector = 0,
    Intra = 1,
    InterCodedVector = 2,
    InterNearest = 3,
    InterNear = 4,
    GoldenZeroVector = 5,
    GoldenCodedVector = 6,
    InterFourVectors = 7,
    GoldenNearest = 8,
    GoldenNear = 9,
};

// The mode the first macroblock of a frame follows (for its mode context).
inline constexpr int32_t kModeBeforeFrame = InterZeroVector;

// Reference frame of each mode: 0 none (intra), 1 previous, 2 golden.
inline constexpr int32_t modeReference[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};

// Whether a mode predicts through block vectors: every inter mode but the
// two zero-vector ones (a vector taken from a candidate may still be zero).
inline constexpr bool modeHasVector[10] = {false, false, true, true, true, false, true, true, true, true};
static_assert(!modeHasVector[Intra] && !modeHasVector[InterZeroVector] && !modeHasVector[GoldenZeroVector]);

// The luma block whose vector an InterFourVectors macroblock leaves to the
// vector candidates of later ones.
inline constexpr int32_t kFourVectorsCandidateBlock = 3;

struct MacroblockInfo {
    MotionVector vector; // for InterFourVectors, that of luma block kFourVectorsCandidateBlock
    int32_t mode;
};

// The mode and vector records of a frame's macroblocks, row by row.
struct MacroblockGrid {
    MacroblockInfo *info; // mbCols x mbRows entries
    int32_t mbCols;
    int32_t mbRows;
};

// One left or above neighbour block for DC prediction and the DC token context.
struct BlockContext {
    int32_t referenceFrame; // -1 when none
    int16_t dc;             // after prediction, before dequantisation
    uint8_t dcNonZero;      // boolean-coded token context
};

// The macroblock being decoded: its six coefficient blocks (in the storage
// order of the installed transform), its block vectors, where its blocks lie
// in the planes, and the mode of the macroblock before it.
struct CurrentMacroblock {
    alignas(16) int16_t coefficients[6][64];
    uint8_t rowsWritten[6]; // per block: rows of eight entries the token reader may have written
    MotionVector blockVectors[6];
    int32_t blockOffsets[6];
    int32_t previousMode;
};

// The mode of one macroblock and the vectors of its six blocks, as the
// first partition gives them (read a row ahead of the tokens where these
// come from a partition of their own).
struct MacroblockModeRecord {
    MotionVector blockVectors[6];
    int32_t mode;
};

// The vector of both chroma blocks of InterFourVectors: the mean of the four
// luma vectors, each component truncated toward zero.
TAVP6_ALWAYS_INLINE MotionVector fourVectorChromaVector(const MotionVector luma[4]) {
    const int32_t sumX = luma[0].x + luma[1].x + luma[2].x + luma[3].x;
    const int32_t sumY = luma[0].y + luma[1].y + luma[2].y + luma[3].y;
    return MotionVector{sumX / 4, sumY / 4};
}

// Blocks 0..3 luma in raster order, 4 U, 5 V.
inline constexpr int32_t blockPlane[6] = {0, 0, 0, 0, 1, 2};
inline constexpr int32_t blockPlaneClass[6] = {0, 0, 0, 0, 1, 1};
inline constexpr int32_t blockLeftIndex[6] = {0, 0, 1, 1, 2, 3};
inline constexpr int32_t blockOffsetX[6] = {0, 8, 0, 8, 0, 0};
inline constexpr int32_t blockOffsetY[6] = {0, 0, 8, 8, 0, 0};

} // namespace tavp6
