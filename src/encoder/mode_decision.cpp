// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/mode_decision.h"

#include <cstring>

#include "encoder/block_metrics.h"
#include "encoder/macroblock_coding.h"
#include "encoder/motion_search.h"

namespace tavp6enc {

using namespace tavp6;

namespace {

// Ranks the ways to code an inter macroblock by an estimated score, then codes the winner or, with
// rdModes, the best few and keeps the cheapest by real rate and squared error. Trials share the
// current picture and the block contexts: each prediction overwrites the last, and codeIfBetter
// puts the contexts back so that the next trial starts from the same state. The winner is
// therefore either coded again by applyTrial or copied back from a KeptTrial. The chosen mode and
// vector go into the grid last, since the searches still read the old entry.
uint32_t intraScore(const Analysis &a) {
    uint32_t sum = 0;
    // These measures take only source samples, so intra is estimated without a prediction and the
    // current picture is left alone.
    sum += satdFromMeans16x16(a.ctx.encoderKernels, sourcePlane(a, 0) + a.lumaOffset, a.stride);
    sum += satdFromMean8x8(a.ctx.encoderKernels, sourcePlane(a, 1) + a.chromaOffset, a.chromaStride);
    sum += satdFromMean8x8(a.ctx.encoderKernels, sourcePlane(a, 2) + a.chromaOffset, a.chromaStride);
    // An intra macroblock codes six DC values and more coefficients.
    return weighted(a, sum, modeCost(a, Intra) + 6 * 6 * 256);
}

void applyTrial(Analysis &a, MacroblockDecision &d, const Trial &t) {
    d.mode = t.mode;
    d.modeContext = a.previousCandidates.modeContext;
    for (int b = 0; b < 4; ++b) {
        d.subModes[b] = t.subModes[b];
        d.deltas[b] = t.deltas[b];
    }
    // Later trials have overwritten the chosen prediction, and codeMacroblock takes an inter
    // residual from the current picture, so it is made again here.
    if (t.mode != Intra) predict(a, t.mode, t.vectors);
    else setBlockVectors(a.mb, Intra, t.vectors);
    codeMacroblock(a, d, t.mode);
}

// A coded trial kept so that the chosen one is not coded again: its levels,
// the block contexts after it and its reconstructed samples.
struct KeptTrial {
    MacroblockDecision decision;
    // The contexts as coding this trial left them, taken before codeIfBetter restores the earlier
    // ones.
    SavedBlockState after;
    // Samples are packed without gaps, so the strides are 16 here and 8 for chroma.
    uint8_t luma[16 * 16];
    uint8_t chroma[2][8 * 8];
};

void copySamples(uint8_t *to, int32_t toStride, const uint8_t *from, int32_t fromStride, int32_t size) {
    for (int32_t y = 0; y < size; ++y) std::memcpy(to + y * toStride, from + y * fromStride, static_cast<size_t>(size));
}

// Codes a trial and weighs its rate and distortion; the best so far is kept
// in `kept`. The block contexts are restored after.
bool codeIfBetter(Analysis &a, MacroblockDecision &scratch, const Trial &t, double &best, KeptTrial &kept) {
    SavedBlockState saved;
    // codeMacroblock changes the DC prediction state. Without this copy the next trial would
    // predict its DC from this trial's values.
    saveBlockState(*a.blocks, saved);
    if (t.mode != Intra) predict(a, t.mode, t.vectors);
    const uint32_t bits = codeMacroblock(a, scratch, t.mode) + t.modeBits;
    // The error is squared, so the bits are weighed with lambdaSse, not the lambdaSad of the
    // ranking scores. It can be measured only after codeMacroblock has put the reconstruction in
    // the picture.
    const double cost = reconstructionError(a) + a.frame.quant.lambdaSse * bits;
    // On equal cost the earlier trial stays.
    const bool better = cost < best;
    if (better) {
        best = cost;
        kept.decision = scratch;
        saveBlockState(*a.blocks, kept.after);
        copySamples(kept.luma, 16, currentPlane(a, 0) + a.lumaOffset, a.stride, 16);
        for (int p = 0; p < 2; ++p)
            copySamples(kept.chroma[p], 8, currentPlane(a, 1 + p) + a.chromaOffset, a.chromaStride, 8);
    }
    restoreBlockState(*a.blocks, saved);
    return better;
}

// Takes the kept trial as the macroblock's coding.
void applyKept(Analysis &a, MacroblockDecision &d, const Trial &t, const KeptTrial &kept) {
    // codeMacroblock fills in only the levels, DC values and last positions, so the mode, its
    // context and the vector syntax are added from the trial.
    d = kept.decision;
    d.mode = t.mode;
    d.modeContext = a.previousCandidates.modeContext;
    for (int b = 0; b < 4; ++b) {
        d.subModes[b] = t.subModes[b];
        d.deltas[b] = t.deltas[b];
    }
    // Neighbouring blocks coded later predict from these contexts, so they must match the kept
    // levels and not the last trial coded.
    restoreBlockState(*a.blocks, kept.after);
    copySamples(currentPlane(a, 0) + a.lumaOffset, a.stride, kept.luma, 16, 16);
    for (int p = 0; p < 2; ++p)
        copySamples(currentPlane(a, 1 + p) + a.chromaOffset, a.chromaStride, kept.chroma[p], 8, 8);
}

// Keeps the list sorted by rising score, dropping the worst entry when it is full.
void insertCandidate(Trial *list, int &count, int capacity, const Trial &t) {
    if (t.score == kInfinite) return;
    int i = count < capacity ? count++ : capacity - 1;
    // This also runs when the last free slot is taken: with capacity 6 and five entries, i is 5
    // and count becomes 6. The unused slot must still hold its default kInfinite score, or the
    // candidate would be turned away.
    if (i == capacity - 1 && count == capacity && list[i].score <= t.score) return;
    // Only strictly worse entries move, so equal scores keep their order of arrival: 20 put into
    // 10, 20, 30 lands at index 2, behind the first 20.
    while (i > 0 && list[i - 1].score > t.score) {
        list[i] = list[i - 1];
        --i;
    }
    list[i] = t;
}

} // namespace

// The macroblock must be placed, and a.previousMode, a.blocks, a.tokens and the pre-pass's
// searchStarts must be ready before the call.
void decideInterMacroblock(Analysis &a, MacroblockDecision &d, MacroblockDecision &scratch) {
    EncoderContext &c = a.ctx;
    const SearchSettings &s = c.search;
    const MacroblockGrid &grid = c.grid;
    // This comes before any trial, because modeCost reads the mode context found here.
    a.previousCandidates = findVectorCandidates(grid, a.row, a.col, 1);
    const VectorCandidates &pc = a.previousCandidates;
    constexpr int kCapacity = 6;
    Trial list[kCapacity];
    int count = 0;

    // The zero vector and the candidates of one reference.
    const auto tryCandidates = [&](const VectorCandidates &v, int32_t zeroMode, int32_t nearestMode,
                                   int32_t nearMode) {
        const int32_t modes[3] = {zeroMode, nearestMode, nearMode};
        const MotionVector vectors[3] = {{0, 0}, v.nearest, v.near};
        for (int i = 0; i < 3; ++i) {
            // A zero nearest or near vector would repeat the zero-vector trial already made at i =
            // 0.
            if (i > 0 && !vectors[i].x && !vectors[i].y) continue;
            Trial t = makeTrial(a, modes[i], vectors[i]);
            scoreSingle(a, t);
            insertCandidate(list, count, kCapacity, t);
        }
    };
    // The zero vector is scored without conditions, which gives the list a first entry for the
    // choice below.
    tryCandidates(pc, InterZeroVector, InterNearest, InterNear);
    // Coded vector: integer search, then sub-sample refinement.
    const MotionVector prediction = predictedVector(pc);
    // The entry still holds the last frame's vector, because this macroblock's own is written only
    // at the end of the function.
    const MacroblockInfo &colocated = grid.info[a.row * grid.mbCols + a.col];
    // The wide search was made by the pre-pass; here the steps are short.
    const MotionVector starts[4] = {pc.nearest, pc.near, colocated.vector,
                                    c.searchStarts[a.row * grid.mbCols + a.col]};
    const uint8_t *previousLuma = c.pictures[c.previous].planes[0];
    MotionVector found = integerSearch(a, previousLuma, starts, 4, prediction, c.searchReach, 2);
    Trial coded;
    // integerSearch returns the zero vector when no position was allowed, and that can lie too far
    // from the prediction to be coded.
    if (deltaFits(found, prediction)) {
        coded = makeTrial(a, InterCodedVector, found, {found.x - prediction.x, found.y - prediction.y}, true);
        predict(a, coded.mode, coded.vectors, 4);
        // refineSingle compares luma-only scores, so its starting score leaves out chroma too.
        // scoreSingle replaces it with the full score before the trial is listed.
        coded.score = weighted(a, lumaSatd(a), coded.modeBits);
        if (s.subSample) refineSingle(a, coded, prediction);
        const MotionVector v = coded.vectors[0];
        // A vector equal to zero, nearest or near is already listed under a mode that codes no
        // delta. The trial is not listed then, but its vector and finite score still serve the
        // four-vector search.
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
    // If golden and previous are the same picture, these trials would only repeat predictions
    // already measured.
    if (s.golden && c.golden >= 0 && c.golden != c.previous) {
        a.goldenCandidates = findVectorCandidates(grid, a.row, a.col, 2);
        const VectorCandidates &gc = a.goldenCandidates;
        tryCandidates(gc, GoldenZeroVector, GoldenNearest, GoldenNear);
        const MotionVector gp = predictedVector(gc);
        // The golden picture is older: the motion since then is searched as
        // wide as the previous picture's, also from this macroblock's vectors
        // of the last frame and against the previous picture.
        const MotionVector gstarts[4] = {gc.nearest, gc.near, colocated.vector, coded.vectors[0]};
        const MotionVector gfound = integerSearch(a, c.pictures[c.golden].planes[0], gstarts, 4, gp, c.searchReach,
                                                  firstStepFor(c.searchReach));
        if (deltaFits(gfound, gp)) {
            Trial t = makeTrial(a, GoldenCodedVector, gfound, {gfound.x - gp.x, gfound.y - gp.y}, true);
            if (s.subSample) {
                predict(a, t.mode, t.vectors, 4);
                t.score = weighted(a, lumaSatd(a), t.modeBits);
                refineSingle(a, t, gp);
            }
            const MotionVector v = t.vectors[0];
            if ((v.x || v.y) && !sameVector(v, gc.nearest) && !sameVector(v, gc.near)) {
                scoreSingle(a, t);
                insertCandidate(list, count, kCapacity, t);
            }
        }
    }
    // Intra stays out of the list because its score is an estimate from the source, not a measured
    // prediction.
    Trial intra;
    intra.mode = Intra;
    intra.modeBits = modeCost(a, Intra);
    intra.score = intraScore(a);

    const Trial *chosen = &list[0];
    if (s.rdModes) {
        KeptTrial kept;
        double best = 1e300;
        // Any real cost is below 1e300, so this first call fills `kept` and applyKept has
        // something to copy.
        codeIfBetter(a, scratch, list[0], best, kept);
        const int n = count < s.rdCandidates ? count : s.rdCandidates;
        for (int i = 1; i < n; ++i)
            if (codeIfBetter(a, scratch, list[i], best, kept)) chosen = &list[i];
        // The estimate for intra is rough, so it gets a wide margin: with a best inter score of
        // 1000, intra is coded for comparison at any score below 2000.
        if (intra.score < 2 * list[0].score && codeIfBetter(a, scratch, intra, best, kept)) chosen = &intra;
        applyKept(a, d, *chosen, kept);
    } else {
        if (intra.score < list[0].score) chosen = &intra;
        applyTrial(a, d, *chosen);
    }
    MacroblockInfo &info = c.grid.info[a.row * grid.mbCols + a.col];
    info.mode = chosen->mode;
    // The grid has room for one vector, so the vector of one fixed block stands for a four-vector
    // macroblock.
    info.vector = chosen->vectors[chosen->mode == InterFourVectors ? kFourVectorsCandidateBlock : 0];
    if (chosen->mode == Intra) info.vector = {0, 0};
    // modeCost prices the next macroblock's mode from this one.
    a.previousMode = chosen->mode;
}

} // namespace tavp6enc
