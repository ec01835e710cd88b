// SPDX-License-Identifier: BSD-2-Clause
#include "support/token_writer.h"

#include <cstdlib>
#include <stdexcept>

#include "support/writer_tables.h"

namespace tavp6::test {
namespace {

// Codes the six blocks of a macroblock with the bool encoder. writeBoolMacroblockTokens picks the
// context of the first DC decision from the left and above flags in DcContextTracker and then
// updates them. writeBlock walks the 64 positions and, after each token, selects new probabilities
// from the size of that token and the band of the next position. The tracker needs resetFrame
// before a frame, resetRow before each row and advance after each macroblock.
constexpr int kBlockPlaneClass[6] = {0, 0, 0, 0, 1, 1};
// Blocks 0 and 1 share a left flag, as do 2 and 3, so block 1 sees what block 0 has just stored.
// Blocks 4 and 5 have their own.
constexpr int kBlockLeftIndex[6] = {0, 0, 1, 1, 2, 3};

void writeZeroRun(BoolEncoder &encoder, const WriterModels &m, int startIndex, int run) {
    if (run < 1 || run > 72) throw std::invalid_argument("zero run outside 1..72");
    const uint8_t *probs = m.runProbs[startIndex < 6 ? 0 : 1];
    if (run <= 8) {
        encoder.encodeTree(tables::zeroRunTree, probs, run);
        return;
    }
    encoder.encodeTree(tables::zeroRunTree, probs, 0); // escape
    // Least significant bit first, each with its own probability: a run of 20 sends 11 as 1, 1, 0,
    // 1, 0, 0.
    for (int i = 0; i < 6; ++i) encoder.encodeBool(((run - 9) >> i) & 1, probs[8 + i]);
}

// Magnitude decisions; T holds the type probabilities 0..4, V the value
// probabilities 5..10.
void writeMagnitude(BoolEncoder &encoder, const uint8_t *T, const uint8_t *V, uint32_t magnitude) {
    if (magnitude == 1) {
        encoder.encodeBool(0, T[2]);
        return;
    }
    encoder.encodeBool(1, T[2]);
    if (magnitude <= 4) {
        encoder.encodeBool(0, T[3]);
        // Magnitude 3 is coded as 1, 0, 1, 0 in total: above 1, at most 4, not 2, not 4.
        encoder.encodeBool(magnitude != 2, T[4]);
        if (magnitude != 2) encoder.encodeBool(magnitude == 4, V[5]);
        return;
    }
    encoder.encodeBool(1, T[3]);
    const int cat = tokenCategoryOf(magnitude);
    const tables::TokenCategory &category = tables::tokenCategories[cat];
    encoder.encodeTree(tables::largeTokenTree, V, cat);
    const uint32_t extra = magnitude - static_cast<uint32_t>(category.firstValue);
    // The extra bits go out from the highest down, while bitProbs is indexed by bit number.
    for (int i = category.extraBits - 1; i >= 0; --i) encoder.encodeBool((extra >> i) & 1, category.bitProbs[i]);
}

void writeBlock(BoolEncoder &encoder, const BlockSyntax &block, int planeClass, int neighbourContext,
                const WriterModels &m) {
    const int last = lastNonZeroToken(block);
    // At index 0 the type and value probabilities come from different tables; from the next
    // position on, both point to the same AC row.
    const uint8_t *T = m.dcContextProbs[planeClass][neighbourContext];
    const uint8_t *V = m.dcProbs[planeClass];
    int k = 0;
    int tokenClass = 1;
    while (k < 64) {
        const int value = block.tokens[static_cast<size_t>(k)];
        int run = 1;
        // The test below needs k >= 2 because a zero DC is followed by no run, so at index 1 the
        // decision must still be written.
        if (value != 0) {
            // Right after a zero run the coefficient is implied.
            if (!(k >= 2 && tokenClass == 0)) encoder.encodeBool(1, T[0]);
            const uint32_t magnitude = static_cast<uint32_t>(std::abs(value));
            writeMagnitude(encoder, T, V, magnitude);
            encoder.encodeBit(value < 0);
            tokenClass = magnitude == 1 ? 1 : 2;
        } else {
            encoder.encodeBool(0, T[0]);
            tokenClass = 0;
            // A zero DC has neither a run nor an end of block and moves on by one position.
            if (k > 0) {
                if (k > last && block.finalRun == 0) {
                    encoder.encodeBool(0, T[1]); // end of block
                    break;
                }
                if (k > last) {
                    run = block.finalRun;
                    if (k + run < 64) throw std::invalid_argument("final run does not reach the end of the block");
                } else {
                    while (block.tokens[static_cast<size_t>(k + run)] == 0) ++run;
                }
                encoder.encodeBool(1, T[1]);
                writeZeroRun(encoder, m, k, run);
            }
        }
        k += run;
        if (k < 64) T = V = m.acProbs[planeClass][tokenClass][tables::coefficientBand[k]];
    }
}

} // namespace

// Returns -1 for an empty block, so that `k > last` holds from index 0 on.
int lastNonZeroToken(const BlockSyntax &block) {
    for (int k = 63; k >= 0; --k)
        if (block.tokens[static_cast<size_t>(k)] != 0) return k;
    return -1;
}

int tokenCategoryOf(uint32_t magnitude) {
    // Searching downwards finds the highest category that starts at or below the magnitude; this
    // relies on the table being in ascending order.
    for (int cat = 5; cat >= 0; --cat)
        if (magnitude >= static_cast<uint32_t>(tables::tokenCategories[cat].firstValue)) {
            const tables::TokenCategory &c = tables::tokenCategories[cat];
            if (magnitude >= static_cast<uint32_t>(c.firstValue + (1 << c.extraBits)) || magnitude < 5)
                throw std::invalid_argument("coefficient magnitude beyond 2114");
            return cat;
        }
    throw std::invalid_argument("magnitude below 5 has no category");
}

void DcContextTracker::resetFrame(int32_t columns) {
    mbCols = columns;
    // With 2 columns there are 14 flags: blocks 0 to 3 use 1 to 4, block 4 uses 7 and 8, block 5
    // uses 11 and 12.
    above.assign(static_cast<size_t>(4 * columns + 6), 0);
}

void DcContextTracker::resetRow() {
    // Only the left flags are cleared; the above flags must survive, as they describe the row
    // before.
    left.fill(0);
    const int32_t n = mbCols;
    // Blocks 2 and 3 share the slots of 0 and 1, so they read the flags those blocks have just
    // stored.
    aboveIndex = {1, 2, 1, 2, 2 * n + 3, 3 * n + 5};
}

void DcContextTracker::advance() {
    for (int b = 0; b < 4; ++b) aboveIndex[static_cast<size_t>(b)] += 2;
    aboveIndex[4] += 1;
    aboveIndex[5] += 1;
}

void writeBoolMacroblockTokens(BoolEncoder &encoder, const std::array<BlockSyntax, 6> &blocks, const WriterModels &m,
                               DcContextTracker &contexts) {
    for (size_t b = 0; b < 6; ++b) {
        uint8_t &left = contexts.left[static_cast<size_t>(kBlockLeftIndex[b])];
        uint8_t &above = contexts.above[static_cast<size_t>(contexts.aboveIndex[b])];
        // The two flags add up to a context of 0, 1 or 2.
        writeBlock(encoder, blocks[b], kBlockPlaneClass[b], left + above, m);
        // Stored after the block is coded, since the old flags are its context.
        left = above = blocks[b].tokens[0] != 0;
    }
}

} // namespace tavp6::test
