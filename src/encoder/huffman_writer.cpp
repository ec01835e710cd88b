// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/huffman_writer.h"

#include "core/huffman_codes.h"
#include "encoder/syntax_coding.h"

namespace tavp6enc {

namespace {

using tavp6::kEndOfBlockSymbol;
using tavp6::kZeroTokenSymbol;

// The longest count putBlockRun can write: its last form holds six bits on top of 10, so 10 + 63 =
// 73.
constexpr int32_t kMaxBlockRun = 73;

// The decoder's own derivation of the codes, so that both sides always agree.
void codesOfTree(HuffmanCode &code, const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n) {
    tavp6::HuffmanCodeWord words[tavp6::kMaxHuffmanSymbols];
    // Cannot fail: n is one of the two tree sizes and the weights come from probabilities.
    (void)tavp6::huffmanCodesFromProbs(probs, treeMap, n, words);
    for (int32_t i = 0; i < n; ++i) {
        code.bits[i] = words[i].bits;
        code.length[i] = static_cast<uint8_t>(words[i].length);
    }
}

} // namespace

void buildTokenCode(HuffmanCode &code, const uint8_t probs[11]) {
    codesOfTree(code, probs, tavp6::tokenTreeMap, tavp6::kTokenSymbols);
}
void buildRunCode(HuffmanCode &code, const uint8_t probs[14]) {
    codesOfTree(code, probs, tavp6::runTreeMap, tavp6::kRunSymbols);
}

// Appends the low `bits` bits of value, most significant first, and pushes each byte as soon as it
// is full. Fewer than eight bits stay pending between calls, so even a 32-bit value fits the
// 64-bit store. With 101 pending, putting 110 gives 101110 and no byte; putting 01 next completes
// 10111001 and pushes 0xB9.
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

void BitWriter_putSymbol(BitWriter &w, const HuffmanCode &code, int32_t symbol) {
    BitWriter_put(w, code.bits[symbol], code.length[symbol]);
}

// A prefix code for 0 to 73: two bits for 0 and 1, then 10 with two bits for 2 to 5, 110 with two
// bits for 6 to 9, and 111 with six bits from 10 on. For n = 7 it writes 110 and 01.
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
    // Only the first macroblock starts after `block`; the later ones start at the first block of
    // the plane class. When `block` is the last of its class, the inner loop is skipped for that
    // macroblock.
    for (int32_t i = index; i < count && n < kMaxBlockRun; ++i, b = first) {
        for (; b < end && n < kMaxBlockRun; ++b) {
            if (!test(decisions[i], b)) return n;
            ++n;
        }
    }
    return n;
}

// Walks one block in token order, with k the next position and `table` the code for it. With no
// block run open, levels 5, 0, 0, -1 give a category token with extra bits and sign, a zero token
// with run symbol 1, a one with its sign, and the end symbol at k = 4.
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
        // An earlier block's count already announced this zero DC, so nothing is written and the
        // walk moves on to position 1.
        if (k == 0 && w.zeroDcBlocksLeft[p] > 0) {
            --w.zeroDcBlocksLeft[p];
        } else if (k == 1 && w.dcOnlyBlocksLeft[p] > 0) {
            --w.dcOnlyBlocksLeft[p];
            // The count written with an earlier end symbol covers this block too: it has no AC
            // levels and gets no end symbol of its own.
            return;
        } else if (k == 0 && levels[0] == 0) {
            // Tested before the end of the block, so a block without a single level still codes
            // its DC as a zero token with a block run.
            BitWriter_putSymbol(out, *table, kZeroTokenSymbol);
            const int32_t n = countFollowing(decisions, index, b, count, p,
                                             [](const MacroblockDecision &x, int y) { return x.levels[y][0] == 0; });
            putBlockRun(out, n);
            w.zeroDcBlocksLeft[p] = n;
            tokenClass = 0;
        } else if (k > last) {
            BitWriter_putSymbol(out, *table, kEndOfBlockSymbol);
            // An end right after the DC also says how many following blocks of the class have no
            // AC levels; a later end carries no count.
            if (k == 1) {
                const int32_t n = countFollowing(decisions, index, b, count, p,
                                                 [](const MacroblockDecision &x, int y) { return x.last[y] <= 0; });
                putBlockRun(out, n);
                w.dcOnlyBlocksLeft[p] = n;
            }
            return;
        } else if (levels[k] == 0) {
            BitWriter_putSymbol(out, *table, kZeroTokenSymbol);
            while (levels[k + run] == 0) ++run;
            // The set depends on where the zero run starts. The scan for its length stops at
            // `last` at the latest, because k has not passed it and the level there is non-zero.
            const HuffmanCode &runCode = w.run[k < 6 ? 0 : 1];
            if (run <= tavp6::kRunEscapeSymbol) {
                BitWriter_putSymbol(out, runCode, run - 1);
            } else {
                BitWriter_putSymbol(out, runCode, tavp6::kRunEscapeSymbol);
                BitWriter_put(out, static_cast<uint32_t>(run - tavp6::kRunEscapeSymbol - 1), tavp6::kRunEscapeBits);
            }
            tokenClass = 0;
        } else {
            const int32_t level = levels[k];
            const int32_t m = level < 0 ? -level : level;
            if (m <= 4) {
                BitWriter_putSymbol(out, *table, m);
            } else {
                const int cat = tokenCategoryOf(m);
                BitWriter_putSymbol(out, *table, tavp6::kFirstCategorySymbol + cat);
                BitWriter_put(out, static_cast<uint32_t>(m - tokenCategories[cat].firstValue),
                              tokenCategories[cat].extraBits);
            }
            BitWriter_put(out, level < 0, 1);
            tokenClass = m == 1 ? 1 : 2;
        }
        k += run;
        // A block that reaches position 63 has no end symbol, and position 64 has no band to look
        // up.
        if (k >= 64) return;
        table = &w.ac[p][tokenClass][tavp6::huffmanAcBand(tavp6::coefficientBand[k])];
    }
}

} // namespace

// The codes are built once here, so the model must already hold the frame's final probabilities.
// Clearing the block-run counters keeps a count from reaching into another partition.
void HuffmanTokenWriter_start(HuffmanTokenWriter &w, const tavp6::CoefficientModel &model, ByteBuffer &out) {
    w.bits = BitWriter{&out, 0, 0};
    for (int p = 0; p < 2; ++p) {
        buildTokenCode(w.dc[p], model.dcProbs[p]);
        // Here p selects the position set, not the plane class: writeBlock uses run[0] for zero
        // runs starting before position 6 and run[1] for the others.
        buildRunCode(w.run[p], model.runProbs[p]);
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < tavp6::kHuffmanAcBands; ++b) buildTokenCode(w.ac[p][c][b], model.acProbs[p][c][b]);
        w.zeroDcBlocksLeft[p] = 0;
        w.dcOnlyBlocksLeft[p] = 0;
    }
}

// Call it for the macroblocks in ascending order, since the block-run counters carry over from one
// to the next. The decisions up to `count` must be final before the first call, because the counts
// look ahead.
void HuffmanTokenWriter_macroblock(HuffmanTokenWriter &w, const MacroblockDecision *decisions, int32_t index,
                                   int32_t count) {
    for (int b = 0; b < 6; ++b) writeBlock(w, decisions, index, count, b);
}

void HuffmanTokenWriter_finish(HuffmanTokenWriter &w) {
    // Zero bits fill the last byte: with 3 bits pending, 5 are added. Nothing is added when the
    // output already ends on a byte.
    if (w.bits.count) BitWriter_put(w.bits, 0, 8 - w.bits.count);
    // A few bytes beyond the last code: the reader's window looks ahead.
    for (int i = 0; i < 4; ++i) ByteBuffer_push(*w.bits.out, 0);
}

} // namespace tavp6enc
