// SPDX-License-Identifier: BSD-2-Clause
// Worked examples of the inter-frame syntax, coded bit by bit.
#include <gtest/gtest.h>

#include <vector>

#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "decoder/modes.h"
#include "support/bool_encoder.h"
#include "test_context.h"

using namespace tavp6;
using tavp6::test::BoolEncoder;
using tavp6::testing::makeContext;
using tavp6::testing::sizeContext;

namespace {

// Each test writes a short stream with BoolEncoder, lets the decoder read it, and compares the
// resulting vectors or statistics with worked values. Both sides must make the same decisions in
// the same order with the same probabilities, so the models are reset to the keyframe defaults
// before encoding, and the vector helpers take their probabilities from the model the decoder
// uses. Coded owns the finished bytes, and startMain points the first decoder into them, so it
// must outlive the decoding.
struct Coded {
    std::vector<uint8_t> bytes;
    void startMain(DecoderContext &context) {
        BoolDecoder_init(context.readers.first, bytes.data(), bytes.data() + bytes.size());
    }
};

// One vector component as the stream codes it, with the model's probabilities.
void encodeLongComponent(BoolEncoder &e, const MvModel &model, int comp, int32_t magnitude, bool negative) {
    e.encodeBool(1, model.mvIsLongProbs[comp]);
    for (int bit : {0, 1, 2, 7, 6, 5, 4}) e.encodeBool((magnitude >> bit) & 1, model.mvLongProbs[comp][bit]);
    // Bit 3 comes last because it is sent only when a higher bit is set. Without one, a long
    // magnitude must be at least 8, so the bit is known to be 1: 13 sends 1, 0, 1 for bits 0 to 2
    // and four zeros. Magnitudes below 8 cannot be written this way.
    if (magnitude & 0xF0) e.encodeBool((magnitude >> 3) & 1, model.mvLongProbs[comp][3]);
    e.encodeBool(negative, model.mvSignProbs[comp]);
}

void encodeShortZero(BoolEncoder &e, const MvModel &model, int comp) {
    e.encodeBool(0, model.mvIsLongProbs[comp]);
    // leaf 0: probabilities 0, 1, 2 all decide 0; no sign follows
    for (int node : {0, 1, 2}) e.encodeBool(0, model.mvShortProbs[comp][node]);
}

} // namespace

TEST(InterSyntax, LongDeltasReadBitsInTheirOrderWithBitThreeImplied) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    struct Case {
        int32_t magnitude;
        bool negative;
    } cases[] = {{8, false}, {13, true}, {15, false}, {16, true}, {0x99, false}, {255, true}, {0xF7, false}};
    // 8, 13 and 15 leave bit 3 implied, 0x99 and 255 send it as 1, and 16 and 0xF7 send it as 0.
    for (const Case &c : cases) {
        BoolEncoder e;
        encodeLongComponent(e, context->models.vectors, 0, c.magnitude, c.negative);
        encodeShortZero(e, context->models.vectors, 1);
        Coded coded{e.finish()};
        coded.startMain(*context);
        VectorCandidates candidates{};
        candidates.nearestPosition = 5; // not above or left: no prediction
        // A wrongly applied prediction would show at once, turning 8 into 48.
        candidates.nearest = MotionVector{40, 40};
        const MotionVector v = decodeMotionVector(context->readers.first, context->models.vectors, candidates);
        EXPECT_EQ(v.x, c.negative ? -c.magnitude : c.magnitude) << c.magnitude;
        EXPECT_EQ(v.y, 0);
    }
}

TEST(InterSyntax, PredictionOnlyFromTheMacroblockAboveOrLeft) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    for (const int32_t position : {0, 1, 2, 11}) {
        BoolEncoder e;
        encodeShortZero(e, context->models.vectors, 0);
        encodeShortZero(e, context->models.vectors, 1);
        Coded coded{e.finish()};
        coded.startMain(*context);
        VectorCandidates candidates{};
        candidates.nearestPosition = position;
        candidates.nearest = MotionVector{-6, 9};
        const MotionVector v = decodeMotionVector(context->readers.first, context->models.vectors, candidates);
        // The coded delta is zero, so the result is the prediction itself: nearest for positions 0
        // and 1, and zero for 2 and 11.
        EXPECT_EQ(v.x, position < 2 ? -6 : 0) << position;
        EXPECT_EQ(v.y, position < 2 ? 9 : 0) << position;
    }
}

TEST(InterSyntax, FourVectorChromaTruncatesTowardZero) {
    auto context = makeContext();
    sizeContext(*context, 2, 2);
    resetModelsForKeyframe(context->models);
    const MvModel &model = context->models.vectors;
    BoolEncoder e;
    // Sub-modes: block 0 coded, block 1 nearest, blocks 2 and 3 zero.
    for (uint32_t code : {1u, 2u, 0u, 0u}) e.encodeLiteral(code, 2);
    // Block 0: the delta (-9, -15), both long (8 or more), added to no prediction.
    encodeLongComponent(e, model, 0, 9, true);
    // The vector deltas follow after the four sub-modes, x before y.
    encodeLongComponent(e, model, 1, 15, true);
    Coded coded{e.finish()};
    coded.startMain(*context);
    VectorCandidates candidates{};
    candidates.nearestPosition = 3;
    // Position 3 keeps this vector from predicting block 0, yet block 1 still takes it through its
    // nearest sub-mode.
    candidates.nearest = MotionVector{8, 8};
    candidates.near = MotionVector{0, 0};
    decodeFourVectors(context->readers.first, model, candidates, context->macroblock.blockVectors);
    // Sums: x = -9 + 8 = -1, y = -15 + 8 = -7.
    EXPECT_EQ(context->macroblock.blockVectors[0].x, -9);
    EXPECT_EQ(context->macroblock.blockVectors[1].y, 8);
    // Each chroma vector is the sum of the four luma vectors divided by 4 toward zero: -1 / 4 = 0
    // and -7 / 4 = -1. An arithmetic shift would give -1 and -2.
    EXPECT_EQ(context->macroblock.blockVectors[4].x, 0);
    EXPECT_EQ(context->macroblock.blockVectors[4].y, -1);
    EXPECT_EQ(context->macroblock.blockVectors[5].y, -1);
    EXPECT_EQ(context->macroblock.blockVectors[3].x, 0);
}

TEST(InterSyntax, ModeStatisticsWrapAsBytes) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    // Context 0 is replaced by preset 15 (mode 0 statistics 194, 16), then
    // deltas: +8 on (mode 0, weight 0) -> 202; -4 on (mode 0, weight 1) -> 12;
    // an escape of 100 (+400) on (mode 9, weight 1): 0 + 400 = 144 modulo 256.
    const uint8_t deltaProbs[6] = {171, 83, 199, 140, 125, 104};
    BoolEncoder e;
    e.encodeBool(1, 174);
    e.encodeLiteral(15, 4);
    e.encodeBool(1, 254);
    // Each of the 20 statistics has its own presence flag, with the weight index running fastest.
    // Leaving out the flag of an unchanged entry would put the decoder out of step for the rest of
    // the stream.
    for (int t = 0; t < 10; ++t)
        for (int i = 0; i < 2; ++i) {
            const bool present = (t == 0) || (t == 9 && i == 1);
            e.encodeBool(present, 205);
            if (!present) continue;
            if (t == 0 && i == 0) { // +8: probability 0 gives 0, probability 1 gives 0
                e.encodeBit(0);
                e.encodeBool(0, deltaProbs[0]);
                e.encodeBool(0, deltaProbs[1]);
            } else if (t == 0) { // -4
                e.encodeBit(1);
                e.encodeBool(0, deltaProbs[0]);
                e.encodeBool(1, deltaProbs[1]);
            } else { // escape: 1, then 1 at probability 2, then a 7-bit literal
                e.encodeBit(0);
                e.encodeBool(1, deltaProbs[0]);
                e.encodeBool(1, deltaProbs[2]);
                e.encodeLiteral(100, 7);
            }
        }
    // Context 1: no preset; an escape of 7 (+28) on (mode 0, weight 0) takes
    // the default 229 to 257, which is 1. Context 2: nothing.
    e.encodeBool(0, 174);
    e.encodeBool(1, 254);
    for (int t = 0; t < 10; ++t)
        for (int i = 0; i < 2; ++i) {
            const bool present = t == 0 && i == 0;
            e.encodeBool(present, 205);
            if (!present) continue;
            e.encodeBit(0);
            e.encodeBool(1, deltaProbs[0]);
            e.encodeBool(1, deltaProbs[2]);
            e.encodeLiteral(7, 7);
        }
    // Two zero flags end context 2 without any presence flags, so its defaults stay.
    e.encodeBool(0, 174);
    e.encodeBool(0, 254);
    Coded coded{e.finish()};
    coded.startMain(*context);
    updateModeModel(context->models.modes, context->readers.first);
    const ModeModel &m = context->models.modes;
    // The indexes are context, mode and weight. The deltas apply on top of the preset: 194 + 8 =
    // 202 and 16 - 4 = 12.
    EXPECT_EQ(m.modeStats[0][0][0], 202);
    EXPECT_EQ(m.modeStats[0][0][1], 12);
    EXPECT_EQ(m.modeStats[0][9][1], 144);
    EXPECT_EQ(m.modeStats[0][2][1], 1); // from the preset
    EXPECT_EQ(m.modeStats[1][0][0], 1);
    EXPECT_EQ(m.modeStats[1][0][1], 8);
    EXPECT_EQ(m.modeStats[2][0][0], 122);
}
