// SPDX-License-Identifier: BSD-2-Clause
#include "core/huffman_codes.h"

namespace tavp6 {

// Probability:          0   1   2   3   4   5   6   7   8   9  10
const uint8_t tokenTreeMap[kTokenSymbols - 1][2] = {
    {13, 14}, {11, 0}, {1, 15}, {16, 18}, {2, 17}, {3, 4},
    {19, 20}, {5, 6},  {21, 22}, {7, 8},  {9, 10},
};

// Probability:        0   1   2   3   4   5   6   7
const uint8_t runTreeMap[kRunSymbols - 1][2] = {
    {10, 13}, {11, 12}, {0, 1}, {2, 3}, {14, 8}, {15, 16}, {4, 5}, {6, 7},
};

int32_t compareHuffmanNodes(const HuffmanNode &a, const HuffmanNode &b) {
    // Symbols stay below 16, so scaling by 16 lets a weight difference of 1 outrank any symbol
    // difference. With equal weights, symbols 3 and 7 give -3 + 7 = 4, which puts 7 first. The
    // 64-bit arithmetic and the clamps keep the sign right for large weights.
    const int64_t order = (static_cast<int64_t>(a.count) - static_cast<int64_t>(b.count)) * 16 -
                          a.symbol + b.symbol;
    if (order > INT32_MAX) return INT32_MAX;
    if (order < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(order);
}

// One array serves as both the sorted queue and the finished tree. Weights 1, 1, 2 for symbols 0,
// 1, 2 sort to 1, 0, 2; the merged pair of weight 2 goes in front of symbol 2, and the root lands
// in record 4. The codes are then 01, 00 and 1.
int32_t deriveHuffmanCodes(HuffmanNode *nodes, int32_t n, HuffmanCodeWord *codes) {
    if (n < 2 || n > kMaxHuffmanSymbols) return -1;
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        nodes[i].symbol = static_cast<int16_t>(i);
        nodes[i].firstChild = -2;
        sum += nodes[i].count;
    }
    // An inner node weighs no more than the total, so this bound keeps the 32-bit sums of the
    // merge from overflowing.
    if (sum >= (uint64_t{1} << 31)) return -1;

    // The order is strict and total, so this small insertion sort gives the
    // same result as any other sort.
    for (int32_t i = 1; i < n; ++i) {
        const HuffmanNode node = nodes[i];
        int32_t j = i;
        for (; j > 0 && compareHuffmanNodes(node, nodes[j - 1]) < 0; --j) nodes[j] = nodes[j - 1];
        nodes[j] = node;
    }

    // Merge the two lightest records; the new node goes in front of every
    // record of equal or greater weight.
    for (int32_t i = 0, position = n; i < 2 * n - 2; i += 2, ++position) {
        // firstChild is a record index, so the pair at i and i + 1 must not move again. Weights of
        // at least 1 ensure this: the sum is then heavier than either child, and the insertion
        // stops behind them.
        const HuffmanNode inner = {-1, static_cast<int16_t>(i), nodes[i].count + nodes[i + 1].count};
        int32_t j = position;
        for (; j > 0 && nodes[j - 1].count >= inner.count; --j) nodes[j] = nodes[j - 1];
        nodes[j] = inner;
    }

    // Walk from the root (record 2n-2): firstChild with bit 0, the next record with bit 1.
    for (int32_t i = 0; i < n; ++i) codes[i] = {0, 0};
    struct Pending {
        int32_t record;
        HuffmanCodeWord code;
    };
    // Each inner node replaces itself with two entries, so the stack stays below the 2n - 1
    // records of the tree.
    Pending stack[2 * kMaxHuffmanSymbols];
    int32_t depth = 0;
    stack[depth++] = {2 * n - 2, {0, 0}};
    while (depth > 0) {
        const Pending top = stack[--depth];
        const HuffmanNode &node = nodes[top.record];
        if (node.symbol >= 0) {
            codes[node.symbol] = top.code;
            continue;
        }
        const uint32_t bits = top.code.bits << 1;
        const int32_t length = top.code.length + 1;
        stack[depth++] = {node.firstChild, {bits, length}};
        stack[depth++] = {node.firstChild + 1, {bits | 1u, length}};
    }
    return 0;
}

namespace {

// The symbol weights of a probability tree, in nodes[0..n-1].count.
void weighTreeSymbols(HuffmanNode *nodes, const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n) {
    uint32_t count[2 * kMaxHuffmanSymbols] = {};
    count[n] = 256;
    // Both tree maps list a node's parent before the node itself, so count[n + i] is already
    // filled when its turn comes.
    for (int32_t i = 0; i < n - 1; ++i) {
        const uint32_t parent = count[n + i];
        const uint32_t branch0 = (parent * probs[i]) >> 8;
        const uint32_t branch1 = (parent * (255u - probs[i])) >> 8;
        // Scaling can round a branch down to 0. The floor of 1 gives every symbol a code and meets
        // the merge's need for non-zero weights.
        count[treeMap[i][0]] = branch0 ? branch0 : 1;
        count[treeMap[i][1]] = branch1 ? branch1 : 1;
    }
    for (int32_t i = 0; i < n; ++i) nodes[i].count = count[i];
}

} // namespace

int32_t huffmanCodesFromProbs(const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n,
                              HuffmanCodeWord *codes) {
    if (n < 2 || n > kMaxHuffmanSymbols) return -1;
    HuffmanNode nodes[2 * kMaxHuffmanSymbols];
    weighTreeSymbols(nodes, probs, treeMap, n);
    return deriveHuffmanCodes(nodes, n, codes);
}

} // namespace tavp6
