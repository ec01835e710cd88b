// SPDX-License-Identifier: BSD-2-Clause
// Writer of inter-frame macroblock modes and motion vectors. It searches the
// vector candidates as a decoder does, so it codes every decision with the
// probabilities the decoder will use.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/bool_encoder.h"
#include "support/frame_syntax.h"
#include "support/writer_models.h"

namespace tavp6::test {

struct WriterMacroblockInfo {
    int32_t mode = kInterZeroVector;
    WriterVector vector; // for InterFourVectors, the vector of luma block 3
};

struct ModeWriterState {
    int32_t mbRows = 0;
    int32_t mbCols = 0;
    std::vector<WriterMacroblockInfo> info; // row x mbCols + column
    int32_t previousMode = kInterZeroVector;
    WriterVector nearest;
    WriterVector near;
    int32_t nearestPosition = 0; // kept when a search finds nothing, like a decoder
};

// Candidate context (0 two candidates, 1 none, 2 one) for reference 1
// (previous) or 2 (golden); sets nearest, near and nearestPosition.
int32_t findWriterVectorCandidates(ModeWriterState &state, int32_t row, int32_t column, int32_t reference);

// Codes the mode and vectors of the macroblock at (row, column), records it
// for later candidate searches and returns the six block vectors.
std::array<WriterVector, 6> writeMacroblockMode(BoolEncoder &encoder, const MacroblockSyntax &macroblock,
                                                const WriterModels &models, ModeWriterState &state,
                                                int32_t row, int32_t column);

// The coded form of one vector component delta (-255..255).
void writeVectorComponent(BoolEncoder &encoder, const WriterModels &models, int component, int32_t delta);

} // namespace tavp6::test
