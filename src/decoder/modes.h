// SPDX-License-Identifier: BSD-2-Clause
// Macroblock modes and coded vectors of inter frames.
#pragma once

#include "common/bool_decoder.h"
#include "core/mode_syntax.h"
#include "core/models.h"
#include "core/records.h"
#include "core/vector_prediction.h"

namespace tavp6 {

// The mode of the macroblock at (row, column) into `record`, its grid entry
// and its vector words in `keys` (the row's), with its block vectors;
// previousMode advanced.
void decodeMacroblockMode(BoolDecoder &decoder, const ProbabilityModels &models, MacroblockGrid &grid,
                          const VectorKeyRow &keys, int32_t &previousMode, MacroblockModeRecord &record, int32_t row,
                          int32_t column);

// A coded vector: the delta read, added to predictedVector(candidates).
MotionVector decodeMotionVector(BoolDecoder &decoder, const MvModel &model,
                                const VectorCandidates &candidates);

// The four luma vectors of InterFourVectors and the chroma vector they give.
void decodeFourVectors(BoolDecoder &decoder, const MvModel &model,
                       const VectorCandidates &candidates, MotionVector blockVectors[6]);

} // namespace tavp6
