// SPDX-License-Identifier: BSD-2-Clause
// Boolean-coded coefficient tokens of one macroblock.
#include "macroblock/scan_tables.h"
#include "macroblock/token_categories.h"
#include "macroblock/tokens.h"

namespace tavp6 {

namespace {

constexpr BoolTreeNode largeTokenTree[11] = {
    {4, 6}, {2, 7}, {0, 0}, {-1, 0}, {4, 8}, {2, 9}, {-2, 0}, {-3, 0}, {2, 10}, {-4, 0}, {-5, 0},
};

constexpr BoolTreeNode zeroRunTree[17] = {
    {8, 0}, {4, 1}, {2, 2},  {-1, 0}, {-2, 0}, {2, 3},  {-3, 0}, {-4, 0}, {8, 4},
    {4, 5}, {2, 6}, {-5, 0}, {-6, 0}, {2, 7},  {-7, 0}, {-8, 0}, {0, 0},
};

} // namespace

void decodeCoefficientsBool(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                            int16_t (*coefficients)[64]) {
    BoolDecoder d = decoder;
    const CoefficientModel &model = *frame.model;
    const uint8_t *const zigzagToStorage = frame.zigzagToStorage;
    const int32_t acQuant = frame.acQuant;
    BlockContext *const above = blocks.above;

    for (int b = 0; b < 6; ++b) {
        const int planeClass = blockPlaneClass[b];
        BlockContext &left = blocks.left[blockLeftIndex[b]];
        BlockContext &up = above[blocks.aboveEntryIndex[b]];
        int16_t *const block = coefficients[b];
        const int neighbourContext = left.dcNonZero + up.dcNonZero;

        const uint8_t *typeProbs = model.dcContextProbs[planeClass][neighbourContext];
        const uint8_t *valueProbs = model.dcProbs[planeClass];
        int k = 0;
        int tokenClass = 1;
        for (;;) {
            int run = 1;
            bool coefficient;
            if (k >= 2 && tokenClass == 0) {
                coefficient = true; // a zero run is always followed by a coefficient
            } else {
                coefficient = BoolDecoder_decodeBool(d, typeProbs[0]);
            }
            if (coefficient) {
                int32_t magnitude;
                if (!BoolDecoder_decodeBool(d, typeProbs[2])) {
                    magnitude = 1;
                    tokenClass = 1;
                } else {
                    if (!BoolDecoder_decodeBool(d, typeProbs[3])) {
                        if (!BoolDecoder_decodeBool(d, typeProbs[4]))
                            magnitude = 2;
                        else
                            magnitude = 3 + BoolDecoder_decodeBool(d, valueProbs[5]);
                    } else {
                        const TokenCategory &category =
                            tokenCategories[BoolDecoder_decodeTree(d, largeTokenTree, valueProbs)];
                        int32_t extra = 0;
                        for (int bit = category.extraBits - 1; bit >= 0; --bit)
                            extra = (extra << 1) | BoolDecoder_decodeBool(d, category.probs[bit]);
                        magnitude = category.firstValue + extra;
                    }
                    tokenClass = 2;
                }
                int32_t value = BoolDecoder_decodeBit(d) ? -magnitude : magnitude;
                if (k > 0) value *= acQuant;
                block[zigzagToStorage[model.scanOrder[k]]] = static_cast<int16_t>(value);
            } else {
                tokenClass = 0;
                if (k > 0) {
                    if (!BoolDecoder_decodeBool(d, typeProbs[1])) break; // end of block
                    const uint8_t *runProbs = model.runProbs[k < 6 ? 0 : 1];
                    run = BoolDecoder_decodeTree(d, zeroRunTree, runProbs);
                    if (run == 0) {
                        int32_t extra = 0;
                        for (int bit = 0; bit < 6; ++bit)
                            extra |= BoolDecoder_decodeBool(d, runProbs[8 + bit]) << bit;
                        run = 9 + extra;
                    }
                }
            }
            k += run;
            if (k >= 64) break;
            typeProbs = valueProbs = model.acProbs[planeClass][tokenClass][coefficientBand[k]];
        }
        const uint8_t dcNonZero = block[0] != 0;
        left.dcNonZero = dcNonZero;
        up.dcNonZero = dcNonZero;
    }
    decoder = d;
}

} // namespace tavp6
