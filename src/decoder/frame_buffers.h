// SPDX-License-Identifier: BSD-2-Clause
// Picture buffers: the descriptor, the library's own pool, and the reference
// slots with their rotation.
#pragma once

#include "common/common.h"
#include "tavp6/tavp6.h"

namespace tavp6 {

// FrameBuffer::frameType of a keyframe and of an inter frame.
inline constexpr int32_t kKeyframeType = 1;
inline constexpr int32_t kInterFrameType = 2;

struct FrameBuffer {
    uint8_t *planes[3]; // origins of Y, U (block 4) and V (block 5)
    int32_t reserved;
    int32_t stride;       // luma row step, positive
    int32_t paddedHeight; // luma rows of the buffer
    int32_t borderX;
    int32_t borderY; // 16, plus the flip adjustment when stored bottom-up
    uint8_t *base;   // null when the slot holds no buffer
    void *handle;    // null when the slot holds no buffer
    int32_t isKeyframe;
    int32_t frameType; // kKeyframeType or kInterFrameType
};

struct ReferenceFrames {
    FrameBuffer slot[3]; // indexed by reference number: current, previous, golden
};

constexpr int kCurrentFrame = 0;
constexpr int kPreviousFrame = 1;
constexpr int kGoldenFrame = 2;

struct FrameBufferPoolEntry {
    int32_t width;
    int32_t height;
    uint8_t *data;
};

struct FrameBufferPool {
    FrameBufferPoolEntry entries[8];
    int32_t count;
    FrameBufferPoolEntry *freeList[8];
    int32_t freeCount;
};

struct DecoderContext;

// 0 with a fresh buffer in `current`; 1 when an inter frame finds a re-size
// pending (which releases the references); or a negative status.
int32_t setupFrame(DecoderContext &context, FrameBuffer &current, int32_t isKeyframe);
void releaseFrame(DecoderContext &context, FrameBuffer &slot);
void releaseReferences(DecoderContext &context);
void updateReferences(DecoderContext &context, int32_t goldenRefresh);

// The library's own buffers, where the host gives no callbacks: n buffers of
// a luma area of width x height (luma 0 and chroma 128 until written), made
// again when a frame asks for another size. Its callbacks take the pool as
// userData.
int32_t FrameBufferPool_create(FrameBufferPool &pool, int32_t width, int32_t height, int32_t n);
void FrameBufferPool_free(FrameBufferPool &pool);
int32_t FrameBufferPool_getBuffer(void *userData, void **handleOut, uint8_t **baseOut, int32_t width,
                                  int32_t height);
void FrameBufferPool_releaseBuffer(void *userData, void *handle);

} // namespace tavp6
