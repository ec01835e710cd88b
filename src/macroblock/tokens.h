// SPDX-License-Identifier: BSD-2-Clause
// Coefficient tokens of one macroblock, boolean-coded or Huffman-coded.
#pragma once

#include "bitstream/bool_decoder.h"
#include "bitstream/huffman.h"
#include "macroblock/dc_prediction.h"
#include "models/models.h"

namespace tavp6 {

// What both token readers need of the frame.
struct TokenFrame {
    const CoefficientModel *model;
    const uint8_t *zigzagToStorage; // scan position to storage index
    int32_t acQuant;
};

// The boolean-coded tokens of six blocks; updates the DC token contexts.
void decodeCoefficientsBool(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                            int16_t (*coefficients)[64]);

// The Huffman-coded partition being read and its block-run counts.
struct HuffmanTokenReader {
    BitReader bits;
    int32_t zeroDcBlocksLeft[2]; // per plane class
    int32_t dcOnlyBlocksLeft[2];
};

void startHuffmanTokens(HuffmanTokenReader &reader, const BitReader &partition);
void decodeCoefficientsHuffman(HuffmanTokenReader &reader, const HuffmanTables &tables,
                               const TokenFrame &frame, int16_t (*coefficients)[64]);

} // namespace tavp6
