// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/frame_analysis.h"

#include <cstring>

#include "encoder/block_metrics.h"
#include "encoder/forward_transform.h"
#include "encoder/syntax_coding.h"
#include "macroblock/vector_prediction.h"
#include "recon/block_prediction.h"

namespace tavp6enc {

using namespace tavp6;

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// The DC prediction state that coding one macroblock changes, so that a
// trial can be undone.
struct SavedBlockState {
    BlockContext left[4];
    BlockContext above[6];
    int16_t lastDc[4][4];
};

void saveBlockState(const BlockContexts &blocks, SavedBlockState &saved) {
    std::memcpy(saved.left, blocks.left, sizeof(saved.left));
    for (int b = 0; b < 6; ++b) saved.above[b] = blocks.above[blocks.aboveEntryIndex[b]];
    std::memcpy(saved.lastDc, blocks.lastDc, sizeof(saved.lastDc));
}

void restoreBlockState(BlockContexts &blocks, const SavedBlockState &saved) {
    std::memcpy(blocks.left, saved.left, sizeof(saved.left));
    for (int b = 5; b >= 0; --b) blocks.above[blocks.aboveEntryIndex[b]] = saved.above[b];
    std::memcpy(blocks.lastDc, saved.lastDc, sizeof(saved.lastDc));
}

struct Trial {
    int32_t mode = InterZeroVector;
    MotionVector vectors[4] = {};   // luma blocks (all four equal for one-vector modes)
    int32_t subModes[4] = {};
    MotionVector deltas[4] = {};
    uint32_t modeBits = 0;          // mode and vector syntax, 1/256 bits
    uint32_t score = kInfinite;     // prediction distortion plus weighted syntax bits
};

struct Analysis {
    EncoderContext &ctx;
    const FrameSettings &frame;
    ReconstructionFrame recon;
    CurrentMacroblock mb;
    const uint8_t *const *referencePlanes[3];
    int32_t stride;
    int32_t chromaStride;
    int32_t previousMode;
    int32_t row, col;
    int32_t lumaOffset, chromaOffset;
    VectorCandidates previousCandidates;
    VectorCandidates goldenCandidates;
};

void placeMacroblock(Analysis &a, int32_t row, int32_t col) {
    a.row = row;
    a.col = col;
    a.lumaOffset = 16 * row * a.stride + 16 * col;
    a.chromaOffset = 8 * row * a.chromaStride + 8 * col;
    int32_t *offsets = a.mb.blockOffsets;
    offsets[0] = a.lumaOffset;
    offsets[1] = a.lumaOffset + 8;
    offsets[2] = a.lumaOffset + 8 * a.stride;
    offsets[3] = offsets[2] + 8;
    offsets[4] = offsets[5] = a.chromaOffset;
}

void setBlockVectors(CurrentMacroblock &mb, int32_t mode, const MotionVector *vectors) {
    if (mode == InterFourVectors) {
        int32_t sx = 0, sy = 0;
        for (int b = 0; b < 4; ++b) {
            mb.blockVectors[b] = vectors[b];
            sx += vectors[b].x;
            sy += vectors[b].y;
        }
        mb.blockVectors[4] = mb.blockVectors[5] = MotionVector{sx / 4, sy / 4};
    } else {
        for (auto &v : mb.blockVectors) v = vectors[0];
    }
}

// The prediction of a mode into the current picture (the decoder's own
// reconstruction with an empty residual).
void predict(Analysis &a, int32_t mode, const MotionVector *vectors) {
    setBlockVectors(a.mb, mode, vectors);
    std::memset(a.mb.coefficients, 0, sizeof(a.mb.coefficients));
    reconstructMacroblock(a.recon, a.mb, mode, modeReference[mode], a.row, a.col);
}

const uint8_t *sourcePlane(const Analysis &a, int plane) { return a.ctx.source.planes[plane]; }
uint8_t *currentPlane(const Analysis &a, int plane) { return a.ctx.pictures[a.ctx.current].planes[plane]; }

uint32_t lumaSad(const Analysis &a) {
    return sad16x16(sourcePlane(a, 0) + a.lumaOffset, a.stride, currentPlane(a, 0) + a.lumaOffset, a.stride);
}

uint32_t chromaSad(const Analysis &a) {
    return sad8x8(sourcePlane(a, 1) + a.chromaOffset, a.chromaStride, currentPlane(a, 1) + a.chromaOffset,
                  a.chromaStride) +
           sad8x8(sourcePlane(a, 2) + a.chromaOffset, a.chromaStride, currentPlane(a, 2) + a.chromaOffset,
                  a.chromaStride);
}

uint32_t blockLumaSad(const Analysis &a, int b) {
    const int32_t offset = a.mb.blockOffsets[b];
    return sad8x8(sourcePlane(a, 0) + offset, a.stride, currentPlane(a, 0) + offset, a.stride);
}

uint32_t modeCost(const Analysis &a, int32_t mode) {
    CostSink sink{&a.ctx.costs};
    codeMode(sink, a.ctx.models.modes.modeProbs[a.previousCandidates.modeContext][a.previousMode],
             a.previousMode, mode);
    return sink.total;
}

uint32_t deltaCost(const Analysis &a, MotionVector delta) {
    CostSink sink{&a.ctx.costs};
    codeVectorDelta(sink, a.ctx.models.vectors, delta);
    return sink.total;
}

MotionVector vectorPrediction(const VectorCandidates &c) {
    return c.nearestPosition < 2 ? c.nearest : MotionVector{0, 0};
}

bool deltaFits(MotionVector v, MotionVector prediction) {
    const int32_t dx = v.x - prediction.x, dy = v.y - prediction.y;
    return dx >= -kMaxVectorDelta && dx <= kMaxVectorDelta && dy >= -kMaxVectorDelta && dy <= kMaxVectorDelta;
}

bool sameVector(MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; }

uint32_t weighted(const Analysis &a, uint32_t distortion, uint32_t bits) {
    return distortion + static_cast<uint32_t>(a.frame.quant.lambdaSad * bits);
}

// Measures a one-vector mode: its exact prediction of luma and chroma.
void scoreSingle(Analysis &a, Trial &t) {
    predict(a, t.mode, t.vectors);
    t.score = weighted(a, lumaSad(a) + chromaSad(a), t.modeBits);
}

Trial makeTrial(const Analysis &a, int32_t mode, MotionVector v, MotionVector delta = {0, 0},
                bool coded = false) {
    Trial t;
    t.mode = mode;
    for (auto &x : t.vectors) x = v;
    t.deltas[0] = delta;
    t.modeBits = modeCost(a, mode) + (coded ? deltaCost(a, delta) : 0);
    return t;
}

int32_t firstStepFor(int32_t range) { return range >= 16 ? 8 : range >= 8 ? 4 : 2; }

// Integer search of the luma block against one reference plane, around
// the given start points, by shrinking diamond steps. Vectors in quarter
// samples; only windows inside the picture are measured.
MotionVector integerSearch(const Analysis &a, const uint8_t *reference, const MotionVector *starts,
                           int32_t startCount, MotionVector prediction, int32_t range, int32_t firstStep) {
    const EncoderContext &c = a.ctx;
    const int32_t x0 = 16 * a.col, y0 = 16 * a.row;
    const uint8_t *src = sourcePlane(a, 0) + a.lumaOffset;
    auto cost = [&](int32_t dx, int32_t dy) -> uint32_t {
        const int32_t x = x0 + dx, y = y0 + dy;
        if (x < 0 || y < 0 || x + 16 > c.codedWidth || y + 16 > c.codedHeight) return kInfinite;
        if (dx > range || dx < -range || dy > range || dy < -range) return kInfinite;
        const MotionVector v{4 * dx, 4 * dy};
        if (!deltaFits(v, prediction)) return kInfinite;
        const MotionVector d{v.x - prediction.x, v.y - prediction.y};
        return weighted(a, sad16x16(src, a.stride, reference + a.lumaOffset + dy * a.stride + dx, a.stride),
                        deltaCost(a, d));
    };
    int32_t bx = 0, by = 0;
    uint32_t best = cost(0, 0);
    for (int i = 0; i < startCount; ++i) {
        const int32_t dx = (starts[i].x + (starts[i].x < 0 ? -2 : 2)) / 4;
        const int32_t dy = (starts[i].y + (starts[i].y < 0 ? -2 : 2)) / 4;
        const uint32_t s = cost(dx, dy);
        if (s < best) {
            best = s;
            bx = dx;
            by = dy;
        }
    }
    for (int32_t step = firstStep; step >= 1; step /= 2) {
        for (int iteration = 0; iteration < 16; ++iteration) {
            static constexpr int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
            static constexpr int32_t kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
            const int points = step == 1 ? 8 : 4;
            int32_t nx = bx, ny = by;
            for (int p = 0; p < points; ++p) {
                const uint32_t s = cost(bx + kDx[p] * step, by + kDy[p] * step);
                if (s < best) {
                    best = s;
                    nx = bx + kDx[p] * step;
                    ny = by + kDy[p] * step;
                }
            }
            if (nx == bx && ny == by) break;
            bx = nx;
            by = ny;
        }
    }
    return MotionVector{4 * bx, 4 * by};
}

// Sub-sample refinement of a one-vector mode with the exact prediction.
void refineSingle(Analysis &a, Trial &t, MotionVector prediction) {
    const int32_t steps[2] = {2, 1};
    const int count = a.ctx.search.quarterSample ? 2 : 1;
    for (int s = 0; s < count; ++s) {
        const MotionVector center = t.vectors[0];
        Trial best = t;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy) continue;
                const MotionVector v{center.x + dx * steps[s], center.y + dy * steps[s]};
                if (!deltaFits(v, prediction)) continue;
                const MotionVector d{v.x - prediction.x, v.y - prediction.y};
                Trial trial = makeTrial(a, t.mode, v, d, true);
                predict(a, trial.mode, trial.vectors);
                trial.score = weighted(a, lumaSad(a), trial.modeBits);
                if (trial.score < best.score) best = trial;
            }
        t = best;
    }
}

// The four-vector mode: each luma block refined from the one-vector result.
void searchFourVectors(Analysis &a, Trial &t, MotionVector start) {
    const VectorCandidates &c = a.previousCandidates;
    const MotionVector prediction = vectorPrediction(c);
    MotionVector best[4];
    uint32_t bestScore[4];
    for (int b = 0; b < 4; ++b) best[b] = start;
    auto subCost = [&](MotionVector v, int32_t &subMode, MotionVector &delta) -> uint32_t {
        delta = {0, 0};
        if (v.x == 0 && v.y == 0) {
            subMode = 0;
            return 512;
        }
        if (sameVector(v, c.nearest)) {
            subMode = 2;
            return 512;
        }
        if (sameVector(v, c.near)) {
            subMode = 3;
            return 512;
        }
        if (!deltaFits(v, prediction)) return kInfinite;
        subMode = 1;
        delta = {v.x - prediction.x, v.y - prediction.y};
        return 512 + deltaCost(a, delta);
    };
    auto measure = [&](const MotionVector *vectors, uint32_t *scores) {
        predict(a, InterFourVectors, vectors);
        for (int b = 0; b < 4; ++b) {
            int32_t subMode;
            MotionVector delta;
            const uint32_t bits = subCost(vectors[b], subMode, delta);
            scores[b] = bits == kInfinite ? kInfinite : weighted(a, blockLumaSad(a, b), bits);
        }
    };
    measure(best, bestScore);
    // Moves every block to the offset that improves it most, one offset at a time.
    const auto refine = [&](const int32_t *dx, const int32_t *dy, int points) {
        for (int p = 0; p < points; ++p) {
            MotionVector tried[4];
            for (int b = 0; b < 4; ++b) tried[b] = {best[b].x + dx[p], best[b].y + dy[p]};
            uint32_t scores[4];
            measure(tried, scores);
            for (int b = 0; b < 4; ++b)
                if (scores[b] < bestScore[b]) {
                    bestScore[b] = scores[b];
                    best[b] = tried[b];
                }
        }
    };
    static constexpr int32_t kDx[8] = {4, -4, 0, 0, 2, -2, 0, 0};
    static constexpr int32_t kDy[8] = {0, 0, 4, -4, 0, 0, 2, -2};
    for (int round = 0; round < 2; ++round) refine(kDx, kDy, 8);
    if (a.ctx.search.quarterSample) {
        static constexpr int32_t kQx[4] = {1, -1, 0, 0};
        static constexpr int32_t kQy[4] = {0, 0, 1, -1};
        refine(kQx, kQy, 4);
    }
    t = Trial{};
    t.mode = InterFourVectors;
    uint32_t bits = modeCost(a, InterFourVectors);
    for (int b = 0; b < 4; ++b) {
        t.vectors[b] = best[b];
        bits += subCost(best[b], t.subModes[b], t.deltas[b]);
    }
    t.modeBits = bits;
    predict(a, InterFourVectors, t.vectors);
    t.score = weighted(a, lumaSad(a) + chromaSad(a), bits);
}

uint32_t intraScore(const Analysis &a) {
    uint32_t sum = 0;
    for (int b = 0; b < 4; ++b) sum += deviation8x8(sourcePlane(a, 0) + a.mb.blockOffsets[b], a.stride);
    sum += deviation8x8(sourcePlane(a, 1) + a.chromaOffset, a.chromaStride);
    sum += deviation8x8(sourcePlane(a, 2) + a.chromaOffset, a.chromaStride);
    // An intra macroblock codes six DC values and more coefficients.
    return weighted(a, sum, modeCost(a, Intra) + 6 * 6 * 256);
}

// Codes the macroblock in `mode` from the prediction in the current picture:
// levels, DC prediction and the reconstruction. Returns the syntax cost of
// the tokens in 1/256 bits.
uint32_t codeMacroblock(Analysis &a, MacroblockDecision &d, int32_t mode) {
    EncoderContext &c = a.ctx;
    const FrameQuantizer &q = a.frame.quant;
    const int32_t reference = modeReference[mode];
    const uint8_t *scanOrder = c.models.coefficients.scanOrder;
    QuantizerRounding rounding;
    rounding.dc = 32;
    // Dead zones, measured on natural clips: a coefficient must reach most of
    // a step to be coded, in inter blocks (whose errors later frames inherit
    // less) nearly a whole one.
    rounding.ac = mode == Intra ? 60 : 14;
    uint32_t bits = 0;
    for (int b = 0; b < 6; ++b) {
        const int plane = blockPlane[b];
        const int32_t pitch = plane ? a.chromaStride : a.stride;
        const uint8_t *src = sourcePlane(a, plane) + a.mb.blockOffsets[b];
        int16_t residual[64], coefficients[64], natural[64];
        if (mode == Intra) intraResidual(src, pitch, residual);
        else interResidual(src, pitch, currentPlane(a, plane) + a.mb.blockOffsets[b], pitch, residual);
        forwardTransform(residual, coefficients);
        quantizeBlock(coefficients, q.dcQuant, q.acQuant, rounding, natural);
        int16_t *levels = d.levels[b];
        int32_t last = -1;
        for (int k = 0; k < 64; ++k) {
            levels[k] = natural[zigzagScan[scanOrder[k]]];
            if (levels[k]) last = k;
        }
        const int16_t actual = levels[0];
        const int16_t coded = static_cast<int16_t>(actual - dcPrediction(c.blocks, b, reference));
        recordDc(c.blocks, b, reference, actual);
        levels[0] = coded;
        if (coded) last = last < 0 ? 0 : last;
        else if (last == 0) last = -1;
        BlockContext &left = c.blocks.left[blockLeftIndex[b]];
        BlockContext &up = c.blocks.above[c.blocks.aboveEntryIndex[b]];
        const int context = left.dcNonZero + up.dcNonZero;
        // Isolated trailing ones cost more than they give back.
        while (last > 8 && (levels[last] == 1 || levels[last] == -1)) {
            int32_t previous = last - 1;
            while (previous > 0 && levels[previous] == 0) --previous;
            if (last - previous < 4) break;
            levels[last] = 0;
            last = previous;
        }
        CostSink sink{&c.costs};
        codeBlockTokens(sink, c.models.coefficients, blockPlaneClass[b], context, levels, last);
        bits += sink.total;
        left.dcNonZero = up.dcNonZero = coded != 0;
        d.last[b] = static_cast<int8_t>(last);
        // The coefficients as the decoder rebuilds them, in its storage order.
        int16_t *stored = a.mb.coefficients[b];
        std::memset(stored, 0, 64 * sizeof(int16_t));
        for (int k = 1; k <= last; ++k)
            if (levels[k])
                stored[c.zigzagToStorage[scanOrder[k]]] = static_cast<int16_t>(levels[k] * q.acQuant);
        stored[0] = dequantizeDc(actual, q.dcQuant);
    }
    reconstructMacroblock(a.recon, a.mb, mode, reference, a.row, a.col);
    return bits;
}

uint32_t reconstructionError(const Analysis &a) {
    uint32_t sum = 0;
    for (int b = 0; b < 6; ++b) {
        const int plane = blockPlane[b];
        const int32_t pitch = plane ? a.chromaStride : a.stride;
        sum += sse8x8(sourcePlane(a, plane) + a.mb.blockOffsets[b], pitch,
                      currentPlane(a, plane) + a.mb.blockOffsets[b], pitch);
    }
    return sum;
}

void applyTrial(Analysis &a, MacroblockDecision &d, const Trial &t) {
    d.mode = t.mode;
    d.modeContext = a.previousCandidates.modeContext;
    for (int b = 0; b < 4; ++b) {
        d.subModes[b] = t.subModes[b];
        d.deltas[b] = t.deltas[b];
    }
    if (t.mode != Intra) predict(a, t.mode, t.vectors);
    else setBlockVectors(a.mb, Intra, t.vectors);
    codeMacroblock(a, d, t.mode);
}

// Rate and distortion of a trial when coded (the state is restored after).
double codedCost(Analysis &a, MacroblockDecision &scratch, const Trial &t) {
    SavedBlockState saved;
    saveBlockState(a.ctx.blocks, saved);
    if (t.mode != Intra) predict(a, t.mode, t.vectors);
    const uint32_t bits = codeMacroblock(a, scratch, t.mode) + t.modeBits;
    const uint32_t error = reconstructionError(a);
    restoreBlockState(a.ctx.blocks, saved);
    return error + a.frame.quant.lambdaSse * bits;
}

void insertCandidate(Trial *list, int &count, int capacity, const Trial &t) {
    if (t.score == kInfinite) return;
    int i = count < capacity ? count++ : capacity - 1;
    if (i == capacity - 1 && count == capacity && list[i].score <= t.score) return;
    while (i > 0 && list[i - 1].score > t.score) {
        list[i] = list[i - 1];
        --i;
    }
    list[i] = t;
}

void decideInterMacroblock(Analysis &a, MacroblockDecision &d, MacroblockDecision &scratch,
                           AnalysisResult &result) {
    EncoderContext &c = a.ctx;
    const SearchSettings &s = c.search;
    const MacroblockGrid &grid = c.grid;
    a.previousCandidates = findVectorCandidates(grid, a.row, a.col, 1);
    const VectorCandidates &pc = a.previousCandidates;
    constexpr int kCapacity = 4;
    Trial list[kCapacity];
    int count = 0;

    // The zero vector and the candidates of one reference.
    const auto tryCandidates = [&](const VectorCandidates &v, int32_t zeroMode, int32_t nearestMode,
                                   int32_t nearMode) {
        const int32_t modes[3] = {zeroMode, nearestMode, nearMode};
        const MotionVector vectors[3] = {{0, 0}, v.nearest, v.near};
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !vectors[i].x && !vectors[i].y) continue;
            Trial t = makeTrial(a, modes[i], vectors[i]);
            scoreSingle(a, t);
            insertCandidate(list, count, kCapacity, t);
        }
    };
    tryCandidates(pc, InterZeroVector, InterNearest, InterNear);
    // Coded vector: integer search, then sub-sample refinement.
    const MotionVector prediction = vectorPrediction(pc);
    const MacroblockInfo &colocated = grid.info[a.row * grid.mbCols + a.col];
    // The wide search was made by the pre-pass; here the steps are short.
    const MotionVector starts[4] = {pc.nearest, pc.near, colocated.vector,
                                    c.searchStarts[a.row * grid.mbCols + a.col]};
    const uint8_t *previousLuma = c.pictures[c.previous].planes[0];
    MotionVector found = integerSearch(a, previousLuma, starts, 4, prediction, c.searchReach, 2);
    Trial coded;
    if (deltaFits(found, prediction)) {
        coded = makeTrial(a, InterCodedVector, found, {found.x - prediction.x, found.y - prediction.y}, true);
        predict(a, coded.mode, coded.vectors);
        coded.score = weighted(a, lumaSad(a), coded.modeBits);
        if (s.subSample) refineSingle(a, coded, prediction);
        const MotionVector v = coded.vectors[0];
        if (!(v.x == 0 && v.y == 0) && !sameVector(v, pc.nearest) && !sameVector(v, pc.near)) {
            scoreSingle(a, coded);
            insertCandidate(list, count, kCapacity, coded);
        }
    }
    if (s.fourVectors && coded.score != kInfinite) {
        Trial four;
        searchFourVectors(a, four, coded.vectors[0]);
        insertCandidate(list, count, kCapacity, four);
    }
    if (s.golden && c.golden >= 0 && c.golden != c.previous) {
        a.goldenCandidates = findVectorCandidates(grid, a.row, a.col, 2);
        const VectorCandidates &gc = a.goldenCandidates;
        tryCandidates(gc, GoldenZeroVector, GoldenNearest, GoldenNear);
        const MotionVector gp = vectorPrediction(gc);
        const MotionVector gstarts[2] = {gc.nearest, gc.near};
        const int32_t goldenReach = c.searchReach / 2 > 4 ? c.searchReach / 2 : 4;
        const MotionVector gfound = integerSearch(a, c.pictures[c.golden].planes[0], gstarts, 2, gp, goldenReach,
                                                  firstStepFor(goldenReach));
        if (deltaFits(gfound, gp) && (gfound.x || gfound.y) && !sameVector(gfound, gc.nearest) &&
            !sameVector(gfound, gc.near)) {
            Trial t = makeTrial(a, GoldenCodedVector, gfound, {gfound.x - gp.x, gfound.y - gp.y}, true);
            scoreSingle(a, t);
            insertCandidate(list, count, kCapacity, t);
        }
    }
    Trial intra;
    intra.mode = Intra;
    intra.modeBits = modeCost(a, Intra);
    intra.score = intraScore(a);

    const Trial *chosen = &list[0];
    if (s.rdModes) {
        double best = codedCost(a, scratch, list[0]);
        const int n = count < s.rdCandidates ? count : s.rdCandidates;
        for (int i = 1; i < n; ++i) {
            const double cost = codedCost(a, scratch, list[i]);
            if (cost < best) {
                best = cost;
                chosen = &list[i];
            }
        }
        if (intra.score < 2 * list[0].score) {
            const double cost = codedCost(a, scratch, intra);
            if (cost < best) chosen = &intra;
        }
    } else if (intra.score < list[0].score) {
        chosen = &intra;
    }
    applyTrial(a, d, *chosen);
    MacroblockInfo &info = c.grid.info[a.row * grid.mbCols + a.col];
    info.mode = chosen->mode;
    info.vector = chosen->mode == InterFourVectors ? chosen->vectors[3] : chosen->vectors[0];
    if (chosen->mode == Intra) info.vector = {0, 0};
    a.previousMode = chosen->mode;
    ++result.modeCounts[chosen->mode];
    if (info.vector.x || info.vector.y) {
        result.vectorMagnitude += (info.vector.x < 0 ? -info.vector.x : info.vector.x) +
                                  (info.vector.y < 0 ? -info.vector.y : info.vector.y);
        ++result.vectorCount;
    }
    if (chosen->mode == Intra) ++result.intraMacroblocks;
}

struct PrepassJob {
    EncoderContext *context;
    const FrameSettings *frame;
};

// The wide integer search of one macroblock row against the previous
// picture. It reads only the source, the previous picture and the vectors
// of the previous frame, and writes only its row's starts, so rows run in
// any order on any thread with the same result.
void prepassRow(void *opaque, int32_t row) {
    const PrepassJob &job = *static_cast<const PrepassJob *>(opaque);
    EncoderContext &c = *job.context;
    Analysis a{c, *job.frame, {}, {}, {}, c.stride, c.stride / 2, InterZeroVector, 0, 0, 0, 0, {}, {}};
    const uint8_t *previousLuma = c.pictures[c.previous].planes[0];
    for (int32_t col = 0; col < c.mbCols; ++col) {
        placeMacroblock(a, row, col);
        const MotionVector colocated = c.grid.info[row * c.mbCols + col].vector;
        c.searchStarts[row * c.mbCols + col] =
            integerSearch(a, previousLuma, &colocated, 1, MotionVector{0, 0}, c.searchReach,
                          firstStepFor(c.searchReach));
    }
}

} // namespace

void analyseFrame(EncoderContext &context, const FrameSettings &frame, AnalysisResult &result) {
    result = AnalysisResult{};
    Analysis a{context, frame, {}, {}, {}, context.stride, context.stride / 2, InterZeroVector, 0, 0, 0, 0, {}, {}};
    Picture &current = context.pictures[context.current];
    a.recon.kernels = &context.kernels;
    a.recon.current = current.planes;
    a.recon.references[0] = current.planes;
    a.recon.references[1] = context.previous >= 0 ? context.pictures[context.previous].planes : current.planes;
    a.recon.references[2] = context.golden >= 0 ? context.pictures[context.golden].planes : current.planes;
    a.recon.stride = context.stride;
    a.recon.codedWidth = context.codedWidth;
    a.recon.codedHeight = context.codedHeight;
    a.recon.scratch = context.scratch;
    a.recon.edgeStrength = frame.quant.edgeStrength;
    a.recon.prediction = frame.prediction;

    if (!frame.keyframe) {
        PrepassJob job{&context, &frame};
        WorkerPool_run(context.workers, prepassRow, &job, context.mbRows);
    }
    MacroblockDecision *scratch = context.decisions + context.mbCols * context.mbRows;
    resetFrameContexts(context.blocks);
    for (int32_t row = 0; row < context.mbRows; ++row) {
        resetRowContexts(context.blocks);
        for (int32_t col = 0; col < context.mbCols; ++col) {
            placeMacroblock(a, row, col);
            MacroblockDecision &d = context.decisions[row * context.mbCols + col];
            if (frame.keyframe) {
                d.mode = Intra;
                d.modeContext = 0;
                const MotionVector none[1] = {{0, 0}};
                setBlockVectors(a.mb, Intra, none);
                codeMacroblock(a, d, Intra);
                ++result.modeCounts[Intra];
                ++result.intraMacroblocks;
            } else {
                decideInterMacroblock(a, d, *scratch, result);
            }
            advanceAboveIndex(context.blocks);
        }
    }
    context.kernels.endFrame();
}

} // namespace tavp6enc
