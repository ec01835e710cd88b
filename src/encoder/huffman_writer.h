// SPDX-License-Identifier: BSD-2-Clause
// The Huffman-coded token partition: the codes a decoder builds from the
// frame's probabilities, and the tokens and block-run counts of every block.
#pragma once

#include "core/huffman_codes.h"
#include "encoder/byte_buffer.h"
#include "encoder/encoder_context.h"

namespace tavp6enc {

struct HuffmanCode {
    uint32_t bits[12];   // code of each symbol, in its low `length` bits
    uint8_t length[12];
};

// The codes a decoder derives from the token trees and from the run trees.
void buildTokenCode(HuffmanCode &code, const uint8_t probs[11]);
void buildRunCode(HuffmanCode &code, const uint8_t probs[14]);

struct BitWriter {
    ByteBuffer *out;
    uint64_t pending; // bits not yet written, in the low `count` bits
    int32_t count;
};

void BitWriter_put(BitWriter &w, uint32_t value, int32_t bits);

struct HuffmanTokenWriter {
    BitWriter bits;
    HuffmanCode dc[2];
    HuffmanCode run[2];
    HuffmanCode ac[2][3][tavp6::kHuffmanAcBands];
    int32_t zeroDcBlocksLeft[2];
    int32_t dcOnlyBlocksLeft[2];
};

void HuffmanTokenWriter_start(HuffmanTokenWriter &w, const tavp6::CoefficientModel &model, ByteBuffer &out);
// The six blocks of macroblock `index` of `count` (later ones are looked at
// for the block-run counts).
void HuffmanTokenWriter_macroblock(HuffmanTokenWriter &w, const MacroblockDecision *decisions, int32_t index,
                                   int32_t count);
void HuffmanTokenWriter_finish(HuffmanTokenWriter &w);

} // namespace tavp6enc
