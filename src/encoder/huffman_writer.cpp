// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/huffman_writer.h"

#include "encoder/syntax_coding.h"

namespace tavp6enc {

namespace {

constexpr uint8_t kTokenMap0[11] = {13, 11, 1, 16, 2, 3, 19, 5, 21, 7, 9};
constexpr uint8_t kTokenMap1[11] = {14, 0, 15, 18, 17, 4, 20, 6, 22, 8, 10};
constexpr uint8_t kRunMap0[8] = {10, 11, 0, 2, 14, 15, 4, 6};
constexpr uint8_t kRunMap1[8] = {13, 12, 1, 3, 8, 16, 5, 7};

constexpr int32_t kZeroSymbol = 0;
constexpr int32_t kEndOfBlockSymbol = 11;
constexpr int32_t kMaxBlockRun = 73;

struct Node {
    int32_t symbol;     // -1 for an inner node
    int32_t firstChild; // reached with bit 0; the next record with bit 1
    uint32_t count;
};

bool before(const Node &a, const Node &b) {
    return (static_cast<int64_t>(a.count) - static_cast<int64_t>(b.count)) * 16 - a.symbol + b.symbol < 0;
}

void assignCodes(HuffmanCode &code, const Node *nodes, int32_t index, uint32_t bits, int32_t length) {
    const Node &node = nodes[index];
    if (node.symbol >= 0) {
        code.bits[node.symbol] = bits;
        code.length[node.symbol] = static_cast<uint8_t>(length);
        return;
    }
    assignCodes(code, nodes, node.firstChild, bits << 1, length + 1);
    assignCodes(code, nodes, node.firstChild + 1, (bits << 1) | 1, length + 1);
}

} // namespace

void buildHuffmanCode(HuffmanCode &code, const uint8_t *probs, const uint8_t *map0, const uint8_t *map1,
                      int n) {
    uint32_t count[24] = {};
    count[n] = 256;
    for (int i = 0; i < n - 1; ++i) {
        const uint32_t c = count[n + i];
        const uint32_t a = (c * probs[i]) >> 8;
        const uint32_t b = (c * (255u - probs[i])) >> 8;
        count[map0[i]] = a ? a : 1;
        count[map1[i]] = b ? b : 1;
    }
    Node nodes[24];
    for (int i = 0; i < n; ++i) nodes[i] = Node{i, -2, count[i]};
    // Insertion sort: the order is strict, so any sort gives the same result.
    for (int i = 1; i < n; ++i) {
        const Node x = nodes[i];
        int j = i;
        while (j > 0 && before(x, nodes[j - 1])) {
            nodes[j] = nodes[j - 1];
            --j;
        }
        nodes[j] = x;
    }
    int32_t free = n;
    for (int32_t i = 0; i < 2 * n - 2; i += 2, ++free) {
        Node merged{-1, i, nodes[i].count + nodes[i + 1].count};
        int32_t p = free;
        while (p > i + 2 && nodes[p - 1].count >= merged.count) {
            nodes[p] = nodes[p - 1];
            --p;
        }
        nodes[p] = merged;
    }
    assignCodes(code, nodes, 2 * n - 2, 0, 0);
}

void buildTokenCode(HuffmanCode &code, const uint8_t probs[11]) { buildHuffmanCode(code, probs, kTokenMap0, kTokenMap1, 12); }
void buildRunCode(HuffmanCode &code, const uint8_t probs[14]) { buildHuffmanCode(code, probs, kRunMap0, kRunMap1, 9); }

void BitWriter_put(BitWriter &w, uint32_t value, int32_t bits) {
    w.pending = (w.pending << bits) | (value & ((uint64_t{1} << bits) - 1));
    w.count += bits;
    while (w.count >= 8) {
        w.count -= 8;
        ByteBuffer_push(*w.out, static_cast<uint8_t>(w.pending >> w.count));
    }
    w.pending &= (uint64_t{1} << w.count) - 1;
}

namespace {

void putSymbol(BitWriter &w, const HuffmanCode &code, int32_t symbol) {
    BitWriter_put(w, code.bits[symbol], code.length[symbol]);
}

void putBlockRun(BitWriter &w, int32_t n) {
    if (n < 2) {
        BitWriter_put(w, static_cast<uint32_t>(n), 2);
    } else if (n < 6) {
        BitWriter_put(w, 2, 2);
        BitWriter_put(w, static_cast<uint32_t>(n - 2), 2);
    } else if (n < 10) {
        BitWriter_put(w, 6, 3);
        BitWriter_put(w, static_cast<uint32_t>(n - 6), 2);
    } else {
        BitWriter_put(w, 7, 3);
        BitWriter_put(w, static_cast<uint32_t>(n - 10), 6);
    }
}

// The blocks of plane class `planeClass` after block `block` of macroblock
// `index`, in decoding order, that satisfy `test`, counted up to the first
// that does not (at most 73).
template <typename Test>
int32_t countFollowing(const MacroblockDecision *decisions, int32_t index, int32_t block, int32_t count,
                       int planeClass, Test test) {
    int32_t n = 0;
    const int first = planeClass ? 4 : 0, end = planeClass ? 6 : 4;
    int b = block + 1;
    for (int32_t i = index; i < count && n < kMaxBlockRun; ++i, b = first) {
        for (; b < end && n < kMaxBlockRun; ++b) {
            if (!test(decisions[i], b)) return n;
            ++n;
        }
    }
    return n;
}

void writeBlock(HuffmanTokenWriter &w, const MacroblockDecision *decisions, int32_t index, int32_t count, int b) {
    const MacroblockDecision &d = decisions[index];
    const int p = tavp6::blockPlaneClass[b];
    const int16_t *levels = d.levels[b];
    const int32_t last = d.last[b];
    BitWriter &out = w.bits;
    int32_t k = 0;
    int tokenClass = 0;
    const HuffmanCode *table = &w.dc[p];
    while (k < 64) {
        int32_t run = 1;
        if (k == 0 && w.zeroDcBlocksLeft[p] > 0) {
            --w.zeroDcBlocksLeft[p];
        } else if (k == 1 && w.dcOnlyBlocksLeft[p] > 0) {
            --w.dcOnlyBlocksLeft[p];
            return;
        } else if (k == 0 && levels[0] == 0) {
            putSymbol(out, *table, kZeroSymbol);
            const int32_t n = countFollowing(decisions, index, b, count, p,
                                             [](const MacroblockDecision &x, int y) { return x.levels[y][0] == 0; });
            putBlockRun(out, n);
            w.zeroDcBlocksLeft[p] = n;
            tokenClass = 0;
        } else if (k > last) {
            putSymbol(out, *table, kEndOfBlockSymbol);
            if (k == 1) {
                const int32_t n = countFollowing(decisions, index, b, count, p,
                                                 [](const MacroblockDecision &x, int y) { return x.last[y] <= 0; });
                putBlockRun(out, n);
                w.dcOnlyBlocksLeft[p] = n;
            }
            return;
        } else if (levels[k] == 0) {
            putSymbol(out, *table, kZeroSymbol);
            while (levels[k + run] == 0) ++run;
            const HuffmanCode &runCode = w.run[k < 6 ? 0 : 1];
            if (run <= 8) {
                putSymbol(out, runCode, run - 1);
            } else {
                putSymbol(out, runCode, 8);
                BitWriter_put(out, static_cast<uint32_t>(run - 9), 6);
            }
            tokenClass = 0;
        } else {
            const int32_t level = levels[k];
            const int32_t m = level < 0 ? -level : level;
            if (m <= 4) {
                putSymbol(out, *table, m);
            } else {
                const int cat = tokenCategory(m);
                putSymbol(out, *table, 5 + cat);
                BitWriter_put(out, static_cast<uint32_t>(m - tokenCategories[cat].firstValue),
                              tokenCategories[cat].extraBits);
            }
            BitWriter_put(out, level < 0, 1);
            tokenClass = m == 1 ? 1 : 2;
        }
        k += run;
        if (k >= 64) return;
        const int band = tavp6::coefficientBand[k];
        table = &w.ac[p][tokenClass][band < 3 ? band : 3];
    }
}

} // namespace

void HuffmanTokenWriter_start(HuffmanTokenWriter &w, const tavp6::CoefficientModel &model, ByteBuffer &out) {
    w.bits = BitWriter{&out, 0, 0};
    for (int p = 0; p < 2; ++p) {
        buildTokenCode(w.dc[p], model.dcProbs[p]);
        buildRunCode(w.run[p], model.runProbs[p]);
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 4; ++b) buildTokenCode(w.ac[p][c][b], model.acProbs[p][c][b]);
        w.zeroDcBlocksLeft[p] = 0;
        w.dcOnlyBlocksLeft[p] = 0;
    }
}

void HuffmanTokenWriter_macroblock(HuffmanTokenWriter &w, const MacroblockDecision *decisions, int32_t index,
                                   int32_t count) {
    for (int b = 0; b < 6; ++b) writeBlock(w, decisions, index, count, b);
}

void HuffmanTokenWriter_finish(HuffmanTokenWriter &w) {
    if (w.bits.count) BitWriter_put(w.bits, 0, 8 - w.bits.count);
    // A few bytes beyond the last code: the reader's window looks ahead.
    for (int i = 0; i < 4; ++i) ByteBuffer_push(*w.bits.out, 0);
}

} // namespace tavp6enc
