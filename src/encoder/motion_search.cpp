// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/motion_search.h"


namespace tavp6enc {

using namespace tavp6;

// Finds motion vectors by descending from start points to the cheapest neighbour, with distortion
// and vector bits weighed together. Vectors are in quarter samples, while integerSearch works in
// whole samples and converts on entry and return. prepassRow makes the wide searches and stores a
// start for each macroblock; later searches begin there with short steps, and refineSingle and
// searchFourVectors then refine below whole samples. Those two write trial predictions into the
// current picture, whereas integerSearch compares the source directly with the reference. The
// context's vector costs must be filled before any of them runs.
int32_t firstStepFor(int32_t range) { return range >= 16 ? 8 : range >= 8 ? 4 : 2; }

MotionVector integerSearch(const Analysis &a, const uint8_t *reference, const MotionVector *starts,
                           int32_t startCount, MotionVector prediction, int32_t range, int32_t firstStep) {
    const EncoderContext &c = a.ctx;
    const int32_t x0 = 16 * a.col, y0 = 16 * a.row;
    const uint8_t *src = sourcePlane(a, 0) + a.lumaOffset;
    const BlockDistanceFn sad16x16 = c.encoderKernels.sad16x16;
    auto cost = [&](int32_t dx, int32_t dy) -> uint32_t {
        const int32_t x = x0 + dx, y = y0 + dy;
        // The whole 16x16 block must lie inside the coded picture: in column 0, a dx of -1 gives x
        // = -1 and is refused.
        if (x < 0 || y < 0 || x + 16 > c.codedWidth || y + 16 > c.codedHeight) return kInfinite;
        // The range is counted from the zero vector, not from the start, so a search cannot drift
        // further than this.
        if (dx > range || dx < -range || dy > range || dy < -range) return kInfinite;
        const MotionVector v{4 * dx, 4 * dy};
        // This must come before deltaCost, whose table has no entries for larger deltas.
        if (!deltaFits(v, prediction)) return kInfinite;
        const MotionVector d{v.x - prediction.x, v.y - prediction.y};
        return weighted(a, sad16x16(src, a.stride, reference + a.lumaOffset + dy * a.stride + dx, a.stride),
                        deltaCost(a, d));
    };
    int32_t bx = 0, by = 0;
    uint32_t best = cost(0, 0);
    for (int i = 0; i < startCount; ++i) {
        // Rounds quarter samples to the nearest whole sample, halves away from zero. Division
        // truncates, so 5 gives 7 / 4 = 1, 6 gives 8 / 4 = 2 and -6 gives -8 / 4 = -2.
        const int32_t dx = (starts[i].x + (starts[i].x < 0 ? -2 : 2)) / 4;
        const int32_t dy = (starts[i].y + (starts[i].y < 0 ? -2 : 2)) / 4;
        const uint32_t s = cost(dx, dy);
        // A start outside the range or the picture costs kInfinite and so cannot replace the best.
        if (s < best) {
            best = s;
            bx = dx;
            by = dy;
        }
    }
    for (int32_t step = firstStep; step >= 1; step /= 2) {
        // At most 16 moves are made per step size, which bounds the work; with a step of 8 that is
        // 128 samples along one axis.
        for (int iteration = 0; iteration < 16; ++iteration) {
            static constexpr int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
            static constexpr int32_t kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
            // The first four offsets are the axis directions; the diagonals are tried only at the
            // final step of one sample.
            const int points = step == 1 ? 8 : 4;
            // The best neighbour is collected apart from bx and by, so that all points of a round
            // are measured around the same centre.
            int32_t nx = bx, ny = by;
            for (int p = 0; p < points; ++p) {
                const uint32_t s = cost(bx + kDx[p] * step, by + kDy[p] * step);
                if (s < best) {
                    best = s;
                    nx = bx + kDx[p] * step;
                    ny = by + kDy[p] * step;
                }
            }
            // No neighbour was cheaper, so the search goes on with half the step.
            if (nx == bx && ny == by) break;
            bx = nx;
            by = ny;
        }
    }
    return MotionVector{4 * bx, 4 * by};
}

// The trial must come in with a luma-only score, since that is what its neighbours are compared
// by. It leaves with one too, and the current picture then holds the last neighbour tried, not
// necessarily the best, so the caller has to predict again.
void refineSingle(Analysis &a, Trial &t, MotionVector prediction) {
    // In quarter samples: a ring of eight half-sample neighbours first, then a quarter-sample ring
    // around the winner.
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
                predict(a, trial.mode, trial.vectors, 4);
                trial.score = weighted(a, lumaSatd(a), trial.modeBits);
                if (trial.score < best.score) best = trial;
            }
        t = best;
    }
}

void searchFourVectors(Analysis &a, Trial &t, MotionVector start) {
    const VectorCandidates &c = a.previousCandidates;
    const MotionVector prediction = predictedVector(c);
    MotionVector best[4];
    uint32_t bestScore[4];
    // All blocks start from the caller's vector, which must fit the delta range. Blocks move only
    // to vectors with a finite cost, so the bits summed at the end are finite too.
    for (int b = 0; b < 4; ++b) best[b] = start;
    auto subCost = [&](MotionVector v, int32_t &subMode, MotionVector &delta) -> uint32_t {
        delta = {0, 0};
        // The modes that code no delta are tested first, so a vector they can express is not
        // charged for one. Each block mode is priced at a flat 512 units, two bits.
        if (v.x == 0 && v.y == 0) {
            subMode = BlockZeroVector;
            return 512;
        }
        if (sameVector(v, c.nearest)) {
            subMode = BlockNearest;
            return 512;
        }
        if (sameVector(v, c.near)) {
            subMode = BlockNear;
            return 512;
        }
        // subMode is left unset here, so callers must look at the cost before using it.
        if (!deltaFits(v, prediction)) return kInfinite;
        subMode = BlockCodedVector;
        delta = {v.x - prediction.x, v.y - prediction.y};
        return 512 + deltaCost(a, delta);
    };
    auto measure = [&](const MotionVector *vectors, uint32_t *scores) {
        // One luma prediction tests a vector for each of the four blocks at once, and each block
        // is then scored on its own.
        predict(a, InterFourVectors, vectors, 4);
        for (int b = 0; b < 4; ++b) {
            int32_t subMode;
            MotionVector delta;
            const uint32_t bits = subCost(vectors[b], subMode, delta);
            scores[b] = bits == kInfinite ? kInfinite : weighted(a, blockLumaSatd(a, b), bits);
        }
    };
    measure(best, bestScore);
    // Moves every block to the offset that improves it most, one offset at a time.
    const auto refine = [&](const int32_t *dx, const int32_t *dy, int points) {
        for (int p = 0; p < points; ++p) {
            MotionVector tried[4];
            // The offset is added to the best vector so far, which may have moved earlier in the
            // same pass: if +4 wins from x = 0, the next offset, -4, tries x = 0 again.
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
    // Whole-sample offsets come first, then half-sample ones, in quarter-sample units.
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
        // subCost also fills in the block's mode and delta, which the trial needs when it is
        // applied.
        bits += subCost(best[b], t.subModes[b], t.deltas[b]);
    }
    t.modeBits = bits;
    // The picture holds the last offsets tried and their luma only. All six blocks are predicted
    // again so that the score includes chroma and compares with those of scoreSingle.
    predict(a, InterFourVectors, t.vectors);
    t.score = weighted(a, lumaSatd(a) + chromaSatd(a), bits);
}

// The wide integer search of one macroblock row against the previous
// picture. It reads only the source, the previous picture and the vectors
// of the previous frame, and writes only its row's starts, so rows run in
// any order on any thread with the same result.
void prepassRow(void *opaque, int32_t row, int32_t) {
    const PrepassJob &job = *static_cast<const PrepassJob *>(opaque);
    EncoderContext &c = *job.context;
    // Each row has its own Analysis, so rows share no macroblock position or offsets.
    Analysis a{c, *job.frame, {}, {}, {}, c.stride, c.stride / 2, kModeBeforeFrame, 0, 0, 0, 0, {}, {}};
    const uint8_t *previousLuma = c.pictures[c.previous].planes[0];
    for (int32_t col = 0; col < c.mbCols; ++col) {
        placeMacroblock(a, row, col);
        // Mode decision overwrites this entry, so the pre-pass must reach a macroblock before
        // that.
        const MotionVector colocated = c.grid.info[row * c.mbCols + col].vector;
        // The real vector prediction depends on neighbours not yet decided, so the vector is
        // priced as a delta from zero.
        c.searchStarts[row * c.mbCols + col] =
            integerSearch(a, previousLuma, &colocated, 1, MotionVector{0, 0}, c.searchReach,
                          firstStepFor(c.searchReach));
    }
}

} // namespace tavp6enc
