// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/macroblock_analysis.h"

#include <cstring>

#include "core/picture_layout.h"
#include "encoder/block_metrics.h"

namespace tavp6enc {

using namespace tavp6;

// Places a macroblock, writes trial predictions of it into the current picture and prices them as
// transformed differences plus syntax bits. placeMacroblock has to come first, because the
// measures find their samples by the offsets it stores. predict overwrites the current picture and
// the measures read it back, so a measure belongs to whichever prediction was made last. deltaCost
// reads a table that fillVectorCosts must have filled from the vector model in use.
void placeMacroblock(Analysis &a, int32_t row, int32_t col) {
    a.row = row;
    a.col = col;
    placeMacroblockBlocks(a.mb.blockOffsets, row, col, a.stride);
    a.lumaOffset = a.mb.blockOffsets[0];
    a.chromaOffset = a.mb.blockOffsets[4];
}

void setBlockVectors(CurrentMacroblock &mb, int32_t mode, const MotionVector *vectors) {
    if (mode == InterFourVectors) {
        for (int b = 0; b < 4; ++b) mb.blockVectors[b] = vectors[b];
        // The chroma blocks share one vector derived from all four luma vectors.
        mb.blockVectors[4] = mb.blockVectors[5] = fourVectorChromaVector(vectors);
    } else {
        for (auto &v : mb.blockVectors) v = vectors[0];
    }
}

void predict(Analysis &a, int32_t mode, const MotionVector *vectors, int32_t blocks) {
    setBlockVectors(a.mb, mode, vectors);
    predictMacroblock(a.recon, a.mb, mode, modeReference[mode], a.row, a.col, blocks);
}

uint32_t lumaSatd(const Analysis &a) {
    return satd16x16(a.ctx.encoderKernels, sourcePlane(a, 0) + a.lumaOffset, a.stride,
                     currentPlane(a, 0) + a.lumaOffset, a.stride);
}

uint32_t chromaSatd(const Analysis &a) {
    const BlockDistanceFn satd8x8 = a.ctx.encoderKernels.satd8x8;
    return satd8x8(sourcePlane(a, 1) + a.chromaOffset, a.chromaStride, currentPlane(a, 1) + a.chromaOffset,
                   a.chromaStride) +
           satd8x8(sourcePlane(a, 2) + a.chromaOffset, a.chromaStride, currentPlane(a, 2) + a.chromaOffset,
                   a.chromaStride);
}

uint32_t blockLumaSatd(const Analysis &a, int b) {
    const int32_t offset = a.mb.blockOffsets[b];
    return a.ctx.encoderKernels.satd8x8(sourcePlane(a, 0) + offset, a.stride, currentPlane(a, 0) + offset, a.stride);
}

uint32_t modeCost(const Analysis &a, int32_t mode) {
    CostSink sink{&a.ctx.costs};
    // The price depends on the previous macroblock's mode and on previousCandidates.modeContext,
    // so both must be set before a mode is priced.
    codeMode(sink, a.ctx.models.modes.modeProbs[a.previousCandidates.modeContext][a.previousMode],
             a.previousMode, mode);
    return sink.total;
}

uint32_t deltaCost(const Analysis &a, MotionVector delta) {
    // The table is shifted so that a delta of -kMaxVectorDelta reads entry 0 and a delta of 0
    // reads entry kMaxVectorDelta. Nothing is checked here; callers test deltaFits first.
    return uint32_t{a.ctx.vectorCosts[0][delta.x + kMaxVectorDelta]} + a.ctx.vectorCosts[1][delta.y + kMaxVectorDelta];
}

static_assert(sizeof(EncoderContext::vectorCosts[0]) / sizeof(uint16_t) == 2 * kMaxVectorDelta + 1,
              "a cost for every delta a vector can code");

void fillVectorCosts(EncoderContext &c) {
    for (int comp = 0; comp < 2; ++comp)
        for (int32_t delta = -kMaxVectorDelta; delta <= kMaxVectorDelta; ++delta) {
            // A fresh sink for each delta keeps the total to that one component's cost.
            CostSink sink{&c.costs};
            codeVectorComponent(sink, c.models.vectors, comp, delta);
            c.vectorCosts[comp][delta + kMaxVectorDelta] = static_cast<uint16_t>(sink.total);
        }
}

void scoreSingle(Analysis &a, Trial &t) {
    predict(a, t.mode, t.vectors);
    t.score = weighted(a, lumaSatd(a) + chromaSatd(a), t.modeBits);
}

Trial makeTrial(const Analysis &a, int32_t mode, MotionVector v, MotionVector delta, bool coded) {
    Trial t;
    t.mode = mode;
    for (auto &x : t.vectors) x = v;
    t.deltas[0] = delta;
    // Only a coded vector pays for its delta. The score stays kInfinite until the trial is
    // measured.
    t.modeBits = modeCost(a, mode) + (coded ? deltaCost(a, delta) : 0);
    return t;
}

} // namespace tavp6enc
