// SPDX-License-Identifier: BSD-2-Clause
// One compressed frame to one picture: header, setup, models, every
// macroblock in stream order, then the reference rotation.
#include "decoder/context.h"

namespace tavp6 {

namespace {

void releaseUnfinishedFrame(DecoderContext &context) {
    FrameBuffer &current = context.frames.slot[kCurrentFrame];
    const FrameBuffer &previous = context.frames.slot[kPreviousFrame];
    const FrameBuffer &golden = context.frames.slot[kGoldenFrame];
    if (current.handle && current.handle != previous.handle && current.handle != golden.handle)
        releaseFrame(context, current);
    // The slot describes the previous picture again, as between frames.
    current = previous;
}

} // namespace

int32_t decodeFrame(DecoderContext &context, FrameBuffer &frameOut, const uint8_t *data,
                    int32_t size, const uint8_t *extra, int32_t extraSize) {
    int32_t goldenRefresh = 0;
    int32_t isKeyframe = 0;
    if (context.parseFrameHeader(context, data, size, extra, extraSize, &goldenRefresh,
                                 &isKeyframe) < 0)
        return TAVP6_ERROR_HEADER;

    // Waiting for a keyframe comes first: after a keyframe whose re-size
    // failed (which released the references), inter frames change nothing.
    if (context.needKeyframe && !isKeyframe) return TAVP6_SKIPPED;

    FrameBuffer &current = context.frames.slot[kCurrentFrame];
    const int32_t setupStatus = setupFrame(context, current, isKeyframe);
    if (setupStatus != TAVP6_OK) return setupStatus;

    if (isKeyframe) {
        current.isKeyframe = 1;
        current.frameType = 1;
        context.resetModelsForKeyframe(context);
    } else {
        current.isKeyframe = 0;
        current.frameType = 2;
        updateModeModel(context);
        context.updateMvModel(context);
        context.previousMode = InterZeroVector;
    }
    if (context.updateCoefficientModel(context) != 0) {
        releaseUnfinishedFrame(context);
        return TAVP6_ERROR_MEMORY;
    }

    resetFrameContexts(context);

    const KernelTable &kernels = context.kernels;
    const int32_t lumaPitch = current.stride;
    const int32_t rowAdjust = context.flipSign < 0 ? 7 : 0;
    const bool flipped = context.flipSign < 0;
    for (int32_t row = 0; row < context.mbRows; ++row) {
        const int32_t storedRow = flipped ? context.mbRows - 1 - row : row;
        resetRowContexts(context);
        int32_t *offsets = context.blockOffsets;
        offsets[context.blockRowOrder[0]] = (16 * storedRow + rowAdjust) * lumaPitch;
        offsets[context.blockRowOrder[1]] = offsets[context.blockRowOrder[0]] + 8 * lumaPitch;
        offsets[1] = offsets[0] + 8;
        offsets[3] = offsets[2] + 8;
        offsets[4] = offsets[5] = (8 * storedRow + rowAdjust) * (lumaPitch / 2);

        for (int32_t column = 0; column < context.mbCols; ++column) {
            const int32_t mode = isKeyframe ? static_cast<int32_t>(Intra)
                                            : decodeMacroblockMode(context, row, column);
            const int32_t reference = modeReference[mode];
            kernels.clearCoefficients(&context.coefficients[0][0]);
            context.decodeMacroblockCoefficients(context);
            if (mode == InterZeroVector || mode == GoldenZeroVector)
                kernels.prefetch8Rows(context.frames.slot[reference].planes[0] + offsets[1],
                                      context.stride);
            predictDc(context, reference);
            reconstructMacroblock(context, mode, reference, row, column);
            for (int b = 0; b < 4; ++b) offsets[b] += 16;
            offsets[4] += 8;
            offsets[5] += 8;
            advanceAboveIndex(context);
        }
    }

    updateReferences(context, goldenRefresh);
    frameOut = current;
    kernels.endFrame();
    return TAVP6_OK;
}

} // namespace tavp6
