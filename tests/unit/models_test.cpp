// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/coefficient_model.h"
#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "core/mv_model.h"
#include "test_context.h"

using namespace tavp6;
using tavp6::testing::makeContext;

namespace {

// Starts the main decoder on zero bytes: every decision and bit reads 0.
void startOnZeros(DecoderContext &context, std::vector<uint8_t> &zeros) {
    // The caller owns the vector, so the bytes handed to the decoder as raw pointers outlive this
    // helper.
    zeros.assign(4096, 0);
    BoolDecoder_init(context.readers.first, zeros.data(), zeros.data() + zeros.size());
}

} // namespace

TEST(Models, DefaultScanOrderIsTheZigzagOrder) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(context->models.coefficients.scanOrder[i], i);
}

TEST(Models, ScanClassMovesAPositionBehindLowerClasses) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    // Position 1 alone changes class. Position 0 stays first, positions 2 to 57 move up one slot
    // each, position 1 lands in slot 57, and 58 to 63 keep their places, so position 1 sorts ahead
    // of them.
    context->models.coefficients.scanClass[1] = 15;
    buildScanOrder(context->models.coefficients);
    const uint8_t *order = context->models.coefficients.scanOrder;
    EXPECT_EQ(order[0], 0);
    for (int i = 1; i <= 56; ++i) EXPECT_EQ(order[i], i + 1) << i;
    EXPECT_EQ(order[57], 1);
    for (int i = 58; i < 64; ++i) EXPECT_EQ(order[i], i);
}

TEST(Models, ModeProbabilitiesFromDefaultStatistics) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    std::vector<uint8_t> zeros;
    startOnZeros(*context, zeros);
    // On zero bytes no new statistics are read, so the probabilities follow from the keyframe
    // defaults alone. The two expected rows differ in entries 0, 2, 4 and 5.
    updateModeModel(context->models.modes, context->readers.first);
    const uint8_t expectedPrevious0[10] = {98, 216, 26, 138, 1, 168, 73, 213, 153, 253};
    const uint8_t expectedPrevious3[10] = {127, 216, 176, 138, 219, 1, 73, 213, 153, 253};
    EXPECT_EQ(0, std::memcmp(context->models.modes.modeProbs[0][0], expectedPrevious0, 10));
    EXPECT_EQ(0, std::memcmp(context->models.modes.modeProbs[0][3], expectedPrevious3, 10));
    // Mode 9 has statistics (0, 0): repeating it is never likely.
    EXPECT_EQ(context->models.modes.modeProbs[0][9][0], 255);
}

TEST(Models, KeyframeCoefficientDefaultsAndDcContexts) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    std::vector<uint8_t> zeros;
    startOnZeros(*context, zeros);
    // The flags mean keyframe and not Huffman coded. As each update decision reads 0, the value
    // 128 has to survive in the DC and AC tables.
    updateCoefficientModel(context->models.coefficients, context->readers.first, true, false);
    const CoefficientModel &m = context->models.coefficients;
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 11; ++n) EXPECT_EQ(m.dcProbs[p][n], 128);
    EXPECT_EQ(m.acProbs[1][2][5][10], 128);
    EXPECT_EQ(m.dcContextProbs[0][0][0], 194);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.dcContextProbs[p][k][1], 1);
}

TEST(Models, MvModelReadsThirtyFourDecisionsAndKeepsDefaults) {
    auto context = makeContext();
    resetModelsForKeyframe(context->models);
    // Copied after the reset, so the byte comparison below shows any value that the update changes
    // although its decision read 0.
    MvModel before = context->models.vectors;
    std::vector<uint8_t> zeros;
    startOnZeros(*context, zeros);
    updateMvModel(context->models.vectors, context->readers.first);
    EXPECT_EQ(0, std::memcmp(&before, &context->models.vectors, sizeof before));
    // Two spot values tie the model to the keyframe defaults; the comparison above would also pass
    // if the reset had filled in wrong numbers.
    EXPECT_EQ(context->models.vectors.mvIsLongProbs[0], 162);
    EXPECT_EQ(context->models.vectors.mvShortProbs[1][6], 228);
}
