// SPDX-License-Identifier: BSD-2-Clause
#include "support/huffman_code.h"

#include <algorithm>
#include <stdexcept>

#include "support/writer_tables.h"

namespace tavp6::test {

// Derives Huffman codes from the node probabilities of a binary tree and packs code bits into
// bytes, highest bit first. The probabilities are spread down a fixed tree into integer leaf
// weights, the weights are merged into a Huffman tree held in one sorted array, and a walk from
// its root yields the code words. Rounding and tie order both shape the code, so they must match
// the reader's exactly.
std::vector<uint32_t> huffmanWeightsFromProbs(const uint8_t *probs, const uint8_t *branch0, const uint8_t *branch1,
                                              int n) {
    std::vector<uint32_t> count(static_cast<size_t>(2 * n - 1), 0);
    // Symbols take entries 0 to n-1 and inner node i takes n+i, so the root is entry n. A parent
    // must come before its inner children in the maps, or its weight would be read too early.
    count[static_cast<size_t>(n)] = 256;
    for (int i = 0; i < n - 1; ++i) {
        const uint32_t c = count[static_cast<size_t>(n + i)];
        const uint32_t a = (c * probs[i]) >> 8;
        const uint32_t b = (c * (255u - probs[i])) >> 8; // 255, not 256
        // The floor of 1 keeps every symbol in the code. From 256, probability 128 gives 128 and
        // 127, so weights need not add up to 256.
        count[branch0[i]] = a ? a : 1;
        count[branch1[i]] = b ? b : 1;
    }
    count.resize(static_cast<size_t>(n));
    return count;
}

namespace {

struct Node {
    int32_t symbol;     // -1 for an inner node
    int32_t firstChild; // child on bit 0; the child on bit 1 follows it
    uint32_t count;
};

void assignCodes(const std::vector<Node> &nodes, int index, uint32_t bits, int32_t length,
                 std::vector<HuffmanCodeWord> &codes) {
    const Node &node = nodes[static_cast<size_t>(index)];
    if (node.symbol >= 0) {
        codes[static_cast<size_t>(node.symbol)] = {bits, length};
        return;
    }
    assignCodes(nodes, node.firstChild, bits << 1, length + 1, codes);
    assignCodes(nodes, node.firstChild + 1, (bits << 1) | 1, length + 1, codes);
}

} // namespace

std::vector<HuffmanCodeWord> huffmanCodeFromWeights(const std::vector<uint32_t> &weights) {
    const int n = static_cast<int>(weights.size());
    if (n < 2) throw std::invalid_argument("a Huffman code needs two symbols");
    std::vector<Node> nodes;
    for (int i = 0; i < n; ++i) nodes.push_back({i, -2, weights[static_cast<size_t>(i)]});
    // Ascending weight; among equal weights the higher symbol first.
    std::sort(nodes.begin(), nodes.end(), [](const Node &a, const Node &b) {
        // The factor 16 lets weight outrank symbol as long as symbols differ by less than 16. With
        // equal weights, symbol 7 sorts before symbol 3.
        const int64_t order = (static_cast<int64_t>(a.count) - b.count) * 16 - a.symbol + b.symbol;
        return order < 0;
    });
    nodes.resize(static_cast<size_t>(2 * n - 1));
    int p = n;
    for (int i = 0; i < 2 * n - 2; i += 2, ++p) {
        const Node merged{-1, i, nodes[static_cast<size_t>(i)].count + nodes[static_cast<size_t>(i + 1)].count};
        // Moves in front of every record of equal or greater weight.
        int j = p;
        // Weights of at least 1 make the sum exceed both merged nodes, so the used pair never
        // moves and firstChild stays valid. Weights 1, 1, 2 give the codes 01, 00, 1.
        while (j > 0 && nodes[static_cast<size_t>(j - 1)].count >= merged.count) {
            nodes[static_cast<size_t>(j)] = nodes[static_cast<size_t>(j - 1)];
            --j;
        }
        nodes[static_cast<size_t>(j)] = merged;
    }
    std::vector<HuffmanCodeWord> codes(static_cast<size_t>(n));
    assignCodes(nodes, 2 * n - 2, 0, 0, codes);
    return codes;
}

std::vector<HuffmanCodeWord> tokenHuffmanCode(const uint8_t *probs) {
    return huffmanCodeFromWeights(
        huffmanWeightsFromProbs(probs, tables::tokenTreeMap[0], tables::tokenTreeMap[1], 12));
}

std::vector<HuffmanCodeWord> runHuffmanCode(const uint8_t *probs) {
    return huffmanCodeFromWeights(huffmanWeightsFromProbs(probs, tables::runTreeMap[0], tables::runTreeMap[1], 9));
}

void BitWriter::write(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        // A byte is added only when a bit needs it, so unused trailing bits stay zero: 5 in three
        // bits gives 0xA0.
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
        ++bitCount_;
    }
}

} // namespace tavp6::test
