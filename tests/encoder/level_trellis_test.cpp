// SPDX-License-Identifier: BSD-2-Clause
// The rate-distortion level choice against the token writer's own costs: on
// random blocks under several models its choice must cost no more (error
// plus weighted bits, the bits counted by codeBlockTokens) than any other
// choice from the same candidates, and the extremes of lambda must give
// plain rounding and an empty block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/keyframe_defaults.h"
#include "core/scan_tables.h"
#include "encoder/quantizer.h"
#include "encoder/level_trellis.h"
#include "encoder/syntax_coding.h"

namespace {

using tavp6::CoefficientModel;

struct Fixture {
    CoefficientModel model{};
    tavp6enc::CostTable costs{};
    tavp6enc::TokenCosts tokens{};
    uint8_t tokenToNatural[64];
    uint8_t naturalToToken[64];
};

void makeModel(Fixture &f, std::mt19937 &random, bool defaults) {
    tavp6::ProbabilityModels models{};
    tavp6::resetModelsForKeyframe(models);
    f.model = models.coefficients;
    if (!defaults) {
        // Any probabilities a decoder may hold (1..255).
        std::uniform_int_distribution<int> p(1, 255);
        for (auto &a : f.model.acProbs)
            for (auto &b : a)
                for (auto &c : b)
                    for (auto &v : c) v = static_cast<uint8_t>(p(random));
        for (auto &a : f.model.runProbs)
            for (auto &v : a) v = static_cast<uint8_t>(p(random));
    }
    tavp6enc::CostTable_init(f.costs);
    tavp6enc::TokenCosts_init(f.tokens, f.model, f.costs);
    for (int k = 0; k < 64; ++k) {
        f.tokenToNatural[k] = tavp6::zigzagScan[f.model.scanOrder[k]];
        f.naturalToToken[f.tokenToNatural[k]] = static_cast<uint8_t>(k);
    }
}

// Error plus weighted bits of levels[1..63] for the block, as the writer codes it.
double blockCost(const Fixture &f, const tavp6enc::LevelProblem &p, const int16_t *levels) {
    int32_t last = -1;
    for (int k = 0; k < 64; ++k)
        if (levels[k]) last = k;
    tavp6enc::CostSink sink{&f.costs};
    tavp6enc::codeBlockTokens(sink, f.model, p.planeClass, 0, levels, last);
    // The DC's own decisions are the same for every choice of AC levels.
    tavp6enc::CostSink dcOnly{&f.costs};
    int16_t dc[64] = {levels[0]};
    tavp6enc::codeBlockTokens(dcOnly, f.model, p.planeClass, 0, dc, levels[0] ? 0 : -1);
    double error = 0;
    for (int k = 1; k < 64; ++k) {
        const double d = p.coefficients[f.tokenToNatural[k]] - static_cast<double>(levels[k]) * p.acFactor;
        error += d * d;
    }
    return error + p.lambda * (static_cast<double>(sink.total) - static_cast<double>(dcOnly.total));
}

TEST(LevelTrellis, NoCheaperChoiceAmongItsCandidates) {
    std::mt19937 random(11);
    Fixture f;
    for (int round = 0; round < 200; ++round) {
        makeModel(f, random, round % 2 == 0);
        int16_t coefficients[64];
        const int32_t factor = 8 + static_cast<int32_t>(random() % 120);
        // Mostly small coefficients, a few large: sparse blocks like real ones.
        std::normal_distribution<double> spread(0, factor * (0.3 + (round % 5) * 0.4));
        for (auto &c : coefficients) c = static_cast<int16_t>(std::lround(spread(random)));
        coefficients[0] = 0;
        tavp6enc::LevelProblem p{coefficients, f.tokenToNatural, f.naturalToToken, factor, tavp6enc::levelCap(factor),
                                 static_cast<int32_t>(round % 2), 0, 0, 64,
                                 tavp6::portable::magnitudeMask};
        const int16_t dc = static_cast<int16_t>(static_cast<int>(random() % 5) - 2);
        p.dcClass = dc == 0 ? 0 : std::abs(dc) == 1 ? 1 : 2;
        p.lambda = static_cast<float>(factor * factor * 0.02 * (1 + round % 7));
        int16_t chosen[64] = {dc};
        tavp6enc::chooseLevels(f.tokens, p, chosen);
        const double best = blockCost(f, p, chosen);
        // The choice adds its costs in single precision.
        double energy = 0;
        for (auto c : coefficients) energy += static_cast<double>(c) * c;
        const double slack = 1e-6 * energy + 1e-3;
        // Every single change of a chosen level to another candidate (nearest,
        // one less, zero), and whole plain roundings, cost as much or more.
        int16_t other[64];
        for (int k = 1; k < 64; ++k) {
            const int32_t c = coefficients[f.tokenToNatural[k]];
            const int32_t m = c < 0 ? -c : c;
            const int32_t nearest = (m + factor / 2) / factor;
            for (int32_t v = 0; v <= nearest; ++v) {
                if (v && v < nearest - 1) continue;
                std::copy(chosen, chosen + 64, other);
                other[k] = static_cast<int16_t>(c < 0 ? -v : v);
                EXPECT_LE(best, blockCost(f, p, other) + slack) << "round " << round << " k " << k;
            }
        }
        for (int32_t offset : {0, factor / 4, factor / 2}) {
            other[0] = dc;
            for (int k = 1; k < 64; ++k) {
                const int32_t c = coefficients[f.tokenToNatural[k]];
                const int32_t v = ((c < 0 ? -c : c) + offset) / factor;
                other[k] = static_cast<int16_t>(c < 0 ? -v : v);
            }
            EXPECT_LE(best, blockCost(f, p, other) + slack) << "round " << round;
        }
    }
}

TEST(LevelTrellis, LambdaExtremes) {
    std::mt19937 random(5);
    Fixture f;
    makeModel(f, random, true);
    int16_t coefficients[64];
    for (int i = 0; i < 64; ++i) coefficients[i] = static_cast<int16_t>((i * 37 % 23 - 11) * 9);
    tavp6enc::LevelProblem p{coefficients, f.tokenToNatural, f.naturalToToken, 20, tavp6enc::levelCap(20), 0, 1, 0, 64,
                              tavp6::portable::magnitudeMask};
    int16_t levels[64] = {1};
    int32_t last = tavp6enc::chooseLevels(f.tokens, p, levels);
    int32_t expectedLast = 0;
    for (int k = 1; k < 64; ++k) {
        const int32_t c = coefficients[f.tokenToNatural[k]];
        const int32_t v = ((c < 0 ? -c : c) + 10) / 20;
        EXPECT_EQ(levels[k], c < 0 ? -v : v) << k;
        if (v) expectedLast = k;
    }
    EXPECT_EQ(last, expectedLast);
    p.lambda = 1e9f;
    last = tavp6enc::chooseLevels(f.tokens, p, levels);
    EXPECT_EQ(last, 0);
    for (int k = 1; k < 64; ++k) EXPECT_EQ(levels[k], 0);
    EXPECT_EQ(levels[0], 1); // the DC is the caller's
}

} // namespace
