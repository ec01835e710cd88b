// SPDX-License-Identifier: BSD-2-Clause
// Boolean-coded coefficient tokens of one macroblock.
#include "macroblock/scan_tables.h"
#include "macroblock/token_categories.h"
#include "macroblock/tokens.h"

namespace tavp6 {

namespace {

// Decodes the coefficient tokens of six blocks into storage order, scaling all but the DC. For
// each block, the left and above DC flags pick the first probabilities; after that, the class of
// the last token and the scan position pick them. The shared loop works on a local copy of the
// decoder and writes it back at the end, and two entry points wrap it. In this tree, leaf 0 stands
// for a run of 9 or more.
constexpr BoolTreeNode zeroRunTree[17] = {
    {8, 0}, {4, 1}, {2, 2},  {-1, 0}, {-2, 0}, {2, 3},  {-3, 0}, {-4, 0}, {8, 4},
    {4, 5}, {2, 6}, {-5, 0}, {-6, 0}, {2, 7},  {-7, 0}, {-8, 0}, {0, 0},
};

// The token loop, inlined into each form below so that its boolean decoder
// is compiled for that form's instructions.
TAVP6_ALWAYS_INLINE void decodeTokens(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                                      int16_t (*coefficients)[64], uint8_t *rowsWritten) {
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
        // Ranges from 0 to 2, the number of neighbouring blocks whose coded DC was not zero.
        const int neighbourContext = left.dcNonZero + up.dcNonZero;

        const uint8_t *typeProbs = model.dcContextProbs[planeClass][neighbourContext];
        const uint8_t *valueProbs = model.dcProbs[planeClass];
        int k = 0;
        int tokenClass = 1;
        uint32_t highest = 0; // highest storage index written
        for (;;) {
            int run = 1;
            bool coefficient;
            // The exception is k = 1 after a zero DC: that zero carries no run length, so the next
            // position may be zero as well and its decision is still coded.
            if (k >= 2 && tokenClass == 0) {
                coefficient = true; // a zero run is always followed by a coefficient
            } else {
                coefficient = BoolDecoder_decodeBool(d, typeProbs[0]);
            }
            if (coefficient) {
                // Branches only where the walk depends on the bit; the bits
                // that only form the value are masks.
                int32_t magnitude;
                if (!BoolDecoder_decodeBool(d, typeProbs[2])) {
                    magnitude = 1;
                    tokenClass = 1;
                } else {
                    if (!BoolDecoder_decodeBool(d, typeProbs[3])) {
                        if (!BoolDecoder_decodeBool(d, typeProbs[4]))
                            magnitude = 2;
                        else
                            magnitude = 3 - static_cast<int32_t>(BoolDecoder_decodeMask(d, valueProbs[5]));
                    } else {
                        // The category tree written out: the walk branches on
                        // the first decision of each pair; the second only
                        // picks one of two categories.
                        uint32_t pair;
                        if (!BoolDecoder_decodeBool(d, valueProbs[6]))
                            pair = 0 + (BoolDecoder_decodeMask(d, valueProbs[7]) & 1);
                        else if (!BoolDecoder_decodeBool(d, valueProbs[8]))
                            pair = 2 + (BoolDecoder_decodeMask(d, valueProbs[9]) & 1);
                        else
                            pair = 4 + (BoolDecoder_decodeMask(d, valueProbs[10]) & 1);
                        // Extra bits arrive highest first. A set bit reads as a mask of -1, so
                        // subtracting it adds one: bits 1, 0, 1 take extra through 1 and 2 to 5.
                        const TokenCategory &category = tokenCategories[pair];
                        int32_t extra = 0;
                        for (int bit = category.extraBits - 1; bit >= 0; --bit)
                            extra = 2 * extra - static_cast<int32_t>(BoolDecoder_decodeMask(d, category.probs[bit]));
                        magnitude = category.firstValue + extra;
                    }
                    tokenClass = 2;
                }
                const int32_t sign = static_cast<int32_t>(BoolDecoder_decodeBitMask(d));
                // Negates without a branch when sign is -1: 5 becomes -6 after the exclusive or,
                // then -5.
                int32_t value = (magnitude ^ sign) - sign;
                // The DC stays unscaled because predictDc adds its prediction before dequantising.
                if (k > 0) value *= acQuant;
                const uint32_t index = zigzagToStorage[model.scanOrder[k]];
                highest = index > highest ? index : highest;
                // Only non-zero values are stored, so the blocks must arrive cleared; the DC flag
                // below also relies on it.
                block[index] = static_cast<int16_t>(value);
            } else {
                tokenClass = 0;
                // A zero DC has neither an end-of-block decision nor a run; it simply moves on to
                // position 1.
                if (k > 0) {
                    if (!BoolDecoder_decodeBool(d, typeProbs[1])) break; // end of block
                    const uint8_t *runProbs = model.runProbs[k < 6 ? 0 : 1];
                    run = BoolDecoder_decodeTree(d, zeroRunTree, runProbs);
                    // Six more bits, lowest first, extend the run to between 9 and 72. Bits 1, 0,
                    // 1, 0, 0, 0 give 5 and so a run of 14, taking k from 10 to 24.
                    if (run == 0) {
                        uint32_t extra = 0;
                        for (int bit = 0; bit < 6; ++bit)
                            extra |= (BoolDecoder_decodeMask(d, runProbs[8 + bit]) & 1) << bit;
                        run = 9 + static_cast<int>(extra);
                    }
                }
            }
            k += run;
            // A long run can step past 63, so this test must come before k indexes the band table.
            if (k >= 64) break;
            typeProbs = valueProbs = model.acProbs[planeClass][tokenClass][coefficientBand[k]];
        }
        // Counts storage rows of eight up to the last one written: index 17 gives 3. A block with
        // no coefficient still reports 1.
        rowsWritten[b] = static_cast<uint8_t>(highest / 8 + 1);
        // Taken from the coded DC, before prediction changes it, and seen by later blocks of this
        // same macroblock.
        const uint8_t dcNonZero = block[0] != 0;
        left.dcNonZero = dcNonZero;
        up.dcNonZero = dcNonZero;
    }
    decoder = d;
}

} // namespace

void decodeCoefficientsBool(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                            int16_t (*coefficients)[64], uint8_t *rowsWritten) {
    decodeTokens(decoder, frame, blocks, coefficients, rowsWritten);
}

#if defined(TAVP6_HAVE_LZCNT_FORM)
// Same loop and results, but the compiler may use the lzcnt instruction, so call it only on
// processors that have it.
__attribute__((target("lzcnt"))) void decodeCoefficientsBoolLzcnt(BoolDecoder &decoder, const TokenFrame &frame,
                                                                  BlockContexts &blocks,
                                                                  int16_t (*coefficients)[64],
                                                                  uint8_t *rowsWritten) {
    decodeTokens(decoder, frame, blocks, coefficients, rowsWritten);
}
#endif

} // namespace tavp6
