// SPDX-License-Identifier: BSD-2-Clause
// Vector candidates of a macroblock from its decoded neighbours.
#pragma once

#include "macroblock/records.h"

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

} // namespace tavp6
