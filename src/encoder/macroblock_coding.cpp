// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/macroblock_coding.h"

#include <cstring>

#include "encoder/quantizer.h"

namespace tavp6enc {

using namespace tavp6;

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

uint32_t codeMacroblock(Analysis &a, MacroblockDecision &d, int32_t mode) {
    EncoderContext &c = a.ctx;
    const EncoderKernelTable &k = c.encoderKernels;
    BlockContexts &blocks = *a.blocks;
    const FrameQuantizer &q = a.frame.quant;
    const int32_t reference = modeReference[mode];
    const uint8_t *scanOrder = c.models.coefficients.scanOrder;
    // The levels are weighed against their bits with the mode decision's
    // lambda, lower in keyframes and golden refreshes (the references of many
    // frames), higher in the other inter frames (measured on natural clips);
    // errors are counted in coefficients, 16 times the squared sample error.
    const bool lasting = a.frame.keyframe || a.frame.goldenRefresh;
    const float lambda = static_cast<float>(16 * q.lambdaSse * (lasting ? 0.5 : 1.6));
    uint32_t bits = 0;
    for (int b = 0; b < 6; ++b) {
        const int plane = blockPlane[b];
        const int32_t stride = plane ? a.chromaStride : a.stride;
        const uint8_t *src = sourcePlane(a, plane) + a.mb.blockOffsets[b];
        int16_t residual[64], coefficients[64];
        if (mode == Intra) k.intraResidual(src, stride, residual);
        else k.interResidual(src, stride, currentPlane(a, plane) + a.mb.blockOffsets[b], stride, residual);
        k.forwardTransform(residual, coefficients);
        int16_t *levels = d.levels[b];
        // The DC rounds up from a quarter step: it is predicted, and its errors spread over the block.
        const int16_t actual = quantizeCoefficient(coefficients[0], q.dcQuant, 32);
        const int16_t coded = static_cast<int16_t>(actual - dcPrediction(blocks, b, reference));
        recordDc(blocks, b, reference, actual);
        d.dc[b] = actual;
        BlockContext &left = blocks.left[blockLeftIndex[b]];
        BlockContext &up = blocks.above[blocks.aboveEntryIndex[b]];
        const int context = left.dcNonZero + up.dcNonZero;
        levels[0] = coded;
        LevelProblem problem;
        problem.coefficients = coefficients;
        problem.tokenToNatural = a.tokenToNatural;
        problem.naturalToToken = a.naturalToToken;
        problem.acFactor = q.acQuant;
        problem.cap = levelCap(q.acQuant);
        problem.planeClass = blockPlaneClass[b];
        problem.dcClass = coded == 0 ? 0 : coded == 1 || coded == -1 ? 1 : 2;
        problem.lambda = lambda;
        problem.magnitudeMask = k.magnitudeMask;
        int32_t last = chooseLevels(*a.tokens, problem, levels);
        if (!last) last = coded ? 0 : -1;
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
                stored[c.kernels.zigzagToStorage[scanOrder[k]]] = static_cast<int16_t>(levels[k] * q.acQuant);
        stored[0] = dequantizeDc(actual, q.dcQuant);
    }
    if (mode == Intra) {
        reconstructMacroblock(a.recon, a.mb, mode, reference, a.row, a.col);
    } else {
        // The prediction is in place already: the residual is added as
        // reconstructMacroblock adds it.
        for (int b = 0; b < 6; ++b)
            c.kernels.transformAdd(currentPlane(a, blockPlane[b]) + a.mb.blockOffsets[b], a.mb.coefficients[b],
                                   blockPlane[b] ? a.chromaStride : a.stride);
    }
    return bits;
}

uint32_t reconstructionError(const Analysis &a) {
    const BlockDistanceFn sse8x8 = a.ctx.encoderKernels.sse8x8;
    uint32_t sum = 0;
    for (int b = 0; b < 6; ++b) {
        const int plane = blockPlane[b];
        const int32_t stride = plane ? a.chromaStride : a.stride;
        sum += sse8x8(sourcePlane(a, plane) + a.mb.blockOffsets[b], stride,
                      currentPlane(a, plane) + a.mb.blockOffsets[b], stride);
    }
    return sum;
}

} // namespace tavp6enc
