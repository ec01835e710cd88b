// SPDX-License-Identifier: BSD-2-Clause
// Constant tables of the bitstream, as the writer needs them. Kept apart from
// the decoder's copies on purpose: a typo on either side shows up as a failed
// round trip instead of cancelling out.
#pragma once

#include <cstdint>

#include "support/bool_encoder.h"

namespace tavp6::test::tables {

// Keyframe defaults.
extern const uint8_t defaultScanClass[64];
extern const uint8_t defaultRunProbs[2][14];
extern const uint8_t defaultMvIsLongProbs[2];
extern const uint8_t defaultMvSignProbs[2];
extern const uint8_t defaultMvShortProbs[2][7];
extern const uint8_t defaultMvLongProbs[2][8];
extern const uint8_t defaultModeStats[3][10][2];

// Macroblock-type model update.
extern const uint8_t presetModeStats[16][3][10][2];
extern const uint8_t modeStatsDeltaProbs[6];
extern const WriterTreeNode modeStatsDeltaTree[13];

// Motion-vector model update.
extern const uint8_t mvIsLongUpdateProbs[2];
extern const uint8_t mvSignUpdateProbs[2];
extern const uint8_t mvShortUpdateProbs[2][7];
extern const uint8_t mvLongUpdateProbs[2][8];

// Coefficient model update; acUpdateProbs is [TokenClass][plane class][band].
extern const uint8_t dcUpdateProbs[2][11];
extern const uint8_t scanUpdateProbs[64];
extern const uint8_t runUpdateProbs[2][14];
extern const uint8_t acUpdateProbs[3][2][6][11];
extern const int32_t dcContextWeights[3][5][2]; // (multiplier, addend)

// Macroblock layer.
extern const WriterTreeNode modeTree[19];
extern const WriterTreeNode shortVectorTree[15];
extern const WriterTreeNode largeTokenTree[11];
extern const WriterTreeNode zeroRunTree[17];
extern const int8_t candidatePositions[12][2]; // (column offset, row offset)
extern const uint8_t modeReference[10];
extern const uint8_t coefficientBand[64];

struct TokenCategory {
    int32_t firstValue;
    int32_t extraBits;
    uint8_t bitProbs[11]; // probability of extra bit i
};
extern const TokenCategory tokenCategories[6];

// Huffman weight maps: node receiving branch 0 / branch 1 of probability i.
extern const uint8_t tokenTreeMap[2][11];
extern const uint8_t runTreeMap[2][8];

} // namespace tavp6::test::tables
