// SPDX-License-Identifier: BSD-2-Clause
// The Huffman codes of the coefficient probability trees: the code a reader
// of a Huffman-coded partition derives from the probabilities, and a writer
// writes with.
#pragma once

#include "common/common.h"

namespace tavp6 {

inline constexpr int32_t kTokenSymbols = 12;
inline constexpr int32_t kRunSymbols = 9;
inline constexpr int32_t kMaxHuffmanSymbols = 12;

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
