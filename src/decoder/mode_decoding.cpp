// SPDX-License-Identifier: BSD-2-Clause
// Macroblock modes of inter frames.
#include "decoder/modes.h"

namespace tavp6 {

// Decodes one macroblock's mode and derives its motion vectors from neighbouring candidates, coded
// deltas or zero. The mode's probabilities depend on the neighbours' context and on the previous
// mode, so macroblocks must be decoded in stream order. The results go to the record, the grid and
// the row's vector keys, where later candidate searches find them.
void decodeMacroblockMode(BoolDecoder &decoder, const ProbabilityModels &models, MacroblockGrid &grid,
                          const VectorKeyRow &keys, int32_t &previousMode, MacroblockModeRecord &record, int32_t row,
                          int32_t column) {
    const VectorCandidates previous = findVectorCandidates(keys, column, 1);
    const uint8_t *probs = models.modes.modeProbs[previous.modeContext][previousMode];
    int32_t mode;
    {
        BoolDecoder d = decoder;
        BoolDecoder_fill(d);
        // The first decision repeats the previous mode; only when it is 0 is the mode tree read.
        if (BoolDecoder_decodeBool(d, probs[0]))
            mode = previousMode;
        else
            mode = BoolDecoder_decodeTree(d, modeTree, probs);
        // Written back before the switch, since the vector readers go on from `decoder`.
        decoder = d;
    }
    previousMode = mode;
    record.mode = mode;
    MacroblockInfo &info = grid.info[row * grid.mbCols + column];
    info.mode = mode;

    MotionVector v{0, 0};
    switch (mode) {
    case InterCodedVector:
        v = decodeMotionVector(decoder, models.vectors, previous);
        break;
    case InterNearest:
        v = previous.nearest;
        break;
    case InterNear:
        v = previous.near;
        break;
    case GoldenCodedVector:
        // Golden modes search again with 2 as the reference; `previous` was found with 1.
        v = decodeMotionVector(decoder, models.vectors, findVectorCandidates(keys, column, 2));
        break;
    case GoldenNearest:
        v = findVectorCandidates(keys, column, 2).nearest;
        break;
    case GoldenNear:
        v = findVectorCandidates(keys, column, 2).near;
        break;
    case InterFourVectors:
        decodeFourVectors(decoder, models.vectors, previous, record.blockVectors);
        info.vector = record.blockVectors[kFourVectorsCandidateBlock];
        recordVectorKey(keys, column, mode, info.vector);
        // Returns early because the fill at the end would overwrite the separate block vectors.
        return;
    default: // InterZeroVector, Intra, GoldenZeroVector
        break;
    }
    info.vector = v;
    recordVectorKey(keys, column, mode, v);
    for (auto &blockVector : record.blockVectors) blockVector = v;
}

} // namespace tavp6
