// SPDX-License-Identifier: BSD-2-Clause
// The exported functions.
#include <cstddef>
#include <cstring>

#include "common/aligned_alloc.h"
#include "decoder/context.h"
#include "decoder/frame_driver.h"
#include "decoder/lifecycle.h"
#include "tavp6/tavp6.h"

using namespace tavp6;

// Turns the C interface's opaque handle into calls on one DecoderContext. The handle is a small
// heap cell that holds the context pointer, and the cell and its context are created and destroyed
// together. The simpler create functions fill in defaults and, like the settings form, end in
// createDecoder. Decode, reset and free refuse a null handle, then work on the context through the
// cell, so a handle must not be used after free.
struct TaVP6DecoderCell {
    DecoderContext *context;
};

namespace {

// The size of the first settings: all fields up to threads.
constexpr uint32_t kSettingsSizeV1 = offsetof(TaVP6DecoderSettings, threads) + sizeof(int32_t);
static_assert(kSettingsSizeV1 == sizeof(TaVP6DecoderSettings), "a field past threads needs a size of its own");

TaVP6DecoderHandle createDecoder(const TaVP6BufferCallbacks *callbacks, int32_t flipped, int32_t processorMask,
                                 int32_t threads) {
    // Host callbacks without a way to obtain or hand back buffers are refused
    // here rather than called through a null pointer later.
    if (callbacks && (!callbacks->getBuffer || !callbacks->releaseBuffer)) return nullptr;
    auto *cell = static_cast<TaVP6DecoderCell *>(allocateBlock(sizeof(TaVP6DecoderCell)));
    if (!cell) return nullptr;
    // The block is written field by field because the allocator does not clear it.
    cell->context = nullptr;
    DecoderContext *context = createContext(callbacks, flipped, processorMask, threads);
    // A handle is returned only with a context behind it, which is why the other functions test
    // the handle and not its context.
    if (!context) {
        alignedFree(cell);
        return nullptr;
    }
    cell->context = context;
    return cell;
}

} // namespace

extern "C" {

TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create(void) { return TaVP6Decoder_create_ex(0, -1); }

TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create_ex(int32_t flipped, int32_t processorMask) {
    return TaVP6Decoder_create_ex2(nullptr, flipped, processorMask);
}

TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create_ex2(const TaVP6BufferCallbacks *callbacks,
                                                int32_t flipped, int32_t processorMask) {
    return createDecoder(callbacks, flipped, processorMask, 1);
}

TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create_ex3(const TaVP6DecoderSettings *settings) {
    // A larger size is accepted, since only the fields up to threads are read; a smaller one would
    // mean reading past the caller's struct.
    if (!settings || settings->size < kSettingsSizeV1) return nullptr;
    if (settings->threads < 0 || settings->threads > kMaxDecoderThreads) return nullptr;
    return createDecoder(settings->callbacks, settings->flipped, settings->processorMask, settings->threads);
}

TAVP6_API int32_t TaVP6Decoder_decode(TaVP6DecoderHandle handle, TaVP6PictureInfo *info,
                                      const uint8_t *data, int32_t size, const uint8_t *extra,
                                      int32_t extraSize) {
    if (!handle) return TAVP6_ERROR_NULL_HANDLE;
    if (!info) return TAVP6_ERROR_ARGUMENT;
    // Cleared before decoding, so a negative status leaves the caller with an all-zero picture,
    // not the previous one.
    std::memset(info, 0, sizeof(*info));
    DecoderContext &context = *handle->context;
    FrameBuffer frame{};
    const int32_t status = decodeFrame(context, frame, data, size, extra, extraSize);
    if (status < 0) return status;
    // Other non-negative statuses still fill info but leave the flag as it is, so inter frames
    // stay skipped if they were.
    if (status == TAVP6_OK) context.pending.needKeyframe = 0;
    info->base = frame.base;
    info->handle = frame.handle;
    info->stride = frame.stride;
    info->paddedHeight = frame.paddedHeight;
    info->borderX = frame.borderX;
    info->borderY = frame.borderY;
    // The display size comes from the stream header kept in the context, not from the frame
    // buffer.
    info->displayWidth = context.header.displayWidth;
    info->displayHeight = context.header.displayHeight;
    info->reserved8 = 1;
    info->reserved9 = 1;
    return status;
}

TAVP6_API int32_t TaVP6Decoder_free(TaVP6DecoderHandle handle) {
    if (!handle) return TAVP6_ERROR_NULL_HANDLE;
    // The context goes first, as the cell holds the pointer to it.
    destroyContext(handle->context);
    alignedFree(handle);
    return TAVP6_OK;
}

TAVP6_API int32_t TaVP6Decoder_getVersion(void) { return 515; }

TAVP6_API int32_t TaVP6Decoder_reset(TaVP6DecoderHandle handle) {
    if (!handle) return TAVP6_ERROR_NULL_HANDLE;
    resetContext(*handle->context);
    return TAVP6_OK;
}

} // extern "C"
