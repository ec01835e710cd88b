// SPDX-License-Identifier: BSD-2-Clause
// Macroblock modes and coded vectors of inter frames.
#pragma once

#include "bitstream/bool_decoder.h"
#include "macroblock/records.h"
#include "macroblock/vector_prediction.h"
#include "models/models.h"

namespace tavp6 {

// The mode of the macroblock at (row, column): its grid entry and the block
// vectors of `macroblock` are filled and its previousMode advanced.
int32_t decodeMacroblockMode(BoolDecoder &decoder, const ProbabilityModels &models,
                             MacroblockGrid &grid, CurrentMacroblock &macroblock, int32_t row,
                             int32_t column);

// A coded vector: the delta read, added to the nearest candidate when it is
// the macroblock above or to the left.
MotionVector decodeMotionVector(BoolDecoder &decoder, const MvModel &model,
                                const VectorCandidates &candidates);

// The four luma vectors of InterFourVectors and the chroma vector they give.
void decodeFourVectors(BoolDecoder &decoder, const MvModel &model,
                       const VectorCandidates &candidates, MotionVector blockVectors[6]);

} // namespace tavp6
