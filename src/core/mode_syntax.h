// SPDX-License-Identifier: BSD-2-Clause
// The coded forms of macroblock modes and vector deltas that a reader and a
// writer of them share.
#pragma once

#include "common/bool_decoder.h"

namespace tavp6 {

// The tree of a mode that differs from the previous macroblock's, read with
// probabilities 1 to 9 of the mode's context.
inline constexpr BoolTreeNode modeTree[19] = {
    {8, 1},  {4, 2}, {2, 4}, {0, 0},  {-2, 0}, {2, 5},  {-3, 0}, {-4, 0}, {4, 3},  {2, 6},
    {-1, 0}, {-7, 0}, {4, 7}, {2, 8}, {-5, 0}, {-6, 0}, {2, 9},  {-8, 0}, {-9, 0},
};

// How InterFourVectors gives the vector of each luma block (a 2-bit literal
// per block, before the blocks' coded deltas).
enum BlockVectorSource : int32_t {
    BlockZeroVector = 0,
    BlockCodedVector = 1,
    BlockNearest = 2,
    BlockNear = 3,
};

// Bits of a long vector delta in the order they are coded; bit 3 comes last,
// and only when a higher bit is set (otherwise it is implied).
inline constexpr int longDeltaBitOrder[7] = {0, 1, 2, 7, 6, 5, 4};

} // namespace tavp6
