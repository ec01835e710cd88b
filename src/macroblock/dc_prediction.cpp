// SPDX-License-Identifier: BSD-2-Clause
// DC prediction from the left and above blocks of the same reference frame,
// and DC dequantisation.
#include "macroblock/dc_prediction.h"

namespace tavp6 {

namespace {

// Predicts each block's DC from its left and above neighbours and keeps the contexts this needs.
// Frame reset clears the above row and the fallback values, row reset clears the left side and
// rewinds the indices, and advanceAboveIndex steps one macroblock to the right. Within a
// macroblock the blocks go in order, since each recorded DC can feed the next block.
constexpr BlockContext kEmptyContext{-1, 0, 0};

} // namespace

void resetFrameContexts(BlockContexts &blocks) {
    const int32_t entries = 4 * blocks.mbCols + 6;
    for (int32_t i = 0; i < entries; ++i) blocks.above[i] = kEmptyContext;
    resetLastDc(blocks);
}

void resetLastDc(BlockContexts &blocks) {
    for (auto &plane : blocks.lastDc)
        for (auto &value : plane) value = 0;
    blocks.lastDc[1][0] = 128;
    blocks.lastDc[2][0] = 128;
}

void resetRowContexts(BlockContexts &blocks) {
    for (auto &left : blocks.left) left = kEmptyContext;
    const int32_t n = blocks.mbCols;
    int32_t *index = blocks.aboveEntryIndex;
    // Blocks 2 and 3 share the entries of 0 and 1, so the lower luma blocks see the upper ones as
    // their above neighbours. With n = 2, luma uses entries 1 to 4, block 4 starts at 7 and block
    // 5 at 11.
    index[0] = 1;
    index[1] = 2;
    index[2] = 1;
    index[3] = 2;
    index[4] = 2 * n + 3;
    index[5] = 3 * n + 5;
}

void advanceAboveIndex(BlockContexts &blocks) {
    for (int b = 0; b < 4; ++b) blocks.aboveEntryIndex[b] += 2;
    blocks.aboveEntryIndex[4] += 1;
    blocks.aboveEntryIndex[5] += 1;
}

int32_t dcPrediction(const BlockContexts &blocks, int32_t block, int32_t reference) {
    const BlockContext &left = blocks.left[blockLeftIndex[block]];
    const BlockContext &up = blocks.above[blocks.aboveEntryIndex[block]];
    int32_t prediction = 0;
    int count = 0;
    if (left.referenceFrame == reference) {
        prediction = left.dc;
        count = 1;
    }
    if (up.referenceFrame == reference) {
        // The sum wraps to 16 bits before it is halved.
        prediction = static_cast<int16_t>(prediction + up.dc);
        ++count;
    }
    // With no neighbour of this reference, the last DC recorded for the plane and reference
    // serves; for two neighbours of 5 and -8, the result is -3 / 2 = -1.
    if (count == 0) return blocks.lastDc[blockPlane[block]][reference];
    if (count == 2) prediction /= 2; // rounds toward zero
    return prediction;
}

void recordDc(BlockContexts &blocks, int32_t block, int32_t reference, int16_t dc) {
    BlockContext &left = blocks.left[blockLeftIndex[block]];
    BlockContext &up = blocks.above[blocks.aboveEntryIndex[block]];
    blocks.lastDc[blockPlane[block]][reference] = dc;
    up.dc = dc;
    up.referenceFrame = reference;
    left.dc = dc;
    left.referenceFrame = reference;
}

void predictDc(BlockContexts &blocks, int16_t (*coefficients)[64], int32_t reference,
               int32_t dcQuant) {
    for (int b = 0; b < 6; ++b) {
        int16_t &dc = coefficients[b][0];
        const int16_t predicted = static_cast<int16_t>(dc + dcPrediction(blocks, b, reference));
        // Contexts hold the value before dequantisation, the same scale as the coded DC that later
        // predictions are added to.
        recordDc(blocks, b, reference, predicted);
        dc = dequantizeDc(predicted, dcQuant);
    }
}

} // namespace tavp6
