// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/frame_analysis.h"

#include "encoder/macroblock_coding.h"
#include "encoder/mode_decision.h"
#include "encoder/motion_search.h"

namespace tavp6enc {

using namespace tavp6;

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
    TokenCosts tokens;
    TokenCosts_init(tokens, context.models.coefficients, context.costs);
    a.tokens = &tokens;
    for (int k = 0; k < 64; ++k) {
        a.tokenToNatural[k] = zigzagScan[context.models.coefficients.scanOrder[k]];
        a.naturalToToken[a.tokenToNatural[k]] = static_cast<uint8_t>(k);
    }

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
