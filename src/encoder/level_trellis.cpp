// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/level_trellis.h"

#include "encoder/syntax_coding.h"

namespace tavp6enc {

namespace {

uint32_t runCost(const CostTable &c, const uint8_t *probs, int32_t run) {
    CostSink s{&c};
    codeZeroRun(s, probs, run);
    return s.total;
}

uint32_t levelCost(const CostTable &c, const uint8_t *probs, int32_t magnitude) {
    CostSink s{&c};
    codeCoefficient(s, probs, probs, magnitude);
    return s.total;
}

// A token position reached with a non-zero level of one class: the cheapest
// way there and where it came from.
struct Node {
    float cost;
    int32_t link; // the candidate before (-1 the DC), its class, and the option taken here
};

TAVP6_ALWAYS_INLINE int32_t linkOf(int32_t from, int32_t fromClass, int32_t option) {
    return (from + 1) << 8 | fromClass << 4 | option;
}

constexpr float kNone = 3.0e38f;

} // namespace

void TokenCosts_init(TokenCosts &t, const tavp6::CoefficientModel &model, const CostTable &costs) {
    t.model = &model;
    t.costs = &costs;
    for (int plane = 0; plane < 2; ++plane)
        for (int cls = 0; cls < 3; ++cls)
            for (int band = 0; band < 6; ++band) {
                const uint8_t *p = model.acProbs[plane][cls][band];
                t.nonZero[plane][cls][band] = static_cast<uint16_t>(CostTable_decisionCost(costs, 1, p[0]));
                t.zeroNotLast[plane][cls][band] = static_cast<uint16_t>(CostTable_decisionCost(costs, 0, p[0]) +
                                                                        CostTable_decisionCost(costs, 1, p[1]));
                t.endOfBlock[plane][cls][band] = static_cast<uint16_t>(CostTable_decisionCost(costs, 0, p[0]) +
                                                                       CostTable_decisionCost(costs, 0, p[1]));
                t.level[plane][cls][band][0] = 0;
                for (int m = 1; m < TokenCosts::kTableLevels; ++m)
                    t.level[plane][cls][band][m] = static_cast<uint16_t>(levelCost(costs, p, m));
            }
    for (int set = 0; set < 2; ++set) {
        t.run[set][0] = 0;
        for (int n = 1; n < 64; ++n) t.run[set][n] = static_cast<uint16_t>(runCost(costs, model.runProbs[set], n));
    }
}

int32_t chooseLevels(const TokenCosts &t, const LevelProblem &p, int16_t levels[64]) {
    using tavp6::coefficientBand;
    const int plane = p.planeClass;
    const int32_t q = p.acFactor;
    const float lambda = p.lambda;
    // The positions worth a level (those that round to one at least) and,
    // for each of their two levels, its class and its cost after each
    // token class: the error it leaves less the error of a zero, plus its
    // weighted bits.
    int8_t position[64];
    int8_t sign[64];
    int16_t level[64][2];
    int8_t levelClass[64][2];
    float cost[64][3][2];
    int32_t count = 0;
    const int32_t half = q - q / 2; // the smallest magnitude that rounds to one
    for (int k = 1; k < 64; ++k) levels[k] = 0;
    // The candidates in token order, found without a branch per position:
    // a mask of the coefficients that reach half a step, moved to token
    // indices.
    const uint64_t worth = p.magnitudeMask(p.coefficients, half) & ~uint64_t{1};
    if (!worth) return 0;
    uint64_t tokens = 0;
    for (uint64_t m = worth; m; m &= m - 1) tokens |= uint64_t{1} << p.naturalToToken[__builtin_ctzll(m)];
    for (; tokens; tokens &= tokens - 1) {
        const int k = __builtin_ctzll(tokens);
        const int32_t c = p.coefficients[p.tokenToNatural[k]];
        const int32_t m = c < 0 ? -c : c;
        int32_t l = (m + q / 2) / q;
        if (l > p.cap) l = p.cap;
        const int band = coefficientBand[k];
        position[count] = static_cast<int8_t>(k);
        sign[count] = c < 0;
        const float magnitude = static_cast<float>(m);
        for (int option = 0; option < 2; ++option) {
            const int32_t v = l - option;
            level[count][option] = static_cast<int16_t>(v);
            levelClass[count][option] = static_cast<int8_t>(v == 1 ? 1 : 2);
            if (v < 1) {
                cost[count][0][option] = cost[count][1][option] = cost[count][2][option] = kNone;
                continue;
            }
            const float error = magnitude - static_cast<float>(v * q);
            const float distortion = error * error - magnitude * magnitude;
            for (int cls = 0; cls < 3; ++cls) {
                const uint32_t bits = v < TokenCosts::kTableLevels
                                          ? t.level[plane][cls][band][v]
                                          : levelCost(*t.costs, t.model->acProbs[plane][cls][band], v);
                cost[count][cls][option] = distortion + lambda * static_cast<float>(bits);
            }
        }
        ++count;
    }
    if (!count) return 0;

    // nodes[i][cls - 1]: candidate i reached with a level of class cls, from
    // the cheapest of the candidates before it (each pulled once, so the
    // running minima stay in registers). For each node: what leaving it
    // costs towards the next position, and towards a later one after a zero
    // run (the run's own bits added per target).
    Node nodes[64][2];
    float next[64][2], runFrom[64][2];
    float best = lambda * static_cast<float>(t.endOfBlock[plane][p.dcClass][coefficientBand[1]]);
    int bestIndex = -1, bestClass = 0;
    const float startNext = lambda * static_cast<float>(t.nonZero[plane][p.dcClass][coefficientBand[1]]);
    const float startRun = lambda * static_cast<float>(t.zeroNotLast[plane][p.dcClass][coefficientBand[1]]);
    for (int i = 0; i < count; ++i) {
        const int32_t k = position[i];
        float best1 = kNone, best2 = kNone;
        int32_t link1 = 0, link2 = 0;
        const auto consider = [&](float base, int context, int32_t from, int fromClass) {
            for (int option = 0; option < 2; ++option) {
                const float total = base + cost[i][context][option];
                const int32_t link = linkOf(from, fromClass, option);
                if (levelClass[i][option] == 1) {
                    const bool better = total < best1;
                    best1 = better ? total : best1;
                    link1 = better ? link : link1;
                } else {
                    const bool better = total < best2;
                    best2 = better ? total : best2;
                    link2 = better ? link : link2;
                }
            }
        };
        if (i < p.reach) {
            if (k == 1) consider(startNext, p.dcClass, -1, p.dcClass);
            else consider(startRun + lambda * static_cast<float>(t.run[0][k - 1]), 0, -1, p.dcClass);
        }
        for (int j = i > p.reach ? i - p.reach : 0; j < i; ++j) {
            const int32_t from = position[j];
            for (int cls = 1; cls <= 2; ++cls) {
                if (nodes[j][cls - 1].cost >= kNone) continue;
                if (from + 1 == k) consider(next[j][cls - 1], cls, j, cls);
                else consider(runFrom[j][cls - 1] + lambda * static_cast<float>(t.run[from + 1 < 6 ? 0 : 1][k - from - 1]),
                              0, j, cls);
            }
        }
        nodes[i][0] = Node{best1, link1};
        nodes[i][1] = Node{best2, link2};
        for (int cls = 1; cls <= 2; ++cls) {
            const float reached = nodes[i][cls - 1].cost;
            if (reached >= kNone) continue;
            if (k < 63) {
                const int band = coefficientBand[k + 1];
                next[i][cls - 1] = reached + lambda * static_cast<float>(t.nonZero[plane][cls][band]);
                runFrom[i][cls - 1] = reached + lambda * static_cast<float>(t.zeroNotLast[plane][cls][band]);
            }
            const float end =
                reached + (k < 63 ? lambda * static_cast<float>(t.endOfBlock[plane][cls][coefficientBand[k + 1]]) : 0.0f);
            if (end < best) {
                best = end;
                bestIndex = i;
                bestClass = cls;
            }
        }
    }
    if (bestIndex < 0) return 0;
    const int32_t last = position[bestIndex];
    for (int i = bestIndex, cls = bestClass; i >= 0;) {
        const int32_t link = nodes[i][cls - 1].link;
        const int16_t v = level[i][link & 15];
        levels[position[i]] = static_cast<int16_t>(sign[i] ? -v : v);
        cls = (link >> 4) & 15;
        i = (link >> 8) - 1;
    }
    return last;
}

} // namespace tavp6enc
