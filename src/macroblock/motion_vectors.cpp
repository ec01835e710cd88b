// SPDX-License-Identifier: BSD-2-Clause
// Coded motion vectors: single deltas and the four vectors of InterFourVectors.
#include "macroblock/modes.h"

namespace tavp6 {

namespace {

// Reads vector deltas and turns them into block vectors. A component is either a short tree value
// from 0 to 7 or a long bit pattern, followed by a sign; the base comes from the candidates found
// beforehand. In the tree, bits 1, 0, 1 lead through nodes 8 and 9 to leaf 5.
constexpr BoolTreeNode shortVectorTree[15] = {
    {8, 0}, {4, 1}, {2, 2}, {0, 0}, {-1, 0}, {2, 3}, {-2, 0}, {-3, 0},
    {4, 4}, {2, 5}, {-4, 0}, {-5, 0}, {2, 6}, {-6, 0}, {-7, 0},
};

// Bits of a long delta in the order they are read; bit 3 comes last, and
// only when a higher bit is set.
constexpr int longDeltaBitOrder[7] = {0, 1, 2, 7, 6, 5, 4};

TAVP6_ALWAYS_INLINE int32_t decodeComponent(BoolDecoder &d, const MvModel &model, int comp) {
    int32_t delta;
    if (!BoolDecoder_decodeBool(d, model.mvIsLongProbs[comp])) {
        delta = BoolDecoder_decodeTree(d, shortVectorTree, model.mvShortProbs[comp]);
    } else {
        delta = 0;
        for (int j : longDeltaBitOrder) delta |= BoolDecoder_decodeBool(d, model.mvLongProbs[comp][j]) << j;
        // The long form starts at 8, so with no higher bit set, bit 3 must be one and is not
        // coded. For 10, the loop yields 2 and the 8 is added; for 20, bit 3 is read as zero.
        if (delta & 0xF0)
            delta |= BoolDecoder_decodeBool(d, model.mvLongProbs[comp][3]) << 3;
        else
            delta |= 8;
    }
    // Zero has no sign bit, and reading one would put the decoder out of step.
    if (delta != 0 && BoolDecoder_decodeBool(d, model.mvSignProbs[comp])) delta = -delta;
    return delta;
}

} // namespace

MotionVector decodeMotionVector(BoolDecoder &decoder, const MvModel &model,
                                const VectorCandidates &candidates) {
    // Positions 0 and 1 are the adjacent macroblocks; a nearest vector found farther away is not
    // used as a base.
    MotionVector out = candidates.nearestPosition < 2 ? candidates.nearest : MotionVector{0, 0};
    BoolDecoder d = decoder;
    out.x += decodeComponent(d, model, 0);
    out.y += decodeComponent(d, model, 1);
    decoder = d;
    return out;
}

void decodeFourVectors(BoolDecoder &decoder, const MvModel &model,
                       const VectorCandidates &candidates, MotionVector blockVectors[6]) {
    uint32_t subModes[4];
    {
        BoolDecoder d = decoder;
        // All four 2-bit choices precede the first delta in the stream, so they are read in a loop
        // of their own.
        for (auto &subMode : subModes) subMode = BoolDecoder_readLiteral(d, 2);
        decoder = d;
    }
    int32_t sumX = 0;
    int32_t sumY = 0;
    for (int b = 0; b < 4; ++b) {
        MotionVector &v = blockVectors[b];
        switch (subModes[b]) {
        case 0: v = MotionVector{0, 0}; break;
        case 1: v = decodeMotionVector(decoder, model, candidates); break;
        case 2: v = candidates.nearest; break;
        default: v = candidates.near; break;
        }
        sumX += v.x;
        sumY += v.y;
    }
    // For example, a sum of -7 gives -1.
    const MotionVector chroma{sumX / 4, sumY / 4}; // truncates toward zero
    blockVectors[4] = chroma;
    blockVectors[5] = chroma;
}

} // namespace tavp6
