// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/frame_analysis.h"

#include "encoder/macroblock_coding.h"
#include "encoder/mode_decision.h"
#include "encoder/motion_search.h"

namespace tavp6enc {

using namespace tavp6;

namespace {

// The columns of the row above that the macroblock in column `col` reads:
// its vector candidates reach two columns to the right in the two rows above
// (and the row above waited for the one above it likewise); its DC
// prediction reads the above blocks of its own column.
constexpr int32_t kColumnsAhead = 2;

// What every row of a frame shares, read only while the rows run.
struct RowJob {
    EncoderContext *context;
    const FrameSettings *frame;
    ReconstructionFrame recon;
    const TokenCosts *tokens;
    uint8_t tokenToNatural[64];
    uint8_t naturalToToken[64];
};

// Analyses one macroblock row, left to right, a few macroblocks behind the
// row above. The stream carries two things from the end of the row above,
// which a row cannot wait for: the previous mode that prices the first mode
// (the row takes the mode of the macroblock above instead) and the last DC
// values of each reference (the row starts from those of a frame's start).
// So what the row decides depends only on the rows above, never on where
// the other threads are. The DC values as the stream codes them are settled
// after all rows.
void analyseRow(void *opaque, int32_t row, int32_t thread) {
    const RowJob &job = *static_cast<const RowJob *>(opaque);
    EncoderContext &c = *job.context;
    const FrameSettings &frame = *job.frame;
    BlockContexts blocks = c.blocks;
    resetLastDc(blocks);
    resetRowContexts(blocks);
    Analysis a{c, frame, job.recon, {}, {}, c.stride, c.stride / 2, kModeBeforeFrame, 0, 0, 0, 0, {}, {}};
    a.recon.scratch = c.scratch + static_cast<ptrdiff_t>(thread) * tavp6::kScratchRows * c.stride;
    a.blocks = &blocks;
    a.tokens = job.tokens;
    for (int k = 0; k < 64; ++k) {
        a.tokenToNatural[k] = job.tokenToNatural[k];
        a.naturalToToken[k] = job.naturalToToken[k];
    }
    MacroblockDecision &scratch = c.decisions[c.mbCols * c.mbRows + thread];
    for (int32_t col = 0; col < c.mbCols; ++col) {
        if (row > 0) {
            const int32_t needed = col + 1 + kColumnsAhead;
            RowProgress_await(c.progress, row - 1, needed < c.mbCols ? needed : c.mbCols);
            if (col == 0 && !frame.keyframe) a.previousMode = c.grid.info[(row - 1) * c.mbCols].mode;
        }
        placeMacroblock(a, row, col);
        MacroblockDecision &d = c.decisions[row * c.mbCols + col];
        if (frame.keyframe) {
            d.mode = Intra;
            d.modeContext = 0;
            const MotionVector none[1] = {{0, 0}};
            setBlockVectors(a.mb, Intra, none);
            codeMacroblock(a, d, Intra);
        } else {
            decideInterMacroblock(a, d, scratch);
        }
        advanceAboveIndex(blocks);
        RowProgress_advance(c.progress, row, col + 1);
    }
}

// In stream order: the DC values as coded, predicted from the last DC of
// the rows before as the decoder predicts them, and the frame's counts.
void settleFrame(EncoderContext &c, const FrameSettings &frame, AnalysisResult &result) {
    resetFrameContexts(c.blocks);
    for (int32_t row = 0; row < c.mbRows; ++row) {
        resetRowContexts(c.blocks);
        for (int32_t col = 0; col < c.mbCols; ++col) {
            MacroblockDecision &d = c.decisions[row * c.mbCols + col];
            const int32_t reference = modeReference[d.mode];
            for (int b = 0; b < 6; ++b) {
                const int16_t coded = static_cast<int16_t>(d.dc[b] - dcPrediction(c.blocks, b, reference));
                recordDc(c.blocks, b, reference, d.dc[b]);
                d.levels[b][0] = coded;
                if (d.last[b] <= 0) d.last[b] = static_cast<int8_t>(coded ? 0 : -1);
            }
            advanceAboveIndex(c.blocks);
            ++result.modeCounts[d.mode];
            if (d.mode == Intra) ++result.intraMacroblocks;
            if (frame.keyframe) continue;
            const MotionVector v = c.grid.info[row * c.mbCols + col].vector;
            if (v.x || v.y) {
                result.vectorMagnitude += (v.x < 0 ? -v.x : v.x) + (v.y < 0 ? -v.y : v.y);
                ++result.vectorCount;
            }
        }
    }
}

} // namespace

void analyseFrame(EncoderContext &context, const FrameSettings &frame, AnalysisResult &result) {
    result = AnalysisResult{};
    RowJob job;
    job.context = &context;
    job.frame = &frame;
    Picture &current = context.pictures[context.current];
    ReconstructionFrame &recon = job.recon;
    recon.kernels = &context.kernels;
    recon.current = current.planes;
    recon.references[0] = current.planes;
    recon.references[1] = context.previous >= 0 ? context.pictures[context.previous].planes : current.planes;
    recon.references[2] = context.golden >= 0 ? context.pictures[context.golden].planes : current.planes;
    recon.stride = context.stride;
    recon.codedWidth = context.codedWidth;
    recon.codedHeight = context.codedHeight;
    recon.scratch = context.scratch;
    recon.edgeStrength = frame.quant.edgeStrength;
    recon.prediction = frame.prediction;
    recon.extendedBorder = 0;
    TokenCosts tokens;
    TokenCosts_init(tokens, context.models.coefficients, context.costs);
    job.tokens = &tokens;
    for (int k = 0; k < 64; ++k) {
        job.tokenToNatural[k] = zigzagScan[context.models.coefficients.scanOrder[k]];
        job.naturalToToken[job.tokenToNatural[k]] = static_cast<uint8_t>(k);
    }

    if (!frame.keyframe) {
        PrepassJob prepass{&context, &frame};
        WorkerPool_run(context.workers, prepassRow, &prepass, context.mbRows);
    }
    resetFrameContexts(context.blocks);
    resetRowContexts(context.blocks);
    RowProgress_clear(context.progress);
    WorkerPool_run(context.workers, analyseRow, &job, context.mbRows);
    settleFrame(context, frame, result);
}

} // namespace tavp6enc
