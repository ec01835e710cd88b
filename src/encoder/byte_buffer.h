// SPDX-License-Identifier: BSD-2-Clause
// A growable byte buffer on the library's aligned allocator. A failed growth
// marks the buffer failed; later writes are dropped and the caller reports
// the failure once, then clears the buffer for its next use.
#pragma once

#include "common/common.h"

namespace tavp6enc {

struct ByteBuffer {
    uint8_t *data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    bool failed = false;
};

// Room for `extra` more bytes; false (and failed) when it cannot be had.
bool ByteBuffer_reserve(ByteBuffer &buffer, int32_t extra);
void ByteBuffer_push(ByteBuffer &buffer, uint8_t byte);
void ByteBuffer_append(ByteBuffer &buffer, const uint8_t *bytes, int32_t count);
// Empty and no longer failed; the memory stays.
void ByteBuffer_clear(ByteBuffer &buffer);
void ByteBuffer_free(ByteBuffer &buffer);

} // namespace tavp6enc
