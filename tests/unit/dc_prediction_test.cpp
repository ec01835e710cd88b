// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_context.h"

using namespace tavp6;
using tavp6::testing::makeContext;
using tavp6::testing::sizeContext;

namespace {

// Predicts block 0 of a macroblock whose left and above neighbours hold the
// given (reference, dc) pairs.
int16_t predictBlock0(DecoderContext &context, int32_t reference, BlockContext left,
                      BlockContext above, int16_t coded) {
    // Both resets come before the neighbours are set: they would overwrite them, and the index
    // used for the above entry is valid only after the row reset.
    resetFrameContexts(context.blocks);
    resetRowContexts(context.blocks);
    context.blocks.left[0] = left;
    context.blocks.above[context.blocks.aboveEntryIndex[0]] = above;
    // predictDc works on all six blocks, so the others are cleared too, although only block 0 is
    // returned.
    for (auto &block : context.macroblock.coefficients)
        for (auto &c : block) c = 0;
    context.macroblock.coefficients[0][0] = coded;
    // With a quantiser of 1 the result is the predicted DC itself.
    context.header.dcQuant = 1;
    predictDc(context.blocks, context.macroblock.coefficients, reference, context.header.dcQuant);
    return context.macroblock.coefficients[0][0];
}

} // namespace

TEST(DcPrediction, AverageOfTwoNeighboursRoundsTowardZero) {
    auto context = makeContext();
    sizeContext(*context, 4, 2);
    // The sums 11, -1 and -11 halve to 5, 0 and -5. An arithmetic right shift would give -1 and -6
    // for the negative ones.
    struct Case {
        int16_t left, above, expected;
    } cases[] = {{5, 6, 5}, {3, -4, 0}, {-5, -6, -5}};
    for (const Case &c : cases)
        EXPECT_EQ(predictBlock0(*context, 1, {1, c.left, 0}, {1, c.above, 0}, 0), c.expected)
            << c.left << " " << c.above;
}

TEST(DcPrediction, OnlyNeighboursOfTheSameReferenceCount) {
    auto context = makeContext();
    sizeContext(*context, 4, 2);
    // Left used the golden frame, above the previous frame: decoded with the previous.
    EXPECT_EQ(predictBlock0(*context, 1, {2, 40, 0}, {1, 7, 0}, 1), 8);
    // No match: the last DC of the plane and reference (0 after the frame reset).
    EXPECT_EQ(predictBlock0(*context, 1, {0, 40, 0}, {2, 7, 0}, 3), 3);
}

TEST(DcPrediction, FirstIntraMacroblockPredictsChromaFrom128) {
    auto context = makeContext();
    sizeContext(*context, 2, 2);
    resetFrameContexts(context->blocks);
    resetRowContexts(context->blocks);
    for (auto &block : context->macroblock.coefficients)
        for (auto &c : block) c = 0;
    context->header.dcQuant = 1;
    // Only block 0 has a coded DC, so what the other blocks end up with is pure prediction.
    context->macroblock.coefficients[0][0] = 10;
    predictDc(context->blocks, context->macroblock.coefficients, 0, context->header.dcQuant);
    // No neighbour exists yet and the last luma DC is 0 after the frame reset, so the coded value
    // stays.
    EXPECT_EQ(context->macroblock.coefficients[0][0], 10);
    EXPECT_EQ(context->macroblock.coefficients[1][0], 10); // from its left neighbour, block 0
    EXPECT_EQ(context->macroblock.coefficients[2][0], 10); // from above, block 0
    EXPECT_EQ(context->macroblock.coefficients[3][0], 10); // (10 + 10) / 2
    // The chroma blocks have no neighbour in their own plane either, but for intra their last DC
    // starts at 128.
    EXPECT_EQ(context->macroblock.coefficients[4][0], 128);
    EXPECT_EQ(context->macroblock.coefficients[5][0], 128);
}

TEST(DcPrediction, DequantisationKeepsTheLow16Bits) {
    auto context = makeContext();
    sizeContext(*context, 1, 1);
    resetFrameContexts(context->blocks);
    resetRowContexts(context->blocks);
    for (auto &block : context->macroblock.coefficients)
        for (auto &c : block) c = 0;
    context->header.dcQuant = 188;
    context->macroblock.coefficients[0][0] = 200;
    predictDc(context->blocks, context->macroblock.coefficients, 0, context->header.dcQuant);
    // 200 * 188 = 37600 does not fit in 16 bits and wraps to 37600 - 65536 = -27936.
    EXPECT_EQ(context->macroblock.coefficients[0][0], -27936);
}

TEST(DcPrediction, RowStartIndicesForOneColumn) {
    auto context = makeContext();
    sizeContext(*context, 1, 3);
    resetRowContexts(context->blocks);
    // Blocks 0 and 2 share an entry, as do 1 and 3, because the upper block becomes the above
    // neighbour of the lower one. The indices fit a luma run of 0 to 3 and chroma runs of 4 to 6
    // and 7 to 9, each with a spare entry at both ends: 4 * 1 + 6 = 10 in all.
    const int32_t expected[6] = {1, 2, 1, 2, 5, 8};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(context->blocks.aboveEntryIndex[b], expected[b]);
}

// The whole macroblock's prediction against each block predicted and
// recorded in turn: frames of macroblocks of every reference in runs and
// mixed, DC values that overflow 16 bits when added, over several rows.
TEST(DcPrediction, MacroblockGivesWhatItsBlocksGiveOneByOne) {
    // One context goes through predictDc, the other through dcPrediction and recordDc. Both need
    // the same resets and index steps at the same points, or their states drift apart for reasons
    // unrelated to prediction.
    auto whole = makeContext();
    auto byBlock = makeContext();
    const int32_t cols = 5, rows = 4;
    sizeContext(*whole, cols, rows);
    sizeContext(*byBlock, cols, rows);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Drops the low bits, which repeat with short periods in this kind of generator.
        return seed >> 8;
    };
    for (int frame = 0; frame < 30; ++frame) {
        resetFrameContexts(whole->blocks);
        resetFrameContexts(byBlock->blocks);
        const int32_t dcQuant = 1 + static_cast<int32_t>(next() % 300);
        for (int32_t r = 0; r < rows; ++r) {
            resetRowContexts(whole->blocks);
            resetRowContexts(byBlock->blocks);
            for (int32_t c = 0; c < cols; ++c) {
                // runs of one reference in half the frames, a mix in the others
                const auto reference = static_cast<int32_t>(frame % 2 ? next() % 3 : (frame / 2 + r) % 3);
                int16_t coded[6];
                // About a quarter of the values span the whole 16-bit range and the rest lie
                // between -32 and 31, so both overflowing and ordinary sums occur.
                for (int16_t &dc : coded)
                    dc = static_cast<int16_t>(next() % 4 == 0 ? static_cast<int32_t>(next() % 65536) - 32768
                                                              : static_cast<int32_t>(next() % 64) - 32);
                int16_t(*coefficients)[64] = whole->macroblock.coefficients;
                // Only the DC is replaced; it overwrites the dequantised result of the previous
                // macroblock.
                for (int b = 0; b < 6; ++b) coefficients[b][0] = coded[b];
                predictDc(whole->blocks, coefficients, reference, dcQuant);
                for (int b = 0; b < 6; ++b) {
                    SCOPED_TRACE("frame " + std::to_string(frame) + " macroblock " + std::to_string(r) + "," +
                                 std::to_string(c) + " block " + std::to_string(b));
                    // The cast wraps the sum to 16 bits: 30000 + 10000 becomes -25536.
                    const auto predicted =
                        static_cast<int16_t>(coded[b] + dcPrediction(byBlock->blocks, b, reference));
                    // Records the value before dequantisation, since later predictions build on
                    // that one. It must happen before the next block, which may use this one as
                    // its neighbour.
                    recordDc(byBlock->blocks, b, reference, predicted);
                    ASSERT_EQ(coefficients[b][0], dequantizeDc(predicted, dcQuant));
                }
                // Moves on only after all six blocks, as they share this macroblock's above
                // entries.
                advanceAboveIndex(whole->blocks);
                advanceAboveIndex(byBlock->blocks);
            }
            // Compared at the end of each row, before the next row reset touches the left entries.
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(whole->blocks.left[i].dc, byBlock->blocks.left[i].dc);
                ASSERT_EQ(whole->blocks.left[i].referenceFrame, byBlock->blocks.left[i].referenceFrame);
            }
        }
        // Covers all 4 * 5 + 6 = 26 entries, those at the ends of the runs included.
        for (int32_t i = 0; i < 4 * cols + 6; ++i) {
            ASSERT_EQ(whole->blocks.above[i].dc, byBlock->blocks.above[i].dc) << i;
            ASSERT_EQ(whole->blocks.above[i].referenceFrame, byBlock->blocks.above[i].referenceFrame) << i;
        }
        // The last DC matters only where no neighbour matches, so a wrong value could go unnoticed
        // in the coefficients; comparing it directly catches that.
        ASSERT_EQ(0, std::memcmp(whole->blocks.lastDc, byBlock->blocks.lastDc, sizeof whole->blocks.lastDc));
    }
}
