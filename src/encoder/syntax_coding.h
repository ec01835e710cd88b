// SPDX-License-Identifier: BSD-2-Clause
// The boolean-coded syntax of macroblocks as decisions sent to a sink
// (symbol_cost.h): the tokens of a block, a macroblock mode, a vector delta.
// Writing, costing and counting all walk the same code.
#pragma once

#include "core/mode_syntax.h"
#include "core/models.h"
#include "core/records.h"
#include "core/scan_tables.h"
#include "core/token_categories.h"

namespace tavp6enc {

using tavp6::CoefficientModel;
using tavp6::ModeModel;
using tavp6::MotionVector;
using tavp6::MvModel;

using tavp6::TokenCategory;
using tavp6::tokenCategories;
using tavp6::tokenCategoryOf;

// A zero run of 1 to 72 with the run probabilities `r`.
template <typename Sink> TAVP6_ALWAYS_INLINE void codeZeroRun(Sink &s, const uint8_t *r, int32_t run) {
    if (run <= 4) {
        s.decide(0, &r[0]);
        if (run <= 2) {
            s.decide(0, &r[1]);
            s.decide(run == 2, &r[2]);
        } else {
            s.decide(1, &r[1]);
            s.decide(run == 4, &r[3]);
        }
        return;
    }
    s.decide(1, &r[0]);
    if (run <= 8) {
        s.decide(0, &r[4]);
        if (run <= 6) {
            s.decide(0, &r[5]);
            s.decide(run == 6, &r[6]);
        } else {
            s.decide(1, &r[5]);
            s.decide(run == 8, &r[7]);
        }
        return;
    }
    s.decide(1, &r[4]);
    const int32_t extra = run - 9;
    for (int i = 0; i < 6; ++i) s.decide((extra >> i) & 1, &r[8 + i]);
}

// The non-zero value `level` with type probabilities t and value probabilities v.
template <typename Sink>
TAVP6_ALWAYS_INLINE int codeCoefficient(Sink &s, const uint8_t *t, const uint8_t *v, int32_t level) {
    const int32_t m = level < 0 ? -level : level;
    int tokenClass;
    if (m == 1) {
        s.decide(0, &t[2]);
        tokenClass = 1;
    } else {
        s.decide(1, &t[2]);
        tokenClass = 2;
        if (m <= 4) {
            s.decide(0, &t[3]);
            if (m == 2) {
                s.decide(0, &t[4]);
            } else {
                s.decide(1, &t[4]);
                s.decide(m == 4, &v[5]);
            }
        } else {
            s.decide(1, &t[3]);
            const int cat = tokenCategoryOf(m);
            if (cat < 2) {
                s.decide(0, &v[6]);
                s.decide(cat, &v[7]);
            } else {
                s.decide(1, &v[6]);
                if (cat < 4) {
                    s.decide(0, &v[8]);
                    s.decide(cat == 3, &v[9]);
                } else {
                    s.decide(1, &v[8]);
                    s.decide(cat == 5, &v[10]);
                }
            }
            const TokenCategory &c = tokenCategories[cat];
            const int32_t extra = m - c.firstValue;
            for (int i = c.extraBits - 1; i >= 0; --i) s.decideFixed((extra >> i) & 1, c.probs[i]);
        }
    }
    s.bit(level < 0);
    return tokenClass;
}

// The tokens of one block: levels[k] by token index (levels[0] the coded DC),
// `last` the index of the last non-zero level (-1 for none), `context` the DC
// neighbour context.
template <typename Sink>
void codeBlockTokens(Sink &s, const CoefficientModel &model, int planeClass, int context,
                     const int16_t *levels, int32_t last) {
    const uint8_t *t = model.dcContextProbs[planeClass][context];
    const uint8_t *v = model.dcProbs[planeClass];
    int32_t k = 0;
    int tokenClass = 1;
    while (k < 64) {
        int32_t run = 1;
        const int32_t level = levels[k];
        if (!(k >= 2 && tokenClass == 0)) {
            if (level == 0) {
                s.decide(0, &t[0]);
                tokenClass = 0;
                if (k > 0) {
                    if (k > last) {
                        s.decide(0, &t[1]);
                        return;
                    }
                    s.decide(1, &t[1]);
                    run = 1;
                    while (levels[k + run] == 0) ++run;
                    codeZeroRun(s, model.runProbs[k < 6 ? 0 : 1], run);
                }
                k += run;
                if (k < 64) t = v = model.acProbs[planeClass][tokenClass][tavp6::coefficientBand[k]];
                continue;
            }
            s.decide(1, &t[0]);
        }
        tokenClass = codeCoefficient(s, t, v, level);
        ++k;
        if (k < 64) t = v = model.acProbs[planeClass][tokenClass][tavp6::coefficientBand[k]];
    }
}

// Decision path of each mode through the decoder's mode tree: (probability
// index, bit) from the root.
struct ModePath {
    int32_t length;
    uint8_t index[4];
    uint8_t bit[4];
};

struct ModePaths {
    ModePath path[10];
};

constexpr void collectModePaths(ModePaths &out, int32_t node, ModePath path) {
    const tavp6::BoolTreeNode &n = tavp6::modeTree[node];
    if (n.jumpOrLeaf <= 0) {
        out.path[-n.jumpOrLeaf] = path;
        return;
    }
    ModePath next = path;
    next.index[next.length] = static_cast<uint8_t>(n.probIndex);
    next.bit[next.length] = 0;
    ++next.length;
    collectModePaths(out, node + 1, next);
    next.bit[next.length - 1] = 1;
    collectModePaths(out, node + n.jumpOrLeaf, next);
}

constexpr ModePaths modePathsOfTree() {
    ModePaths out{};
    collectModePaths(out, 0, ModePath{});
    return out;
}

inline constexpr ModePaths kModePaths = modePathsOfTree();

// A mode after `previous` with the probabilities of its context.
template <typename Sink> TAVP6_ALWAYS_INLINE void codeMode(Sink &s, const uint8_t *probs, int32_t previous, int32_t mode) {
    if (mode == previous) {
        s.decide(1, &probs[0]);
        return;
    }
    s.decide(0, &probs[0]);
    const ModePath &p = kModePaths.path[mode];
    for (int i = 0; i < p.length; ++i) s.decide(p.bit[i], &probs[p.index[i]]);
}

// One component (0 x, 1 y) of a vector delta, magnitude at most 255.
template <typename Sink> void codeVectorComponent(Sink &s, const MvModel &model, int comp, int32_t delta) {
    const int32_t m = delta < 0 ? -delta : delta;
    if (m < 8) {
        s.decide(0, &model.mvIsLongProbs[comp]);
        const uint8_t *p = model.mvShortProbs[comp];
        if (m < 4) {
            s.decide(0, &p[0]);
            if (m < 2) {
                s.decide(0, &p[1]);
                s.decide(m, &p[2]);
            } else {
                s.decide(1, &p[1]);
                s.decide(m == 3, &p[3]);
            }
        } else {
            s.decide(1, &p[0]);
            if (m < 6) {
                s.decide(0, &p[4]);
                s.decide(m == 5, &p[5]);
            } else {
                s.decide(1, &p[4]);
                s.decide(m == 7, &p[6]);
            }
        }
    } else {
        s.decide(1, &model.mvIsLongProbs[comp]);
        const uint8_t *p = model.mvLongProbs[comp];
        for (int j : tavp6::longDeltaBitOrder) s.decide((m >> j) & 1, &p[j]);
        if (m & 0xF0) s.decide((m >> 3) & 1, &p[3]);
    }
    if (m) s.decide(delta < 0, &model.mvSignProbs[comp]);
}

template <typename Sink> TAVP6_ALWAYS_INLINE void codeVectorDelta(Sink &s, const MvModel &model, MotionVector delta) {
    codeVectorComponent(s, model, 0, delta.x);
    codeVectorComponent(s, model, 1, delta.y);
}

// Vector deltas can code magnitudes up to 255 in each component.
inline constexpr int32_t kMaxVectorDelta = 255;

} // namespace tavp6enc
