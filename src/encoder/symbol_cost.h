// SPDX-License-Identifier: BSD-2-Clause
// The cost of boolean-coded decisions in 1/256 bits, and the sinks through
// which the syntax writers send their decisions: one that writes them, one
// that adds up their cost, one that counts them per probability.
#pragma once

#include "encoder/bool_encoder.h"

namespace tavp6enc {

// cost[p]: 256 * -log2(p / 256) for p in 1..255; the ends stand for the
// nearest probability a decoder can hold (0 for 1, 256 for 255), since cost
// estimates may read a model before its first update.
struct CostTable {
    uint16_t cost[257];
};

void CostTable_init(CostTable &table);

// Cost of the decision `bit` at probability `prob` of a 0.
TAVP6_ALWAYS_INLINE uint32_t CostTable_decisionCost(const CostTable &t, int bit, uint32_t prob) {
    return t.cost[bit ? 256 - prob : prob];
}

// Cost of coding counts (zeros, ones) at probability prob.
TAVP6_ALWAYS_INLINE uint64_t CostTable_countsCost(const CostTable &t, uint32_t zeros, uint32_t ones, uint32_t prob) {
    return uint64_t{zeros} * t.cost[prob] + uint64_t{ones} * t.cost[256 - prob];
}

// The 7-bit literal v of the probability (tavp6::probabilityOfLiteral) that
// an update can code nearest to the counts' own.
uint32_t bestUpdateLiteral(uint32_t zeros, uint32_t ones);

struct WriteSink {
    BoolEncoder *encoder;
    TAVP6_ALWAYS_INLINE void decide(int bit, const uint8_t *prob) { BoolEncoder_encodeBool(*encoder, bit, *prob); }
    TAVP6_ALWAYS_INLINE void decideFixed(int bit, uint32_t prob) { BoolEncoder_encodeBool(*encoder, bit, prob); }
    TAVP6_ALWAYS_INLINE void bit(int b) { BoolEncoder_encodeBit(*encoder, b); }
};

struct CostSink {
    const CostTable *table;
    uint32_t total = 0;
    TAVP6_ALWAYS_INLINE void decide(int bit, const uint8_t *prob) {
        total += CostTable_decisionCost(*table, bit, *prob);
    }
    TAVP6_ALWAYS_INLINE void decideFixed(int bit, uint32_t prob) { total += CostTable_decisionCost(*table, bit, prob); }
    TAVP6_ALWAYS_INLINE void bit(int) { total += 256; }
};

// Counts decisions by the position of their probability within a model
// (decisions on probabilities outside it are not counted).
struct CountSink {
    const uint8_t *base;
    int32_t size;
    uint32_t (*counts)[2];
    TAVP6_ALWAYS_INLINE void decide(int bit, const uint8_t *prob) {
        const ptrdiff_t i = prob - base;
        if (i >= 0 && i < size) ++counts[i][bit];
    }
    TAVP6_ALWAYS_INLINE void decideFixed(int, uint32_t) {}
    TAVP6_ALWAYS_INLINE void bit(int) {}
};

} // namespace tavp6enc
