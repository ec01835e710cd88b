// SPDX-License-Identifier: BSD-2-Clause
// Boolean-coded coefficient tokens of one macroblock, and the frame's
// tables that both token readers read (startTokenFrame).
#include "core/scan_tables.h"
#include "core/token_categories.h"
#include "decoder/tokens.h"

namespace tavp6 {

namespace {

// Two decisions that pick one of four leaves, 0..3: the first picks the
// pair, and the probability of the second is chosen by the first without a
// branch (both come out about evenly, a branch on them would be mispredicted).
TAVP6_ALWAYS_INLINE int32_t decodeOneOfFour(BoolDecoder &d, uint32_t first, uint32_t secondOfPair0,
                                            uint32_t secondOfPair1) {
    const uint32_t pair = BoolDecoder_decodeMask(d, first);
    const uint32_t second = BoolDecoder_decodeMask(d, secondOfPair0 ^ ((secondOfPair0 ^ secondOfPair1) & pair));
    return static_cast<int32_t>((pair & 2) | (second & 1));
}

// The magnitude of a token of tokenCategories[c] (categories 1 to 6 are
// c = 0 to 5): its extra bits in straight code.
template <int c> TAVP6_ALWAYS_INLINE int32_t extraBits(BoolDecoder &d) {
    constexpr TokenCategory category = tokenCategories[c];
    int32_t extra = 0;
    for (int bit = category.extraBits - 1; bit >= 0; --bit)
        extra = 2 * extra - static_cast<int32_t>(BoolDecoder_decodeMask(d, category.probs[bit]));
    return category.firstValue + extra;
}

// The magnitude of a coefficient whose decision between one and more was 1
// (more): 2 to 4 by up to two more decisions, else a category and its extra
// bits.
TAVP6_ALWAYS_INLINE int32_t magnitudeAboveOne(BoolDecoder &d, const uint8_t *probs) {
    if (!BoolDecoder_decodeBool(d, probs[3])) {
        if (!BoolDecoder_decodeBool(d, probs[4])) return 2;
        return 3 - static_cast<int32_t>(BoolDecoder_decodeMask(d, probs[5]));
    }
    // The category tree written out, a branch per decision, so that each
    // category reads its extra bits in straight code (a loop over a count
    // known only from the decisions ends where the processor mispredicts).
    if (!BoolDecoder_decodeBool(d, probs[6])) {
        // categories 1 and 2: one or two extra bits
        if (!BoolDecoder_decodeBool(d, probs[7])) return extraBits<0>(d);
        return extraBits<1>(d);
    }
    if (!BoolDecoder_decodeBool(d, probs[8])) {
        // categories 3 and 4
        if (!BoolDecoder_decodeBool(d, probs[9])) return extraBits<2>(d);
        return extraBits<3>(d);
    }
    // categories 5 and 6
    if (!BoolDecoder_decodeBool(d, probs[10])) return extraBits<4>(d);
    return extraBits<5>(d);
}

// The sign of a coefficient applied to its magnitude.
TAVP6_ALWAYS_INLINE int32_t withSign(BoolDecoder &d, int32_t magnitude) {
    const int32_t sign = static_cast<int32_t>(BoolDecoder_decodeBitMask(d));
    return (magnitude ^ sign) - sign;
}

// The token loop, inlined into each form below so that its boolean decoder
// is compiled for that form's instructions.
TAVP6_ALWAYS_INLINE void decodeTokens(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                                      int16_t (*coefficients)[64], uint8_t *rowsWritten) {
    BoolDecoder d = decoder;
    const CoefficientModel &model = *frame.model;
    const uint8_t *const storageIndex = frame.storageIndex;
    const int32_t acQuant = frame.acQuant;
    BlockContext *const above = blocks.above;

    for (int b = 0; b < 6; ++b) {
        const int planeClass = blockPlaneClass[b];
        BlockContext &left = blocks.left[blockLeftIndex[b]];
        BlockContext &up = above[blocks.aboveEntryIndex[b]];
        int16_t *const block = coefficients[b];
        const uint8_t(*const positionProbs)[64][16] = frame.positionProbs[planeClass];

        // The DC token: no end of block or zero run follows a zero there.
        BoolDecoder_fill(d);
        const uint8_t *probs = frame.dcProbs[planeClass][left.dcNonZero + up.dcNonZero];
        int tokenClass = 0;
        if (BoolDecoder_decodeBool(d, probs[0])) {
            int32_t magnitude = 1;
            tokenClass = 1;
            if (BoolDecoder_decodeBool(d, probs[2])) {
                magnitude = magnitudeAboveOne(d, probs);
                tokenClass = 2;
            }
            block[storageIndex[0]] = static_cast<int16_t>(withSign(d, magnitude));
        }
        uint32_t highest = 0; // highest storage index written
        int k = 1;
        probs = positionProbs[tokenClass][1];
        for (;;) {
            BoolDecoder_fill(d);
            if (!BoolDecoder_decodeBool(d, probs[0])) {
                if (!BoolDecoder_decodeBool(d, probs[1])) break; // end of block
                const uint8_t *runProbs = model.runProbs[k < 6 ? 0 : 1];
                // The zero-run tree written out: runs 1 to 4 (decision 0
                // is 0), 5 to 8 (decisions 0 and 4 are 1 and 0), each
                // picked by two decisions; else a run of 9 and more with
                // six extra bits.
                if (!BoolDecoder_decodeBool(d, runProbs[0])) {
                    k += 1 + decodeOneOfFour(d, runProbs[1], runProbs[2], runProbs[3]);
                } else if (!BoolDecoder_decodeBool(d, runProbs[4])) {
                    k += 5 + decodeOneOfFour(d, runProbs[5], runProbs[6], runProbs[7]);
                } else {
                    uint32_t extra = 0;
                    for (int bit = 0; bit < 6; ++bit)
                        extra |= (BoolDecoder_decodeMask(d, runProbs[8 + bit]) & 1) << bit;
                    k += 9 + static_cast<int>(extra);
                }
                if (k >= 64) break;
                // a zero run is always followed by a coefficient
                probs = positionProbs[0][k];
                BoolDecoder_fill(d);
            }
            // Branches only where the walk depends on the bit; the bits that
            // only form the value are masks.
            int32_t magnitude = 1;
            tokenClass = 1;
            if (BoolDecoder_decodeBool(d, probs[2])) {
                magnitude = magnitudeAboveOne(d, probs);
                tokenClass = 2;
            }
            const uint32_t index = storageIndex[k];
            highest = index > highest ? index : highest;
            block[index] = static_cast<int16_t>(withSign(d, magnitude) * acQuant);
            if (++k >= 64) break;
            probs = positionProbs[tokenClass][k];
        }
        rowsWritten[b] = static_cast<uint8_t>(highest / 8 + 1);
        const uint8_t dcNonZero = block[0] != 0;
        left.dcNonZero = dcNonZero;
        up.dcNonZero = dcNonZero;
    }
    decoder = d;
}

} // namespace

void startTokenFrame(TokenFrame &frame, const CoefficientModel &model, const uint8_t *zigzagToStorage,
                     int32_t acQuant) {
    frame.model = &model;
    frame.acQuant = acQuant;
    for (int k = 0; k < 64; ++k) frame.storageIndex[k] = zigzagToStorage[model.scanOrder[k]];
    // The entries past the last node are never read; zeroed all the same.
    __builtin_memset(frame.positionProbs, 0, sizeof frame.positionProbs);
    __builtin_memset(frame.dcProbs, 0, sizeof frame.dcProbs);
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 64; ++k)
                __builtin_memcpy(frame.positionProbs[p][c][k], model.acProbs[p][c][coefficientBand[k]],
                                 sizeof model.acProbs[p][c][0]);
    for (int p = 0; p < 2; ++p)
        for (int context = 0; context < 3; ++context) {
            __builtin_memcpy(frame.dcProbs[p][context], model.dcProbs[p], sizeof model.dcProbs[p]);
            __builtin_memcpy(frame.dcProbs[p][context], model.dcContextProbs[p][context],
                             sizeof model.dcContextProbs[p][context]);
        }
}

void decodeCoefficientsBool(BoolDecoder &decoder, const TokenFrame &frame, BlockContexts &blocks,
                            int16_t (*coefficients)[64], uint8_t *rowsWritten) {
    decodeTokens(decoder, frame, blocks, coefficients, rowsWritten);
}

#if defined(TAVP6_HAVE_LZCNT_FORM)
__attribute__((target("lzcnt"))) void decodeCoefficientsBoolLzcnt(BoolDecoder &decoder, const TokenFrame &frame,
                                                                  BlockContexts &blocks,
                                                                  int16_t (*coefficients)[64],
                                                                  uint8_t *rowsWritten) {
    decodeTokens(decoder, frame, blocks, coefficients, rowsWritten);
}
#endif

} // namespace tavp6
