// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "test_context.h"

using namespace tavp6;
using tavp6::testing::makeContext;
using tavp6::testing::sizeContext;

namespace {

// Predicts block 0 of a macroblock whose left and above neighbours hold the
// given (reference, dc) pairs.
int16_t predictBlock0(DecoderContext &context, int32_t reference, BlockContext left,
                      BlockContext above, int16_t coded) {
    resetFrameContexts(context.blocks);
    resetRowContexts(context.blocks);
    context.blocks.left[0] = left;
    context.blocks.above[context.blocks.aboveEntryIndex[0]] = above;
    for (auto &block : context.macroblock.coefficients)
        for (auto &c : block) c = 0;
    context.macroblock.coefficients[0][0] = coded;
    context.header.dcQuant = 1;
    predictDc(context.blocks, context.macroblock.coefficients, reference, context.header.dcQuant);
    return context.macroblock.coefficients[0][0];
}

} // namespace

TEST(DcPrediction, AverageOfTwoNeighboursRoundsTowardZero) {
    auto context = makeContext();
    sizeContext(*context, 4, 2);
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
    context->macroblock.coefficients[0][0] = 10;
    predictDc(context->blocks, context->macroblock.coefficients, 0, context->header.dcQuant);
    EXPECT_EQ(context->macroblock.coefficients[0][0], 10);
    EXPECT_EQ(context->macroblock.coefficients[1][0], 10); // from its left neighbour, block 0
    EXPECT_EQ(context->macroblock.coefficients[2][0], 10); // from above, block 0
    EXPECT_EQ(context->macroblock.coefficients[3][0], 10); // (10 + 10) / 2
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
    EXPECT_EQ(context->macroblock.coefficients[0][0], -27936);
}

TEST(DcPrediction, RowStartIndicesForOneColumn) {
    auto context = makeContext();
    sizeContext(*context, 1, 3);
    resetRowContexts(context->blocks);
    const int32_t expected[6] = {1, 2, 1, 2, 5, 8};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(context->blocks.aboveEntryIndex[b], expected[b]);
}
