// SPDX-License-Identifier: BSD-2-Clause
// Creation, reset and teardown of the decoder context.
#include "decoder/lifecycle.h"

#include <cstring>

#include "common/aligned_alloc.h"
#include "core/keyframe_defaults.h"
#include "decoder/context.h"
#include "dsp/dispatch.h"

namespace tavp6 {

// Builds a decoder context from zeroed memory, returns it to its waiting state and tears it down.
// Creation starts the threads before anything else is acquired, so a refusal there has only the
// context itself to free. Reset and teardown both give the reference buffers back through the
// callbacks, which must therefore still work at that point.
DecoderContext *createContext(const TaVP6BufferCallbacks *callbacks, int32_t flipped,
                              int32_t processorMask, int32_t threads) {
    auto *context = static_cast<DecoderContext *>(allocateBlock(sizeof(DecoderContext)));
    if (!context) return nullptr;
    std::memset(static_cast<void *>(context), 0, sizeof(DecoderContext));
    const int32_t threadCount = decoderThreadCount(threads);
    if (threadCount > 1) {
        // With a count of 1 no threads are started and context->threads stays null.
        context->threads = DecoderThreads_start(threadCount);
        if (!context->threads) {
            alignedFree(context);
            return nullptr;
        }
    }
    const CpuFeatures features = usableFeatures(processorMask);
    installKernels(context->kernels, features);
#if defined(TAVP6_HAVE_LZCNT_FORM)
    context->lzcntTokens = (features & kFeatureLzcnt) != 0;
#endif
    // The default callbacks point at the pool inside this context, so the context must stay at its
    // address.
    context->callbacks = {&context->pool, FrameBufferPool_getBuffer, FrameBufferPool_releaseBuffer, nullptr};
    if (callbacks) context->callbacks = *callbacks;
    context->header.quantizer = -1;
    context->header.prediction.useEdgeFilter = 1;
    FrameGeometry &geometry = context->geometry;
    geometry.flipSign = flipped ? -1 : 1;
    context->pending = {1, 1, 1};
    return context;
}

void resetContext(DecoderContext &context) {
    resetModelsForKeyframe(context.models);
    context.pending = {1, 1, 1};
    releaseReferences(context);
}

int32_t destroyContext(DecoderContext *context) {
    if (!context) return TAVP6_ERROR_NULL_HANDLE;
    // References go first, while the pool that may own their buffers still exists.
    releaseReferences(*context);
    // Only the built-in callbacks use the pool; with the caller's own there is nothing in it to
    // free.
    if (context->callbacks.getBuffer == FrameBufferPool_getBuffer) FrameBufferPool_free(context->pool);
    freeFrameArrays(*context);
    DecoderThreads_stop(context->threads);
    HuffmanTables_release(context->huffman);
    alignedFree(context);
    return TAVP6_OK;
}

} // namespace tavp6
