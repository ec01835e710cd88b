// SPDX-License-Identifier: BSD-2-Clause
#include "support/huffman_token_writer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/huffman_code.h"
#include "support/token_writer.h"
#include "support/writer_tables.h"

namespace tavp6::test {

// Codes the six blocks of each macroblock into one bit string with Huffman codes. The constructor
// builds the code tables from the models and sorts the blocks into one list per plane class,
// because the zero-DC and DC-only runs count blocks of one class across macroblocks. write() then
// visits the blocks in stream order and writeBlock codes them token by token. When a run starts,
// writeBlock looks ahead in the class list for its length, and the count kept in zeroDcLeft_ or
// dcOnlyLeft_ tells later blocks what they may leave out.
void writeZeroBlockRun(BitWriter &w, int32_t count) {
    if (count < 0 || count > 73) throw std::invalid_argument("block run outside 0..73");
    if (count < 2) {
        w.write(static_cast<uint32_t>(count), 2);
    } else if (count < 6) {
        // Prefix 10, then count - 2 in two bits: a count of 5 is written 10 11.
        w.write(2, 2);
        w.write(static_cast<uint32_t>(count - 2), 2);
    } else if (count < 10) {
        w.write(6, 3); // 11 then 0
        w.write(static_cast<uint32_t>(count - 6), 2);
    } else {
        // The six bits hold count - 10, which sets the upper limit: 73 - 10 = 63.
        w.write(7, 3); // 11 then 1
        w.write(static_cast<uint32_t>(count - 10), 6);
    }
}

namespace {

// Blocks 0 to 3 are class 0, blocks 4 and 5 class 1. The class indexes the code tables, the block
// lists and the run counters.
constexpr int kBlockPlaneClass[6] = {0, 0, 0, 0, 1, 1};

struct Codes {
    std::vector<HuffmanCodeWord> dc[2];
    std::vector<HuffmanCodeWord> run[2];
    std::vector<HuffmanCodeWord> ac[2][3][4]; // bands above 3 share band 3
};

// The DC is not looked at, so a block with a zero DC can also be part of a DC-only run.
bool allAcZero(const BlockSyntax &b) {
    return std::all_of(b.tokens.begin() + 1, b.tokens.end(), [](int16_t v) { return v == 0; });
}

class PartitionWriter {
public:
    PartitionWriter(const std::vector<MacroblockSyntax> &macroblocks, const WriterModels &m)
        : macroblockCount_(macroblocks.size()) {
        for (int p = 0; p < 2; ++p) {
            codes_.dc[p] = tokenHuffmanCode(m.dcProbs[p]);
            codes_.run[p] = runHuffmanCode(m.runProbs[p]);
            for (int c = 0; c < 3; ++c)
                for (int b = 0; b < 4; ++b) codes_.ac[p][c][b] = tokenHuffmanCode(m.acProbs[p][c][b]);
        }
        // The lists hold pointers into `macroblocks`, so that vector must stay alive and unchanged
        // until write() has returned.
        for (const MacroblockSyntax &mb : macroblocks)
            for (int b = 0; b < 6; ++b) order_[kBlockPlaneClass[b]].push_back(&mb.blocks[static_cast<size_t>(b)]);
    }

    std::vector<uint8_t> write() {
        // Position in each class list. It moves by four for class 0 and by two for class 1 per
        // macroblock, in step with the order the constructor filled.
        size_t next[2] = {0, 0};
        for (size_t mb = 0; mb < macroblockCount_; ++mb)
            for (int b = 0; b < 6; ++b) {
                const int p = kBlockPlaneClass[b];
                writeBlock(p, next[p]++);
            }
        return bits_.bytes();
    }

private:
    // Following blocks of the class that satisfy `test`, at most 73.
    template <typename Test> int32_t countFollowing(int p, size_t index, Test test) const {
        // Counting starts after the current block, which codes its own token, and stops at the
        // first block that fails the test. The cap of 73 is the largest count writeZeroBlockRun
        // accepts.
        int32_t n = 0;
        for (size_t i = index + 1; i < order_[p].size() && n < 73 && test(*order_[p][i]); ++i) ++n;
        return n;
    }

    // A negative request takes the longest possible run. Otherwise the request may be shorter than
    // what is available: with 5 qualifying blocks, 2 is accepted and 6 throws.
    template <typename Test> int32_t chooseCount(int p, size_t index, int32_t requested, Test test) const {
        const int32_t available = countFollowing(p, index, test);
        if (requested < 0) return available;
        if (requested > available) throw std::invalid_argument("block run covers a block that does not qualify");
        return requested;
    }

    void writeBlock(int p, size_t index) {
        const BlockSyntax &block = *order_[p][index];
        const int last = lastNonZeroToken(block);
        const std::vector<HuffmanCodeWord> *table = &codes_.dc[p];
        int k = 0;
        int tokenClass = 0;
        while (true) {
            int run = 1;
            const int value = block.tokens[static_cast<size_t>(k)];
            // A block inside a zero-DC run writes nothing for its DC. The token class stays 0 and
            // the run 1, so coding goes on at index 1 as after a written zero.
            if (k == 0 && zeroDcLeft_[p] > 0) {
                if (value != 0) throw std::logic_error("zero-DC run over a non-zero DC");
                --zeroDcLeft_[p];
            } else if (k == 1 && dcOnlyLeft_[p] > 0) {
                if (!allAcZero(block)) throw std::logic_error("DC-only run over a block with AC tokens");
                --dcOnlyLeft_[p];
                return;
            } else if (k == 0 && value == 0 && block.endAtDc && dcOnlyLeft_[p] == 0 && last < 0) {
                bits_.write((*table)[11]); // end of block in place of the DC
                return;
            } else if (value != 0) {
                // Symbols of the token code: 0 is a zero, 1 to 4 are magnitudes, 5 to 10 are
                // categories with extra bits, 11 is the end of block.
                const uint32_t magnitude = static_cast<uint32_t>(std::abs(value));
                if (magnitude <= 4) {
                    bits_.write((*table)[magnitude]);
                } else {
                    const int cat = tokenCategoryOf(magnitude);
                    const tables::TokenCategory &category = tables::tokenCategories[cat];
                    bits_.write((*table)[static_cast<size_t>(5 + cat)]);
                    bits_.write(magnitude - static_cast<uint32_t>(category.firstValue), category.extraBits);
                }
                bits_.write(value < 0 ? 1 : 0, 1);
                tokenClass = magnitude == 1 ? 1 : 2;
            } else if (k == 0) {
                bits_.write((*table)[0]);
                // The count covers the blocks after this one and is written before this block's
                // first AC token.
                zeroDcLeft_[p] = chooseCount(p, index, block.zeroDcRun,
                                             [](const BlockSyntax &b) { return b.tokens[0] == 0; });
                writeZeroBlockRun(bits_, zeroDcLeft_[p]);
                tokenClass = 0;
            } else if (k > last && block.finalRun == 0) {
                bits_.write((*table)[11]); // end of block
                // An end of block at index 1 is followed by a count even when no further block
                // qualifies; the count is then 0.
                if (k == 1) {
                    dcOnlyLeft_[p] = chooseCount(p, index, block.dcOnlyRun, allAcZero);
                    writeZeroBlockRun(bits_, dcOnlyLeft_[p]);
                }
                return;
            } else {
                if (k > last) {
                    // The final run may point past the block: at k = 60 each run from 4 to 72 ends
                    // it.
                    run = block.finalRun;
                    if (run > 72 || k + run < 64) throw std::invalid_argument("final run must reach the end, at most 72");
                } else {
                    // A small maxRun splits a stretch of zeros over several tokens: 10 zeros with
                    // maxRun 4 become runs of 4, 4 and 2. The scan stays inside the block because
                    // a non-zero token lies ahead at `last`.
                    const int maxRun = std::clamp(block.maxRun, 1, 72);
                    while (run < maxRun && block.tokens[static_cast<size_t>(k + run)] == 0) ++run;
                }
                bits_.write((*table)[0]);
                const std::vector<HuffmanCodeWord> &runCode = codes_.run[k < 6 ? 0 : 1];
                // Runs 1 to 8 are symbols 0 to 7. Symbol 8 announces a longer run, sent as run - 9
                // in six bits: a run of 20 is symbol 8, then 11.
                if (run <= 8) {
                    bits_.write(runCode[static_cast<size_t>(run - 1)]);
                } else {
                    bits_.write(runCode[8]);
                    bits_.write(static_cast<uint32_t>(run - 9), 6);
                }
                tokenClass = 0;
            }
            k += run;
            // This check must come before the band lookup, since k can be 64 or more after a run.
            if (k >= 64) return;
            table = &codes_.ac[p][tokenClass][std::min<int>(tables::coefficientBand[k], 3)];
        }
    }

    size_t macroblockCount_;
    Codes codes_;
    std::vector<const BlockSyntax *> order_[2]; // blocks of each plane class in decoding order
    // How many of the next blocks in each class have their zero DC covered by a count already
    // written.
    int32_t zeroDcLeft_[2] = {0, 0};
    // The same for blocks whose AC part is covered; it is used up at index 1, separately from the
    // zero-DC count.
    int32_t dcOnlyLeft_[2] = {0, 0};
    BitWriter bits_;
};

} // namespace

// A new PartitionWriter per call makes both run counters start at 0 for the partition.
std::vector<uint8_t> writeHuffmanPartition(const std::vector<MacroblockSyntax> &macroblocks,
                                           const WriterModels &models) {
    return PartitionWriter(macroblocks, models).write();
}

} // namespace tavp6::test
