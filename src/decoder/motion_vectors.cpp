// SPDX-License-Identifier: BSD-2-Clause
// Coded motion vectors: single deltas and the four vectors of InterFourVectors.
#include "decoder/modes.h"

namespace tavp6 {

namespace {

// A short delta, 0 to 7: a tree of three levels whose every leaf is three
// decisions deep, so that its bits are masks and the probability of each
// decision is chosen by the ones before without a branch. Its bits come out
// about evenly; a branch on them would be mispredicted.
TAVP6_ALWAYS_INLINE int32_t decodeShortDelta(BoolDecoder &d, const uint8_t *probs) {
    const uint32_t high = BoolDecoder_decodeMask(d, probs[0]);
    const uint32_t middle = BoolDecoder_decodeMask(d, probs[1] ^ ((probs[1] ^ probs[4]) & high));
    // The last decision's probability: 2 and 3 below 4, 5 and 6 from 4 on.
    const uint32_t low = BoolDecoder_decodeMask(d, probs[2 + (middle & 1) + (high & 3)]);
    return static_cast<int32_t>((high & 4) | (middle & 2) | (low & 1));
}

TAVP6_ALWAYS_INLINE int32_t decodeComponent(BoolDecoder &d, const MvModel &model, int comp) {
    int32_t delta;
    if (!BoolDecoder_decodeBool(d, model.mvIsLongProbs[comp])) {
        delta = decodeShortDelta(d, model.mvShortProbs[comp]);
    } else {
        delta = 0;
        for (int j : longDeltaBitOrder)
            delta |= static_cast<int32_t>(BoolDecoder_decodeMask(d, model.mvLongProbs[comp][j]) & 1) << j;
        if (delta & 0xF0)
            delta |= BoolDecoder_decodeBool(d, model.mvLongProbs[comp][3]) << 3;
        else
            delta |= 8;
    }
    if (delta != 0) {
        const auto negative = static_cast<int32_t>(BoolDecoder_decodeMask(d, model.mvSignProbs[comp]));
        delta = (delta ^ negative) - negative;
    }
    return delta;
}

} // namespace

MotionVector decodeMotionVector(BoolDecoder &decoder, const MvModel &model,
                                const VectorCandidates &candidates) {
    MotionVector out = predictedVector(candidates);
    BoolDecoder d = decoder;
    BoolDecoder_fill(d);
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
        for (auto &subMode : subModes) subMode = BoolDecoder_readLiteral(d, 2);
        decoder = d;
    }
    for (int b = 0; b < 4; ++b) {
        MotionVector &v = blockVectors[b];
        switch (subModes[b]) {
        case BlockZeroVector: v = MotionVector{0, 0}; break;
        case BlockCodedVector: v = decodeMotionVector(decoder, model, candidates); break;
        case BlockNearest: v = candidates.nearest; break;
        default: v = candidates.near; break; // BlockNear
        }
    }
    const MotionVector chroma = fourVectorChromaVector(blockVectors);
    blockVectors[4] = chroma;
    blockVectors[5] = chroma;
}

} // namespace tavp6
