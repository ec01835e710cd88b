// SPDX-License-Identifier: BSD-2-Clause
// Writer of a Huffman-coded coefficient partition.
#pragma once

#include <cstdint>
#include <vector>

#include "support/frame_syntax.h"
#include "support/writer_models.h"

namespace tavp6::test {

// Codes the tokens of all macroblocks of a frame, in stream order, with the
// codes a decoder builds from `models`. Runs of zero-DC blocks and of
// DC-only blocks are counted per plane class across macroblocks.
std::vector<uint8_t> writeHuffmanPartition(const std::vector<MacroblockSyntax> &macroblocks,
                                           const WriterModels &models);

// The count that follows a zero DC token or an end of block at index 1 (0..73).
class BitWriter;
void writeZeroBlockRun(BitWriter &writer, int32_t count);

} // namespace tavp6::test
