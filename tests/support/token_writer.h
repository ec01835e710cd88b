// SPDX-License-Identifier: BSD-2-Clause
// Writer of boolean-coded coefficient tokens, with the neighbour flags that
// choose the probabilities of each block's first token.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/bool_encoder.h"
#include "support/frame_syntax.h"
#include "support/writer_models.h"

namespace tavp6::test {

// The coded-DC-non-zero flags of the left and above neighbour blocks, laid
// out like a decoder's block contexts: above entries in luma, U and V
// sections with a spare entry around each.
struct DcContextTracker {
    std::vector<uint8_t> above;
    std::array<uint8_t, 4> left{};
    std::array<int32_t, 6> aboveIndex{};
    int32_t mbCols = 0;

    void resetFrame(int32_t columns);
    void resetRow();
    void advance();
};

// Codes the six blocks of one macroblock.
void writeBoolMacroblockTokens(BoolEncoder &encoder, const std::array<BlockSyntax, 6> &blocks,
                               const WriterModels &models, DcContextTracker &contexts);

// Index of the last non-zero token of a block, -1 when there is none.
int lastNonZeroToken(const BlockSyntax &block);
// The TokenCategory (0..5) of a magnitude of 5 or more.
int tokenCategoryOf(uint32_t magnitude);

} // namespace tavp6::test
