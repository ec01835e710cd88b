// SPDX-License-Identifier: BSD-2-Clause
// Coding one macroblock from its prediction: residuals, the forward
// transform, the levels, DC prediction and the reconstruction as the decoder
// makes it; and the block contexts saved and restored around trials.
#pragma once

#include "encoder/macroblock_analysis.h"

namespace tavp6enc {

using tavp6::BlockContext;

// The DC prediction state that coding one macroblock changes, so that a
// trial can be undone.
struct SavedBlockState {
    BlockContext left[4];
    BlockContext above[6];
    int16_t lastDc[4][4];
};

void saveBlockState(const BlockContexts &blocks, SavedBlockState &saved);
void restoreBlockState(BlockContexts &blocks, const SavedBlockState &saved);

// Codes the macroblock in `mode` from the prediction of all six blocks in the
// current picture (predict; none for intra): levels, DC prediction and the
// reconstruction. Returns the syntax cost of the tokens in 1/256 bits.
uint32_t codeMacroblock(Analysis &a, MacroblockDecision &d, int32_t mode);
// Squared error of the reconstruction in the current picture.
uint32_t reconstructionError(const Analysis &a);

} // namespace tavp6enc
