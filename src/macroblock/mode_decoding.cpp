// SPDX-License-Identifier: BSD-2-Clause
// Macroblock modes of inter frames and the vector candidates they depend on.
#include "decoder/context.h"

namespace tavp6 {

namespace {

// Neighbours searched for candidates, as (column offset, row offset), in order.
constexpr int32_t candidateColumn[12] = {0, -1, -1, 1, 0, -2, -2, -1, 1, 2, -2, 2};
// Each pair points to a macroblock earlier in raster order, so its mode and vector are already
// decoded.
constexpr int32_t candidateRow[12] = {-1, 0, -1, -1, -2, 0, -1, -2, -2, -1, -2, -2};

// A positive first number is the jump taken on bit 1, while bit 0 goes to the next node; zero or
// less is a leaf holding the negated mode. Bits 0, 0, 1 visit nodes 0, 1, 2 and 4 and give mode 2.
constexpr BoolTreeNode modeTree[19] = {
    {8, 1},  {4, 2}, {2, 4}, {0, 0},  {-2, 0}, {2, 5},  {-3, 0}, {-4, 0}, {4, 3},  {2, 6},
    {-1, 0}, {-7, 0}, {4, 7}, {2, 8}, {-5, 0}, {-6, 0}, {2, 9},  {-8, 0}, {-9, 0},
};

} // namespace

int32_t findVectorCandidates(DecoderContext &context, int32_t row, int32_t column,
                             int32_t reference) {
    MotionVector nearest{0, 0};
    MotionVector nearVector{0, 0};
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        const int32_t c = column + candidateColumn[i];
        const int32_t r = row + candidateRow[i];
        if (c < 0 || c >= context.mbCols || r < 0 || r >= context.mbRows) continue;
        const MacroblockInfo &m = context.macroblockInfo[r * context.mbCols + c];
        if (modeReference[m.mode] != reference) continue;
        // Skips repeats of nearest, and the next test skips zero vectors. Neighbours (0,0),
        // (4,-2), (4,-2), (1,3) give nearest (4,-2) and near (1,3).
        if (m.vector.x == nearest.x && m.vector.y == nearest.y) continue;
        if (m.vector.x == 0 && m.vector.y == 0) continue;
        if (count == 0) {
            nearest = m.vector;
            count = 1;
            context.nearestPosition = i;
        } else {
            nearVector = m.vector;
            count = 2;
            break;
        }
    }
    context.nearestVector = nearest;
    context.nearVector = nearVector;
    // The result is a context number, not a count: 0 for two vectors, 1 for none, 2 for exactly
    // one.
    return count == 2 ? 0 : (count == 0 ? 1 : 2);
}

int32_t decodeMacroblockMode(DecoderContext &context, int32_t row, int32_t column) {
    // Reference 1 is searched whatever the mode turns out to be, because the result selects the
    // mode probabilities. The golden modes search again with reference 2, replacing both stored
    // vectors.
    const int32_t candidateContext = findVectorCandidates(context, row, column, 1);
    const uint8_t *probs = context.modeModel.modeProbs[candidateContext][context.previousMode];
    int32_t mode;
    {
        BoolDecoder d = context.mainDecoder;
        if (BoolDecoder_decodeBool(d, probs[0]))
            mode = context.previousMode;
        else
            mode = BoolDecoder_decodeTree(d, modeTree, probs);
        // Must precede the vector decoding below, which is handed only the context and has to
        // continue from this position.
        context.mainDecoder = d;
    }
    context.previousMode = mode;
    MacroblockInfo &info = context.macroblockInfo[row * context.mbCols + column];
    info.mode = mode;

    MotionVector v{0, 0};
    switch (mode) {
    case InterCodedVector:
        decodeMotionVector(context, v);
        break;
    case InterNearest:
        v = context.nearestVector;
        break;
    case InterNear:
        v = context.nearVector;
        break;
    case GoldenCodedVector:
        findVectorCandidates(context, row, column, 2);
        decodeMotionVector(context, v);
        break;
    case GoldenNearest:
        findVectorCandidates(context, row, column, 2);
        v = context.nearestVector;
        break;
    case GoldenNear:
        findVectorCandidates(context, row, column, 2);
        v = context.nearVector;
        break;
    case InterFourVectors:
        decodeFourVectors(context, row, column);
        // Returns early because the shared ending would overwrite the block vectors with the zero
        // v.
        return mode;
    default: // InterZeroVector, Intra, GoldenZeroVector
        break;
    }
    // Modes without a vector store zero here, so later searches pass over this macroblock.
    info.vector = v;
    for (auto &blockVector : context.blockVectors) blockVector = v;
    return mode;
}

} // namespace tavp6
