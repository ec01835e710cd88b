// SPDX-License-Identifier: BSD-2-Clause
// Vector candidates of a macroblock from its decoded neighbours.
#pragma once

#include "core/records.h"

namespace tavp6 {

struct VectorCandidates {
    MotionVector nearest;    // first distinct non-zero neighbour vector, or zero
    MotionVector near;       // the second, or zero
    int32_t nearestPosition; // index of the nearest in the search order
    int32_t modeContext;     // 0 both found, 1 none, 2 only the nearest
};

// The candidates of the macroblock at (row, column) among the neighbours
// that predict from `reference`.
VectorCandidates findVectorCandidates(const MacroblockGrid &grid, int32_t row, int32_t column,
                                      int32_t reference);

// The neighbours as the decoder's search reads them: per macroblock and
// reference (1 previous, 2 golden) one word, its vector where it predicts
// from that reference, else zero (a zero vector is never a candidate
// either). Three rows, the macroblock's and the two above it, each with two
// zero entries at either side, so that every neighbour is at a fixed
// distance and none needs a bounds check: what lies outside the frame reads
// as zero like a neighbour of another reference.
struct VectorKeyRows {
    uint64_t *storage; // 3 rows x stride words (a frame array)
    int32_t stride;    // words of a row: 2 x (mbCols + 4)
};

// The rows of one macroblock row: words of column 0, reference 1.
struct VectorKeyRow {
    uint64_t *current;
    const uint64_t *above;
    const uint64_t *aboveTwo;
};

inline constexpr int32_t vectorKeyRowsStride(int32_t mbCols) { return 2 * (mbCols + 4); }
// All zero, as before a frame's first row.
void resetVectorKeys(VectorKeyRows &keys);
VectorKeyRow vectorKeyRow(const VectorKeyRows &keys, int32_t row);

// A macroblock's words once its mode and vector are known.
TAVP6_ALWAYS_INLINE void recordVectorKey(const VectorKeyRow &row, int32_t column, int32_t mode, MotionVector v) {
    uint64_t word;
    __builtin_memcpy(&word, &v, sizeof word);
    const int32_t reference = modeReference[mode];
    row.current[2 * column] = reference == 1 ? word : 0;
    row.current[2 * column + 1] = reference == 2 ? word : 0;
}

VectorCandidates findVectorCandidates(const VectorKeyRow &row, int32_t column, int32_t reference);

// The vector a coded delta is added to: the nearest candidate where it is
// the macroblock above or the one to the left (the first two of the
// search), else zero.
TAVP6_ALWAYS_INLINE MotionVector predictedVector(const VectorCandidates &candidates) {
    return candidates.nearestPosition < 2 ? candidates.nearest : MotionVector{0, 0};
}

} // namespace tavp6
