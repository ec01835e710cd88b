// SPDX-License-Identifier: BSD-2-Clause
// Picture buffers: obtaining one per frame, the library's pool, and the
// rotation of the reference slots with each buffer released exactly once.
#include "decoder/frame_buffers.h"

#include <cstring>

#include "common/aligned_alloc.h"
#include "decoder/context.h"

namespace tavp6 {

namespace {

int32_t formatVariant(int32_t versionByte) {
    if (versionByte == 54) return 1;
    if (versionByte == 70) return 2;
    return 0;
}

// The descriptor lives on the stack, so its pointer is good only during the callback. The pending
// flag is cleared even where the host gave no callback.
void announceFormat(DecoderContext &context) {
    if (context.callbacks.onFormatChange) {
        TaVP6FormatInfo format{};
        const FrameGeometry &geometry = context.geometry;
        format.stride = geometry.stride < 0 ? -geometry.stride : geometry.stride;
        format.paddedHeight = geometry.paddedHeight;
        format.borderX = geometry.borderX;
        format.borderY = geometry.borderY;
        format.displayWidth = context.header.displayWidth;
        format.displayHeight = context.header.displayHeight;
        format.variant = formatVariant(context.header.versionByte);
        context.callbacks.onFormatChange(context.callbacks.userData, &format);
    }
    context.pending.formatChanged = 0;
}

} // namespace

int32_t setupFrame(DecoderContext &context, FrameBuffer &current, int32_t isKeyframe) {
    // A failed re-size leaves sizeChanged set and needKeyframe raised, so the next accepted
    // keyframe tries it again.
    if (context.pending.sizeChanged) {
        const int32_t status = resizeFrame(context);
        if (status != 0) return status;
        // An inter frame after a keyframe rejected past its size fields: the
        // re-size released the references, so there is nothing to predict from.
        if (!isKeyframe) return TAVP6_SKIPPED;
    }
    // The host hears of a new layout before it is asked for a buffer of that layout; a successful
    // resizeFrame raises this flag itself.
    if (context.pending.formatChanged) announceFormat(context);

    const FrameGeometry &geometry = context.geometry;
    const int32_t stride = geometry.stride < 0 ? -geometry.stride : geometry.stride;
    const int32_t rows = geometry.paddedHeight;
    void *handle = nullptr;
    uint8_t *base = nullptr;
    const int32_t status =
        context.callbacks.getBuffer(context.callbacks.userData, &handle, &base, stride, rows);
    // A negative status from the host is passed on as it is; a positive one, or a missing base or
    // handle, becomes TAVP6_ERROR_HEADER.
    if (status != 0 || !base || !handle) {
        // A buffer that came without a base is handed back at once.
        if (status >= 0 && handle && !base)
            context.callbacks.releaseBuffer(context.callbacks.userData, handle);
        return status < 0 ? status : TAVP6_ERROR_HEADER;
    }

    // The old handle is overwritten without a release because between frames this slot repeats the
    // previous one, which still holds that buffer.
    current.base = base;
    current.handle = handle;
    current.stride = stride;
    current.paddedHeight = rows;
    current.borderX = geometry.borderX;
    current.borderY = geometry.borderY;
    current.reserved = 0;
    const size_t lumaBytes = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    const size_t chromaBytes = static_cast<size_t>(rows / 2) * static_cast<size_t>(stride) / 2;
    current.planes[0] = base + static_cast<size_t>(current.borderY) * stride + current.borderX;
    // planes[2] lies directly after the luma and planes[1] after it. With stride 96, 64 rows and
    // borders of 16, luma starts at 16 * 96 + 16 = 1552, planes[2] at 6144 + 384 + 8 = 6536 and
    // planes[1] 1536 bytes later, at 8072.
    current.planes[2] = base + lumaBytes + static_cast<size_t>((current.borderY / 2) * stride) / 2 +
                        current.borderX / 2;
    current.planes[1] = current.planes[2] + chromaBytes;
    // Done after the plane origins are set, so they keep the plain border. A display height of 90
    // adds 6, the rows missing up to 96.
    if (geometry.flipSign < 0) current.borderY += (-context.header.displayHeight) & 15;
    return TAVP6_OK;
}

// Clearing handle and base makes a second call on the same slot do nothing. Other slots with the
// same handle are not touched, so callers compare the slots first.
void releaseFrame(DecoderContext &context, FrameBuffer &slot) {
    if (slot.handle) {
        context.callbacks.releaseBuffer(context.callbacks.userData, slot.handle);
        slot.handle = nullptr;
        slot.base = nullptr;
    }
}

void releaseReferences(DecoderContext &context) {
    FrameBuffer &current = context.frames.slot[kCurrentFrame];
    FrameBuffer &previous = context.frames.slot[kPreviousFrame];
    FrameBuffer &golden = context.frames.slot[kGoldenFrame];
    // Slots share buffers: after a keyframe all three hold one handle. Golden and previous are
    // then just cleared, and the release of current is the single one the host sees.
    if (golden.handle == current.handle || golden.handle == previous.handle) {
        golden.handle = nullptr;
        golden.base = nullptr;
    } else {
        releaseFrame(context, golden);
    }
    if (previous.handle == current.handle) {
        previous.handle = nullptr;
        previous.base = nullptr;
        releaseFrame(context, current);
    } else {
        releaseFrame(context, previous);
        releaseFrame(context, current);
    }
    // No inter frame may predict from buffers that were handed back.
    context.pending.needKeyframe = 1;
}

void updateReferences(DecoderContext &context, int32_t goldenRefresh) {
    FrameBuffer &current = context.frames.slot[kCurrentFrame];
    FrameBuffer &previous = context.frames.slot[kPreviousFrame];
    FrameBuffer &golden = context.frames.slot[kGoldenFrame];
    // The old previous buffer goes back unless golden still needs it. With previous A, golden K
    // and current B, an inter frame releases A; with a golden refresh it releases K as well, and
    // both slots become B.
    if (previous.base && previous.base != golden.base) releaseFrame(context, previous);
    if (current.isKeyframe || goldenRefresh) {
        if (golden.base) releaseFrame(context, golden);
        golden = current;
    }
    previous = current;
}

int32_t FrameBufferPool_getBuffer(void *userData, void **handleOut, uint8_t **baseOut, int32_t width,
                                  int32_t height) {
    FrameBufferPool &pool = *static_cast<FrameBufferPool *>(userData);
    // The first entry speaks for the whole pool, whose buffers share one size. A new size reaches
    // this point after resizeFrame has released the references, so no slot still points into the
    // buffers freed here.
    if (pool.count < 1 || pool.entries[0].width != width || pool.entries[0].height != height) {
        // Three are enough for the rotation: previous and golden hold at most two while the third
        // is being decoded.
        const int32_t status = FrameBufferPool_create(pool, width, height, 3);
        if (status != 0) return status;
    }
    if (pool.freeCount < 1) return TAVP6_ERROR_HEADER;
    FrameBufferPoolEntry *entry = pool.freeList[--pool.freeCount];
    *baseOut = entry->data;
    *handleOut = entry;
    return TAVP6_OK;
}

void FrameBufferPool_releaseBuffer(void *userData, void *handle) {
    FrameBufferPool &pool = *static_cast<FrameBufferPool *>(userData);
    // The handle must be an entry that getBuffer gave out, returned once. The bound keeps the list
    // within its eight places.
    if (pool.freeCount < 8) pool.freeList[pool.freeCount++] = static_cast<FrameBufferPoolEntry *>(handle);
}

int32_t FrameBufferPool_create(FrameBufferPool &pool, int32_t width, int32_t height, int32_t n) {
    // Checked before the old pool is freed, so a rejected request leaves it as it was. Even sides
    // make the quarter-size chroma planes exact: 96 x 64 gives 6144 + 2 * 1536 = 9216 bytes.
    if (n < 0 || n > 8 || width < 17 || (width & 1) || height < 17 || (height & 1)) return TAVP6_ERROR_SIZE;
    if (pool.count > 0) FrameBufferPool_free(pool);
    const uint64_t lumaBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t bytes = lumaBytes + 2 * (lumaBytes / 4);
    for (int32_t i = 0; i < n; ++i) {
        auto *data = static_cast<uint8_t *>(allocateBlock(bytes));
        if (!data) {
            // Drops the buffers already made too; the count returns to 0, so the next getBuffer
            // starts afresh.
            FrameBufferPool_free(pool);
            return TAVP6_ERROR_MEMORY;
        }
        pool.entries[i].width = width;
        pool.entries[i].height = height;
        pool.entries[i].data = data;
        std::memset(data, 0, static_cast<size_t>(lumaBytes));
        std::memset(data + lumaBytes, 128, static_cast<size_t>(bytes - lumaBytes));
        ++pool.count;
        // The list points into the pool object itself, so the pool must stay at one address while
        // in use. It must also be zeroed before its first create, as both counts are added to from
        // there.
        pool.freeList[pool.freeCount++] = &pool.entries[i];
    }
    return TAVP6_OK;
}

void FrameBufferPool_free(FrameBufferPool &pool) {
    for (auto &entry : pool.entries) freeBlock(entry.data);
    std::memset(static_cast<void *>(&pool), 0, sizeof(pool));
}

} // namespace tavp6
