// SPDX-License-Identifier: BSD-2-Clause
// Coefficient tokens of one macroblock, boolean-coded or Huffman-coded.
#pragma once

#include "common/bool_decoder.h"
#include "core/dc_prediction.h"
#include "core/models.h"
#include "decoder/huffman.h"

namespace tavp6 {

// What both token readers need of the frame, set up once per frame by
// startTokenFrame.
struct TokenFrame {
    const CoefficientModel *model;
    int32_t acQuant;
    uint8_t storageIndex[64]; // scan position to storage index (the frame's scan order)
    // [plane class][token class][scan position][node]: the AC probabilities
    // of the position's band (acProbs[plane class][token class][band]), one
    // load away from the position, where looking its band up first would be
    // a second load on the way from a zero run's length to the next
    // decision. Nodes 11 to 15 are zero.
    uint8_t positionProbs[2][3][64][16];
    // The DC token's probabilities by plane class and neighbour context:
    // nodes 0 to 4 of its context, the rest of its plane class, so that it
    // walks the tree with one pointer as the other positions do.
    uint8_t dcProbs[2][3][16];
};

void startTokenFrame(TokenFrame &frame, const CoefficientModel &model, const uint8_t *zigzagToStorage,
                     int32_t acQuant);

// The boolean-coded tokens of six blocks into zeroed blocks; updates the DC
// token contexts. rowsWritten[b]: how many rows of eight storage entries of
// block b may be non-zero now (at least 1: DC prediction writes entry 0).
void decodeCoefficientsBool(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                            int16_t (*coefficients)[64], uint8_t *rowsWritten);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVP6_HAVE_LZCNT_FORM 1
// The same, normalising with LZCNT: only where the processor has it.
void decodeCoefficientsBoolLzcnt(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                                 int16_t (*coefficients)[64], uint8_t *rowsWritten);
#endif

// The Huffman-coded partition being read and its block-run counts.
struct HuffmanTokenReader {
    BitReader bits;
    int32_t zeroDcBlocksLeft[2]; // per plane class
    int32_t dcOnlyBlocksLeft[2];
};

void HuffmanTokenReader_start(HuffmanTokenReader &reader, const BitReader &partition);
void decodeCoefficientsHuffman(HuffmanTokenReader &reader, const HuffmanTables &tables,
                               const TokenFrame &frame, int16_t (*coefficients)[64], uint8_t *rowsWritten);

// Zeroes what the token readers wrote, after the blocks were used: row 0 of
// each block when no block has more (sparse residuals), else all six blocks.
// One branch per macroblock: a loop over each block's rows would take a
// branch per block, which the processor mispredicts where row counts vary.
TAVP6_ALWAYS_INLINE void clearWrittenCoefficients(int16_t (*coefficients)[64], const uint8_t *rowsWritten) {
    uint32_t rows = 0;
    for (int b = 0; b < 6; ++b) rows |= rowsWritten[b];
    if (rows == 1) {
        for (int b = 0; b < 6; ++b) __builtin_memset(coefficients[b], 0, 16);
    } else {
        __builtin_memset(coefficients, 0, 6 * 64 * sizeof(int16_t));
    }
}

} // namespace tavp6
