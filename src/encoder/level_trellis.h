// SPDX-License-Identifier: BSD-2-Clause
// Rate-distortion quantisation: the AC levels of a block chosen by the
// squared error they leave and the bits their tokens cost under the frame's
// coefficient model, by a shortest path over the token positions.
#pragma once

#include "core/models.h"
#include "dsp/encoder_kernels.h"
#include "encoder/symbol_cost.h"

namespace tavp6enc {

// The token costs of one coefficient model in 1/256 bits, as the walk of
// codeBlockTokens spends them: [plane class][token class before][band].
struct TokenCosts {
    static constexpr int32_t kTableLevels = 68; // magnitudes 1..67 by table, larger ones by the tree
    uint16_t nonZero[2][3][6];                  // "not zero" where a zero could be coded
    uint16_t zeroNotLast[2][3][6];              // "zero" and "not the end": a zero run follows
    uint16_t endOfBlock[2][3][6];               // "zero" and "the end"
    uint16_t level[2][3][6][kTableLevels];      // a non-zero magnitude with its sign
    uint16_t run[2][64];                        // a zero run of 1 to 63, from before / from position 6 on
    const tavp6::CoefficientModel *model;
    const CostTable *costs;
};

void TokenCosts_init(TokenCosts &t, const tavp6::CoefficientModel &model, const CostTable &costs);

// What one block's levels are chosen from.
struct LevelProblem {
    const int16_t *coefficients; // natural order, the forward transform's scale
    const uint8_t *tokenToNatural; // coefficient position of each token index
    const uint8_t *naturalToToken; // and its inverse
    int32_t acFactor;
    int32_t cap;                 // the largest magnitude allowed
    int32_t planeClass;
    int32_t dcClass;             // token class of the coded DC: 0 zero, 1 one, 2 larger
    float lambda;                // squared coefficient error per 1/256 bit
    int32_t reach = 8;           // how many candidate positions a zero run may pass (64: all)
    tavp6::MagnitudeMaskFn magnitudeMask = nullptr; // the encoder's kernel
};

// Chooses levels[1..63] (by token index; levels[0] is left alone) and
// returns the index of the last non-zero AC level, 0 for none.  Each level is
// the coefficient rounded to the nearest level, one less, or zero; the
// positions that round to zero stay zero.  A zero run passes at most `reach`
// positions that round to a level: longer runs over them almost never pay.
int32_t chooseLevels(const TokenCosts &t, const LevelProblem &p, int16_t levels[64]);

} // namespace tavp6enc
