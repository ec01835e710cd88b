// SPDX-License-Identifier: BSD-2-Clause
// Picture geometry and the arrays whose size follows the picture.
#include "decoder/frame_geometry.h"

#include "common/aligned_alloc.h"
#include "core/block_prediction.h"
#include "core/picture_layout.h"
#include "decoder/context.h"

namespace tavp6 {

// The sum and product are taken in 64 bits, as large sides would overflow 32. A square of 23042
// passes (23170 * 23170 = 536848900), while one of 23043 fails.
int32_t checkPictureSize(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return -1;
    const int64_t area = (static_cast<int64_t>(width) + 128) * (static_cast<int64_t>(height) + 128);
    return area < 0x1FFFFFFF ? 0 : -1;
}

int32_t resizeFrame(DecoderContext &context) {
    // Released before any check, so even a rejected size leaves no references and makes inter
    // frames wait for a keyframe.
    releaseReferences(context);
    const StreamHeader &header = context.header;
    FrameGeometry &geometry = context.geometry;
    if (checkPictureSize(header.codedWidth, header.codedHeight) != 0) return TAVP6_ERROR_SIZE;
    const int32_t paddedWidth = paddedPictureWidth(header.codedWidth);
    const int32_t paddedHeight = paddedPictureHeight(header.codedHeight);
    // Checked again because padding enlarges the picture: a coded size just under the limit can
    // exceed it with its borders.
    if (checkPictureSize(paddedWidth, paddedHeight) != 0) return TAVP6_ERROR_SIZE;
    geometry.stride = geometry.flipSign * paddedWidth;
    geometry.paddedHeight = paddedHeight;
    geometry.borderY = kPictureBorder;
    geometry.borderX = kPictureBorder;
    geometry.mbCols = macroblocksFor(header.codedWidth);
    geometry.mbRows = macroblocksFor(header.codedHeight);
    // The geometry is already changed here while the arrays still have their old size. The
    // sizeChanged flag stays set on this and the other failures, so no frame is decoded until a
    // re-size succeeds.
    if (geometry.mbCols > 400 || geometry.mbRows > 300) return TAVP6_ERROR_SIZE;
    const int32_t status = allocateFrameArrays(context);
    if (status != 0) return status;
    context.pending.formatChanged = 1;
    context.pending.sizeChanged = 0;
    return TAVP6_OK;
}

// Frees the old arrays first, so a failure part-way leaves a partial set, which the next call
// frees before it starts again.
int32_t allocateFrameArrays(DecoderContext &context) {
    freeFrameArrays(context);
    FrameGeometry &geometry = context.geometry;
    const uint64_t cols = static_cast<uint64_t>(geometry.mbCols);
    const uint64_t rows = static_cast<uint64_t>(geometry.mbRows);
    context.blocks.mbCols = geometry.mbCols;
    context.grid.mbCols = geometry.mbCols;
    context.grid.mbRows = geometry.mbRows;
    context.blocks.above =
        static_cast<BlockContext *>(allocateBlock((4 * cols + 6) * sizeof(BlockContext)));
    if (!context.blocks.above) return TAVP6_ERROR_MEMORY;
    context.grid.info =
        static_cast<MacroblockInfo *>(allocateBlock(cols * rows * sizeof(MacroblockInfo)));
    if (!context.grid.info) return TAVP6_ERROR_MEMORY;
    context.vectorKeys.stride = vectorKeyRowsStride(geometry.mbCols);
    context.vectorKeys.storage =
        static_cast<uint64_t *>(allocateBlock(3 * static_cast<uint64_t>(context.vectorKeys.stride) * sizeof(uint64_t)));
    if (!context.vectorKeys.storage) return TAVP6_ERROR_MEMORY;
    // One row of records is enough: the macroblock loop uses up a row's modes before it reads
    // those of the next.
    context.rowModes =
        static_cast<MacroblockModeRecord *>(allocateBlock(cols * sizeof(MacroblockModeRecord)));
    if (!context.rowModes) return TAVP6_ERROR_MEMORY;
    const int32_t stride = geometry.stride < 0 ? -geometry.stride : geometry.stride;
    geometry.scratchBase = static_cast<uint8_t *>(allocateBlock(kScratchRows * static_cast<uint64_t>(stride)));
    if (!geometry.scratchBase) return TAVP6_ERROR_MEMORY;
    // With a negative stride, row 0 is the last row in memory, so that stepping by the stride
    // moves down through the block and ends at scratchBase.
    geometry.scratchOrigin = geometry.scratchBase + (geometry.stride < 0 ? (kScratchRows - 1) * stride : 0);
    if (context.threads && !DecoderThreads_allocateFrameArrays(*context.threads, geometry.mbCols, geometry.stride))
        return TAVP6_ERROR_MEMORY;
    return TAVP6_OK;
}

void freeFrameArrays(DecoderContext &context) {
    freeBlock(context.blocks.above);
    freeBlock(context.grid.info);
    freeBlock(context.rowModes);
    freeBlock(context.vectorKeys.storage);
    freeBlock(context.geometry.scratchBase);
    // This points into the scratch block and is no allocation of its own, so it is cleared, not
    // freed.
    context.geometry.scratchOrigin = nullptr;
    if (context.threads) DecoderThreads_freeFrameArrays(*context.threads);
}

} // namespace tavp6
