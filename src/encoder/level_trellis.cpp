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
    int8_t from;      // position of the non-zero level before, 0 for the DC
    int8_t fromClass;
    int8_t option;    // 0 the nearest level, 1 one less
};

constexpr float kNone = 3.0e38f;

} // namespace

void TokenCosts_init(TokenCosts &t, const tavp6::CoefficientModel &model, const CostTable &costs) {
    t.model = &model;
    t.costs = &costs;
    for (int plane = 0; plane < 2; ++plane)
        for (int cls = 0; cls < 3; ++cls)
            for (int band = 0; band < 6; ++band) {
                const uint8_t *p = model.acProbs[plane][cls][band];
                t.nonZero[plane][cls][band] = static_cast<uint16_t>(decisionCost(costs, 1, p[0]));
                t.zeroNotLast[plane][cls][band] =
                    static_cast<uint16_t>(decisionCost(costs, 0, p[0]) + decisionCost(costs, 1, p[1]));
                t.endOfBlock[plane][cls][band] =
                    static_cast<uint16_t>(decisionCost(costs, 0, p[0]) + decisionCost(costs, 0, p[1]));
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
    for (int k = 1; k < 64; ++k) {
        const int32_t c = p.coefficients[p.tokenToNatural[k]];
        const int32_t m = c < 0 ? -c : c;
        if (m < half) continue;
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

    // nodes[i][cls - 1]: candidate i reached with a level of class cls.
    Node nodes[64][2];
    for (int i = 0; i < count; ++i) nodes[i][0].cost = nodes[i][1].cost = kNone;
    const auto offer = [&](int i, int option, float total, int fromIndex, int fromClass) {
        Node &n = nodes[i][levelClass[i][option] - 1];
        if (total < n.cost) {
            n.cost = total;
            n.from = static_cast<int8_t>(fromIndex);
            n.fromClass = static_cast<int8_t>(fromClass);
            n.option = static_cast<int8_t>(option);
        }
    };
    // From a level of class `cls` at position `from` (cost `before`) to the
    // candidates after it: the next position directly, later ones after a
    // zero run.
    const auto leave = [&](int32_t from, int cls, float before, int fromIndex, int first) {
        const int stop = first + p.reach < count ? first + p.reach : count;
        int i = first;
        if (i < stop && position[i] == from + 1) {
            const float direct = before + lambda * static_cast<float>(t.nonZero[plane][cls][coefficientBand[from + 1]]);
            offer(i, 0, direct + cost[i][cls][0], fromIndex, cls);
            offer(i, 1, direct + cost[i][cls][1], fromIndex, cls);
            ++i;
        }
        if (from + 1 > 62) return;
        const float zero = before + lambda * static_cast<float>(t.zeroNotLast[plane][cls][coefficientBand[from + 1]]);
        const uint16_t *run = t.run[from + 1 < 6 ? 0 : 1];
        for (; i < stop; ++i) {
            const float total = zero + lambda * static_cast<float>(run[position[i] - from - 1]);
            offer(i, 0, total + cost[i][0][0], fromIndex, cls);
            offer(i, 1, total + cost[i][0][1], fromIndex, cls);
        }
    };
    leave(0, p.dcClass, 0.0f, -1, 0);
    // The block's end after the DC alone.
    float best = lambda * static_cast<float>(t.endOfBlock[plane][p.dcClass][coefficientBand[1]]);
    int bestIndex = -1, bestClass = 0;
    for (int j = 0; j < count; ++j)
        for (int cls = 1; cls <= 2; ++cls) {
            const Node &n = nodes[j][cls - 1];
            if (n.cost >= kNone) continue;
            const int32_t k = position[j];
            const float end =
                n.cost + (k < 63 ? lambda * static_cast<float>(t.endOfBlock[plane][cls][coefficientBand[k + 1]]) : 0.0f);
            if (end < best) {
                best = end;
                bestIndex = j;
                bestClass = cls;
            }
            leave(k, cls, n.cost, j, j + 1);
        }
    if (bestIndex < 0) return 0;
    const int32_t last = position[bestIndex];
    for (int i = bestIndex, cls = bestClass; i >= 0;) {
        const Node &n = nodes[i][cls - 1];
        const int16_t v = level[i][n.option];
        levels[position[i]] = static_cast<int16_t>(sign[i] ? -v : v);
        cls = n.fromClass;
        i = n.from;
    }
    return last;
}

} // namespace tavp6enc
