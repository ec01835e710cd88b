// SPDX-License-Identifier: BSD-2-Clause
// The left and above block contexts, DC prediction and DC dequantisation.
#pragma once

#include "macroblock/records.h"

namespace tavp6 {

struct BlockContexts {
    BlockContext left[4];       // luma rows 0 and 1, U, V
    int32_t aboveEntryIndex[6]; // per block, into `above`
    int16_t lastDc[4][4];       // [plane][reference number]
    BlockContext *above;        // 4 x mbCols + 6 entries (a frame array)
    int32_t mbCols;
};

void resetFrameContexts(BlockContexts &blocks);
void resetRowContexts(BlockContexts &blocks);
void advanceAboveIndex(BlockContexts &blocks);
// Adds the prediction to each block's coded DC and dequantises it.
void predictDc(BlockContexts &blocks, int16_t (*coefficients)[64], int32_t reference,
               int32_t dcQuant);

} // namespace tavp6
