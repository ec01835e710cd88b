// SPDX-License-Identifier: BSD-2-Clause
// The picture buffers a decoder of the Python package decodes into, given to
// it through the library's buffer callbacks.  A buffer is shared by the
// decoder (from getBuffer to releaseBuffer) and by the NumPy arrays that show
// its picture (pinned): it is handed out again only when neither holds it, so
// an array never changes under its reader's hands and never outlives its
// memory, however long it is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "tavp6/tavp6.h"

namespace tavp6py {

struct PictureBuffer {
    uint8_t *data = nullptr;
    int32_t width = 0;  // the luma pitch the decoder asked for
    int32_t height = 0; // its luma rows
    bool withDecoder = false;
    int32_t pins = 0;
};

class PicturePool {
public:
    PicturePool() = default;
    PicturePool(const PicturePool &) = delete;
    PicturePool &operator=(const PicturePool &) = delete;
    ~PicturePool();

    // The callbacks of a decoder that takes its buffers from this pool; the
    // pool must outlive the decoder.
    TaVP6BufferCallbacks callbacks();
    // Arrays are made of the buffer's picture (any thread).
    void pin(PictureBuffer *buffer);
    // The last of them is gone.
    void unpin(PictureBuffer *buffer);
    // Buffers allocated now, in use or spare.
    size_t bufferCount();

private:
    static int32_t getBuffer(void *pool, void **handle, uint8_t **base, int32_t width, int32_t height);
    static void releaseBuffer(void *pool, void *handle);
    // Frees spare buffers beyond the few kept for the next frames (and those
    // of another size); the caller holds the lock.
    void trimLocked();

    std::mutex mutex_;
    std::vector<PictureBuffer *> buffers_;
};

} // namespace tavp6py
