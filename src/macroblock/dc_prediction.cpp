// SPDX-License-Identifier: BSD-2-Clause
// DC prediction from the left and above blocks of the same reference frame,
// and DC dequantisation.
#include "decoder/context.h"

namespace tavp6 {

namespace {

constexpr BlockContext kEmptyContext{-1, 0, 0};

} // namespace

void resetFrameContexts(DecoderContext &context) {
    const int32_t entries = 4 * context.mbCols + 6;
    for (int32_t i = 0; i < entries; ++i) context.aboveContexts[i] = kEmptyContext;
    for (auto &plane : context.lastDc)
        for (auto &value : plane) value = 0;
    context.lastDc[1][0] = 128;
    context.lastDc[2][0] = 128;
}

void resetRowContexts(DecoderContext &context) {
    for (auto &left : context.leftContexts) left = kEmptyContext;
    const int32_t n = context.mbCols;
    int32_t *index = context.aboveEntryIndex;
    index[0] = 1;
    index[1] = 2;
    index[2] = 1;
    index[3] = 2;
    index[4] = 2 * n + 3;
    index[5] = 3 * n + 5;
}

void advanceAboveIndex(DecoderContext &context) {
    for (int b = 0; b < 4; ++b) context.aboveEntryIndex[b] += 2;
    context.aboveEntryIndex[4] += 1;
    context.aboveEntryIndex[5] += 1;
}

void predictDc(DecoderContext &context, int32_t reference) {
    const int32_t dcQuant = context.dcQuant;
    for (int b = 0; b < 6; ++b) {
        const int plane = blockPlane[b];
        BlockContext &left = context.leftContexts[blockLeftIndex[b]];
        BlockContext &up = context.aboveContexts[context.aboveEntryIndex[b]];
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
        if (count == 0) prediction = context.lastDc[plane][reference];
        else if (count == 2) prediction /= 2; // rounds toward zero
        int16_t &dc = context.coefficients[b][0];
        const int16_t predicted = static_cast<int16_t>(dc + prediction);
        context.lastDc[plane][reference] = predicted;
        up.dc = predicted;
        up.referenceFrame = reference;
        left.dc = predicted;
        left.referenceFrame = reference;
        dc = static_cast<int16_t>(predicted * dcQuant);
    }
}

} // namespace tavp6
