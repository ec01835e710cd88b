// SPDX-License-Identifier: BSD-2-Clause
// What the analysis of a frame knows while it decides one macroblock: the
// frame's reconstruction settings, the macroblock's place, its vector
// candidates, and trial predictions measured against the source.
#pragma once

#include "core/block_prediction.h"
#include "core/vector_prediction.h"
#include "encoder/encoder_context.h"
#include "encoder/level_trellis.h"
#include "encoder/syntax_coding.h"

namespace tavp6enc {

using tavp6::BlockContexts;
using tavp6::CurrentMacroblock;
using tavp6::ReconstructionFrame;
using tavp6::VectorCandidates;

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct Trial {
    int32_t mode = tavp6::InterZeroVector;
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
    BlockContexts *blocks = nullptr; // the DC prediction state of this macroblock's row
    const TokenCosts *tokens = nullptr;
    uint8_t tokenToNatural[64] = {};
    uint8_t naturalToToken[64] = {};
};

void placeMacroblock(Analysis &a, int32_t row, int32_t col);
void setBlockVectors(CurrentMacroblock &mb, int32_t mode, const MotionVector *vectors);
// The prediction of a mode into the current picture, as the decoder makes
// it: all six blocks, or the first `blocks` (4: the luma).
void predict(Analysis &a, int32_t mode, const MotionVector *vectors, int32_t blocks = 6);

inline const uint8_t *sourcePlane(const Analysis &a, int plane) { return a.ctx.source.planes[plane]; }
inline uint8_t *currentPlane(const Analysis &a, int plane) { return a.ctx.pictures[a.ctx.current].planes[plane]; }

// Source against the current picture by transformed differences (ranking
// and refining by them finds predictions that code cheaper than by plain
// differences; the integer search keeps those, for speed).
uint32_t lumaSatd(const Analysis &a);
uint32_t chromaSatd(const Analysis &a);
uint32_t blockLumaSatd(const Analysis &a, int b);

// Syntax costs in 1/256 bits.
uint32_t modeCost(const Analysis &a, int32_t mode);
uint32_t deltaCost(const Analysis &a, MotionVector delta); // (|x|, |y| at most kMaxVectorDelta)
// The context's vector cost table under its vector model.
void fillVectorCosts(EncoderContext &c);

inline bool deltaFits(MotionVector v, MotionVector prediction) {
    const int32_t dx = v.x - prediction.x, dy = v.y - prediction.y;
    return dx >= -kMaxVectorDelta && dx <= kMaxVectorDelta && dy >= -kMaxVectorDelta && dy <= kMaxVectorDelta;
}

inline bool sameVector(MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; }

inline uint32_t weighted(const Analysis &a, uint32_t distortion, uint32_t bits) {
    return distortion + static_cast<uint32_t>(a.frame.quant.lambdaSad * bits);
}

// Measures a one-vector mode: its exact prediction of luma and chroma.
void scoreSingle(Analysis &a, Trial &t);
Trial makeTrial(const Analysis &a, int32_t mode, MotionVector v, MotionVector delta = {0, 0}, bool coded = false);

} // namespace tavp6enc
