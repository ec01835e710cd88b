// SPDX-License-Identifier: BSD-2-Clause
// The Huffman codes of the coefficient probability trees: the code a reader
// of a Huffman-coded partition derives from the probabilities, and a writer
// writes with.
#pragma once

#include "common/common.h"
#include "core/token_categories.h"

namespace tavp6 {

inline constexpr int32_t kTokenSymbols = 12;
inline constexpr int32_t kRunSymbols = 9;
inline constexpr int32_t kMaxHuffmanSymbols = 12;

// The token symbols: a zero (a run follows, or at the DC a count of blocks
// whose DC is zero), the magnitudes 1 to 4, the six categories of
// tokenCategories (their extra bits follow) and the end of the block.
inline constexpr int32_t kZeroTokenSymbol = 0;
inline constexpr int32_t kFirstCategorySymbol = 5;
inline constexpr int32_t kEndOfBlockSymbol = 11;
static_assert(kFirstCategorySymbol + 6 == kEndOfBlockSymbol);

// The run symbols: runs of 1 to 8 zeros, the last one an escape followed by
// kRunEscapeBits bits of the run's excess over 9.
inline constexpr int32_t kRunEscapeSymbol = 8;
inline constexpr int32_t kRunEscapeBits = 6;

// The AC codes go by band, bands 4 and 5 taking the band-3 codes.
inline constexpr int32_t kHuffmanAcBands = 4;
TAVP6_ALWAYS_INLINE constexpr uint8_t huffmanAcBand(uint8_t band) {
    return band < kHuffmanAcBands - 1 ? band : static_cast<uint8_t>(kHuffmanAcBands - 1);
}

// For probability i of a tree: the nodes receiving the weight of branch 0 and
// of branch 1. Nodes 0..n-1 are the symbols, n the root, n+k the node split by
// probability k.
extern const uint8_t tokenTreeMap[kTokenSymbols - 1][2];
extern const uint8_t runTreeMap[kRunSymbols - 1][2];

// Work record of the code construction.
struct HuffmanNode {
    int16_t symbol;     // -1 for an inner node
    int16_t firstChild; // record reached with bit 0; the next record is reached with bit 1
    uint32_t count;     // weight
};

// One symbol's code: its `length` bits, most significant first, in the low
// bits of `bits`.
struct HuffmanCodeWord {
    uint32_t bits;
    int32_t length;
};

// The codes of the n symbols of a probability tree, as a decoder derives them
// from the probabilities (an encoder writes with the same codes). 0 or -1.
int32_t huffmanCodesFromProbs(const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n,
                              HuffmanCodeWord *codes);
// The codes of n symbols whose weights are in nodes[0..n-1].count (2n
// records): sort, merge, walk. 0 or -1.
int32_t deriveHuffmanCodes(HuffmanNode *nodes, int32_t n, HuffmanCodeWord *codes);

// Negative puts a first: ascending weight, the higher symbol first among equals.
int32_t compareHuffmanNodes(const HuffmanNode &a, const HuffmanNode &b);

} // namespace tavp6
