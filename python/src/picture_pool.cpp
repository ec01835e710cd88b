// SPDX-License-Identifier: BSD-2-Clause
#include "picture_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tavp6py {
namespace {

// Spare buffers kept for the frames to come: a decoder holds two references
// and decodes into a third, so two spares cover a caller that keeps the
// last frame or two.
constexpr size_t kSpareBuffers = 2;
constexpr size_t kAlignment = 64;

bool isSpare(const PictureBuffer *buffer) {
    return !buffer->withDecoder && buffer->pins == 0;
}

void freeBuffer(PictureBuffer *buffer) {
    std::free(buffer->data);
    delete buffer;
}

} // namespace

PicturePool::~PicturePool() {
    for (PictureBuffer *buffer : buffers_)
        freeBuffer(buffer);
}

TaVP6BufferCallbacks PicturePool::callbacks() {
    return TaVP6BufferCallbacks{this, getBuffer, releaseBuffer, nullptr};
}

int32_t PicturePool::getBuffer(void *userData, void **handle, uint8_t **base, int32_t width, int32_t height) {
    PicturePool &pool = *static_cast<PicturePool *>(userData);
    const std::lock_guard<std::mutex> lock(pool.mutex_);
    for (PictureBuffer *buffer : pool.buffers_) {
        if (isSpare(buffer) && buffer->width == width && buffer->height == height) {
            buffer->withDecoder = true;
            *handle = buffer;
            *base = buffer->data;
            return TAVP6_OK;
        }
    }
    // A new buffer starts as the library's own do: black, with grey chroma.
    const size_t lumaBytes = size_t(width) * size_t(height);
    const size_t bytes = lumaBytes + 2 * (lumaBytes / 4);
    void *data = nullptr;
    if (width <= 0 || height <= 0 || posix_memalign(&data, kAlignment, bytes) != 0)
        return TAVP6_ERROR_MEMORY;
    std::memset(data, 0, lumaBytes);
    std::memset(static_cast<uint8_t *>(data) + lumaBytes, 128, bytes - lumaBytes);
    auto *buffer = new (std::nothrow) PictureBuffer{static_cast<uint8_t *>(data), width, height, true, 0};
    if (buffer == nullptr) {
        std::free(data);
        return TAVP6_ERROR_MEMORY;
    }
    pool.buffers_.push_back(buffer);
    pool.trimLocked();
    *handle = buffer;
    *base = buffer->data;
    return TAVP6_OK;
}

void PicturePool::releaseBuffer(void *userData, void *handle) {
    PicturePool &pool = *static_cast<PicturePool *>(userData);
    const std::lock_guard<std::mutex> lock(pool.mutex_);
    static_cast<PictureBuffer *>(handle)->withDecoder = false;
    pool.trimLocked();
}

void PicturePool::pin(PictureBuffer *buffer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++buffer->pins;
}

void PicturePool::unpin(PictureBuffer *buffer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    --buffer->pins;
    trimLocked();
}

size_t PicturePool::bufferCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return buffers_.size();
}

void PicturePool::trimLocked() {
    if (buffers_.empty())
        return;
    // The size of the buffer allocated last is the one to keep.
    const int32_t width = buffers_.back()->width;
    const int32_t height = buffers_.back()->height;
    size_t spares = 0;
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        PictureBuffer *buffer = *it;
        const bool sameSize = buffer->width == width && buffer->height == height;
        if (isSpare(buffer) && (!sameSize || ++spares > kSpareBuffers)) {
            freeBuffer(buffer);
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace tavp6py
