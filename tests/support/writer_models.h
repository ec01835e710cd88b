// SPDX-License-Identifier: BSD-2-Clause
// The writer's own copy of the probability models, kept in step with what a
// decoder holds after reading the same frames.
#pragma once

#include <cstdint>

namespace tavp6::test {

struct WriterModels {
    // Coefficients. acProbs is [plane class][TokenClass][band][node].
    uint8_t scanClass[64];
    uint8_t scanOrder[64]; // token index -> zigzag position
    uint8_t dcProbs[2][11];
    uint8_t acProbs[2][3][6][11];
    uint8_t dcContextProbs[2][3][5];
    uint8_t runProbs[2][14];
    // Macroblock types.
    uint8_t modeStats[3][10][2];
    uint8_t modeProbs[3][10][10];
    // Motion vectors.
    uint8_t mvIsLongProbs[2];
    uint8_t mvSignProbs[2];
    uint8_t mvShortProbs[2][7];
    uint8_t mvLongProbs[2][8];
};

// What a keyframe restores before its coefficient update.
void resetWriterModelsForKeyframe(WriterModels &models);
void buildWriterScanOrder(WriterModels &models);
// modeProbs from modeStats, for all three contexts.
void computeWriterModeProbs(WriterModels &models);
// First-DC-token probabilities per neighbour context, from dcProbs.
void deriveWriterDcContextProbs(WriterModels &models);

// A probability as the stream codes it: 7-bit literal v -> 2v, or 1 for 0.
inline uint8_t probabilityFromLiteral(uint32_t literal) {
    return literal == 0 ? 1 : static_cast<uint8_t>(2 * literal);
}

} // namespace tavp6::test
