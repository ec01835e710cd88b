// SPDX-License-Identifier: BSD-2-Clause
// Macroblock modes and coded vectors of inter frames.
#pragma once

#include "bitstream/bool_decoder.h"
#include "macroblock/records.h"
#include "macroblock/vector_prediction.h"
#include "models/models.h"

namespace tavp6 {

// The tree of a mode that differs from the previous macroblock's, read with
// probabilities 1 to 9 of the mode's context (the encoder writes its paths).
inline constexpr BoolTreeNode modeTree[19] = {
    {8, 1},  {4, 2}, {2, 4}, {0, 0},  {-2, 0}, {2, 5},  {-3, 0}, {-4, 0}, {4, 3},  {2, 6},
    {-1, 0}, {-7, 0}, {4, 7}, {2, 8}, {-5, 0}, {-6, 0}, {2, 9},  {-8, 0}, {-9, 0},
};

// The mode of the macroblock at (row, column) into `record`, its grid entry
// and its vector words in `keys` (the row's), with its block vectors;
// previousMode advanced.
void decodeMacroblockMode(BoolDecoder &decoder, const ProbabilityModels &models, MacroblockGrid &grid,
                          const VectorKeyRow &keys, int32_t &previousMode, MacroblockModeRecord &record, int32_t row,
                          int32_t column);

// A coded vector: the delta read, added to the nearest candidate when it is
// the macroblock above or to the left.
MotionVector decodeMotionVector(BoolDecoder &decoder, const MvModel &model,
                                const VectorCandidates &candidates);

// The four luma vectors of InterFourVectors and the chroma vector they give.
void decodeFourVectors(BoolDecoder &decoder, const MvModel &model,
                       const VectorCandidates &candidates, MotionVector blockVectors[6]);

} // namespace tavp6
