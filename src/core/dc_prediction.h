// SPDX-License-Identifier: BSD-2-Clause
// The left and above block contexts, DC prediction and DC dequantisation.
#pragma once

#include "core/records.h"

namespace tavp6 {

struct BlockContexts {
    BlockContext left[4];       // luma rows 0 and 1, U, V
    int32_t aboveEntryIndex[6]; // per block, into `above`
    int16_t lastDc[4][4];       // [plane][reference number]
    BlockContext *above;        // 4 x mbCols + 6 entries (a frame array)
    int32_t mbCols;
};

void resetFrameContexts(BlockContexts &blocks);
// The last DC values of a frame's start (resetFrameContexts resets them too).
void resetLastDc(BlockContexts &blocks);
void resetRowContexts(BlockContexts &blocks);
void advanceAboveIndex(BlockContexts &blocks);
// The prediction of block `block` (0 to 5) of the current macroblock from
// its left and above neighbours of the same reference, or the plane's last DC.
int32_t dcPrediction(const BlockContexts &blocks, int32_t block, int32_t reference);
// Stores a block's DC (after prediction) as the neighbour of later blocks.
void recordDc(BlockContexts &blocks, int32_t block, int32_t reference, int16_t dc);
// The dequantised DC: the low 16 bits of the product.
inline int16_t dequantizeDc(int16_t dc, int32_t dcQuant) { return static_cast<int16_t>(dc * dcQuant); }
// Adds the prediction to each block's coded DC and dequantises it.
void predictDc(BlockContexts &blocks, int16_t (*coefficients)[64], int32_t reference,
               int32_t dcQuant);

} // namespace tavp6
