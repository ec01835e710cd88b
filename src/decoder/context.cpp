// SPDX-License-Identifier: BSD-2-Clause
// Creation and teardown of the decoder context, picture geometry and the
// arrays whose size follows the picture.
#include "decoder/context.h"
#include "recon/dispatch.h"

#include <cstring>

namespace tavp6 {

// Creates a decoder as one zeroed block, fills its function pointers, and gives back what it holds
// in destroyContext. For a new picture size, resizeFrame first hands back the references, then
// derives stride, borders and macroblock counts; allocateFrameArrays sizes its blocks from those,
// so the geometry has to be set before it runs. The flip chosen at creation is kept in flipSign,
// which gives stride its sign and so decides which end of the scratch block is row 0.
void fillKernelTable(DecoderContext &context, uint32_t features) {
    context.resetModelsForKeyframe = resetModelsForKeyframe;
    context.updateMvModel = updateMvModel;
    context.updateCoefficientModel = updateCoefficientModel;
    context.parseFrameHeader = parseFrameHeader;
    context.callbacks.userData = &context;
    context.callbacks.getBuffer = poolGetBuffer;
    context.callbacks.releaseBuffer = poolReleaseBuffer;
    context.callbacks.onFormatChange = nullptr;
    installKernels(context.kernels, features);
}

// Asks the installed kernel where each scan position is stored, so it must run after
// fillKernelTable has filled the kernels.
void buildZigzagToStorage(DecoderContext &context) {
    for (int i = 0; i < 64; ++i)
        context.zigzagToStorage[i] =
            static_cast<uint8_t>(context.kernels.remapCoefficientPosition(zigzagScan[i]));
}

DecoderContext *createContext(const TaVP6BufferCallbacks *callbacks, int32_t flipped,
                              int32_t processorMask) {
    auto *context = static_cast<DecoderContext *>(allocateBlock(sizeof(DecoderContext)));
    if (!context) return nullptr;
    std::memset(static_cast<void *>(context), 0, sizeof(DecoderContext));
    // The AND can only take features away, so a mask never enables one that was not detected.
    fillKernelTable(*context, detectProcessorFeatures() & featuresFromProcessorMask(processorMask));
    // Replaces the whole set, userData included; the pool's functions stay only when the caller
    // passes none.
    if (callbacks) context->callbacks = *callbacks;
    buildZigzagToStorage(*context);
    context->quantizer = -1;
    context->useLoopFilter = 1;
    if (flipped) {
        context->flipSign = -1;
        // Stored bottom-up, blocks 2 and 3 come first in memory and blocks 0 and 1 eight rows
        // after them.
        context->blockRowOrder[0] = 2;
        context->blockRowOrder[1] = 0;
    } else {
        context->flipSign = 1;
        context->blockRowOrder[0] = 0;
        context->blockRowOrder[1] = 2;
    }
    return context;
}

int32_t destroyContext(DecoderContext *context) {
    if (!context) return TAVP6_ERROR_NULL_HANDLE;
    // Must precede freePool and the final free: releasing goes through the callbacks, and
    // poolReleaseBuffer writes to the free list inside this context.
    releaseReferences(*context);
    if (context->callbacks.getBuffer == poolGetBuffer) freePool(*context);
    freeFrameArrays(*context);
    releaseHuffmanTables(*context);
    alignedFree(context);
    return TAVP6_OK;
}

int32_t checkPictureSize(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return -1;
    // Widened before the sums and the product so that none of them can overflow; 1920x1080 gives
    // 2048 * 1208 = 2473984, well under the limit.
    const int64_t area = (static_cast<int64_t>(width) + 128) * (static_cast<int64_t>(height) + 128);
    return area < 0x1FFFFFFF ? 0 : -1;
}

int32_t resizeFrame(DecoderContext &context) {
    releaseReferences(context);
    if (checkPictureSize(context.codedWidth, context.codedHeight) != 0) return TAVP6_ERROR_SIZE;
    const int32_t paddedWidth = (context.codedWidth + 63) & ~31;
    const int32_t paddedHeight = (context.codedHeight + 47) & ~15;
    if (checkPictureSize(paddedWidth, paddedHeight) != 0) return TAVP6_ERROR_SIZE;
    context.stride = context.flipSign * paddedWidth;
    context.paddedHeight = paddedHeight;
    context.borderY = 16;
    context.borderX = 16;
    context.mbCols = (context.codedWidth + 15) / 16;
    context.mbRows = (context.codedHeight + 15) / 16;
    if (context.mbCols > 400 || context.mbRows > 300) return TAVP6_ERROR_SIZE;
    const int32_t status = allocateFrameArrays(context);
    if (status != 0) return status;
    context.formatChanged = 1;
    context.sizeChanged = 0;
    return TAVP6_OK;
}

int32_t allocateFrameArrays(DecoderContext &context) {
    freeFrameArrays(context);
    const uint64_t cols = static_cast<uint64_t>(context.mbCols);
    const uint64_t rows = static_cast<uint64_t>(context.mbRows);
    context.aboveContexts =
        static_cast<BlockContext *>(allocateBlock((4 * cols + 6) * sizeof(BlockContext)));
    if (!context.aboveContexts) return TAVP6_ERROR_MEMORY;
    context.macroblockInfo =
        static_cast<MacroblockInfo *>(allocateBlock(cols * rows * sizeof(MacroblockInfo)));
    if (!context.macroblockInfo) return TAVP6_ERROR_MEMORY;
    const int32_t pitch = context.stride < 0 ? -context.stride : context.stride;
    context.scratchBase = static_cast<uint8_t *>(allocateBlock(16 * static_cast<uint64_t>(pitch)));
    if (!context.scratchBase) return TAVP6_ERROR_MEMORY;
    // With a pitch of 1952 and a negative stride, row 0 starts at byte 29280 and row 15 at byte 0,
    // so all 16 rows stay inside the block.
    context.scratchOrigin = context.scratchBase + (context.stride < 0 ? 15 * pitch : 0);
    return TAVP6_OK;
}

void freeFrameArrays(DecoderContext &context) {
    freeBlock(context.aboveContexts);
    freeBlock(context.macroblockInfo);
    freeBlock(context.scratchBase);
    context.scratchOrigin = nullptr;
}

} // namespace tavp6
