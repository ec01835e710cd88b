// SPDX-License-Identifier: BSD-2-Clause
// DC prediction from the left and above blocks of the same reference frame,
// and DC dequantisation.
#include "core/dc_prediction.h"

namespace tavp6 {

namespace {

constexpr BlockContext kEmptyContext{-1, 0, 0};

// The prediction from a left and an above neighbour, or `last` when neither
// has the reference.
TAVP6_ALWAYS_INLINE int32_t predictFrom(const BlockContext &left, const BlockContext &up, int16_t last,
                                        int32_t reference) {
    int32_t prediction = 0;
    int count = 0;
    if (left.referenceFrame == reference) {
        prediction = left.dc;
        count = 1;
    }
    if (up.referenceFrame == reference) {
        prediction = static_cast<int16_t>(prediction + up.dc);
        ++count;
    }
    if (count == 0) return last;
    if (count == 2) prediction /= 2; // rounds toward zero
    return prediction;
}

// The prediction from a neighbour inside the macroblock (of its reference,
// always) and one outside it.
TAVP6_ALWAYS_INLINE int32_t predictWithInner(int16_t inner, const BlockContext &outer, int32_t reference) {
    if (outer.referenceFrame != reference) return inner;
    return static_cast<int16_t>(inner + outer.dc) / 2;
}

TAVP6_ALWAYS_INLINE void store(BlockContext &context, int16_t dc, int32_t reference) {
    context.dc = dc;
    context.referenceFrame = reference;
}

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
    return predictFrom(blocks.left[blockLeftIndex[block]], blocks.above[blocks.aboveEntryIndex[block]],
                       blocks.lastDc[blockPlane[block]][reference], reference);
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

// As dcPrediction and recordDc block after block, with what the macroblock
// itself gives known: all its blocks have its reference, so block 1's left
// neighbour is block 0, block 2's above it is block 0 and block 3's are
// blocks 2 and 1; only block 0 can fall back on the plane's last DC, and
// each context entry is stored once, with the last value it takes.
void predictDc(BlockContexts &blocks, int16_t (*coefficients)[64], int32_t reference,
               int32_t dcQuant) {
    BlockContext &left0 = blocks.left[0];
    BlockContext &left1 = blocks.left[1];
    BlockContext &up0 = blocks.above[blocks.aboveEntryIndex[0]];
    BlockContext &up1 = blocks.above[blocks.aboveEntryIndex[1]];
    int16_t &lastLuma = blocks.lastDc[0][reference];
    const auto dc0 = static_cast<int16_t>(coefficients[0][0] + predictFrom(left0, up0, lastLuma, reference));
    const auto dc1 = static_cast<int16_t>(coefficients[1][0] + predictWithInner(dc0, up1, reference));
    const auto dc2 = static_cast<int16_t>(coefficients[2][0] + predictWithInner(dc0, left1, reference));
    const auto dc3 = static_cast<int16_t>(coefficients[3][0] + static_cast<int16_t>(dc2 + dc1) / 2);
    store(left0, dc1, reference);
    store(left1, dc3, reference);
    store(up0, dc2, reference);
    store(up1, dc3, reference);
    lastLuma = dc3;
    coefficients[0][0] = dequantizeDc(dc0, dcQuant);
    coefficients[1][0] = dequantizeDc(dc1, dcQuant);
    coefficients[2][0] = dequantizeDc(dc2, dcQuant);
    coefficients[3][0] = dequantizeDc(dc3, dcQuant);
    for (int b = 4; b < 6; ++b) {
        BlockContext &left = blocks.left[blockLeftIndex[b]];
        BlockContext &up = blocks.above[blocks.aboveEntryIndex[b]];
        int16_t &last = blocks.lastDc[blockPlane[b]][reference];
        const auto dc = static_cast<int16_t>(coefficients[b][0] + predictFrom(left, up, last, reference));
        store(left, dc, reference);
        store(up, dc, reference);
        last = dc;
        coefficients[b][0] = dequantizeDc(dc, dcQuant);
    }
}

} // namespace tavp6
