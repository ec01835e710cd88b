// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/byte_buffer.h"

#include <cstring>

#include "common/aligned_alloc.h"

namespace tavp6enc {

// Keeps bytes in one block that grows by doubling from 4096, so 5000 bytes need 8192. Push and
// append both get their room here and write nothing when it is refused. A failure is remembered,
// and further requests are refused until the buffer is cleared or freed.
bool ByteBuffer_reserve(ByteBuffer &buffer, int32_t extra) {
    if (buffer.failed) return false;
    const int64_t needed = int64_t{buffer.size} + extra;
    if (needed <= buffer.capacity) return true;
    int64_t capacity = buffer.capacity ? buffer.capacity : 4096;
    while (capacity < needed) capacity *= 2;
    // Doubling can reach 2^31, one more than int32_t holds; the clamp comes before the check so
    // that a request below it still succeeds.
    if (capacity > 0x7FFF0000) capacity = 0x7FFF0000;
    if (capacity < needed) {
        buffer.failed = true;
        return false;
    }
    void *grown = tavp6::alignedRealloc(buffer.data, static_cast<int32_t>(capacity), 64);
    if (!grown) {
        buffer.failed = true;
        return false;
    }
    buffer.data = static_cast<uint8_t *>(grown);
    buffer.capacity = static_cast<int32_t>(capacity);
    return true;
}

void ByteBuffer_push(ByteBuffer &buffer, uint8_t byte) {
    if (buffer.size >= buffer.capacity && !ByteBuffer_reserve(buffer, 1)) return;
    buffer.data[buffer.size++] = byte;
}

void ByteBuffer_append(ByteBuffer &buffer, const uint8_t *bytes, int32_t count) {
    // A count of zero or less returns before bytes is touched.
    if (count <= 0 || !ByteBuffer_reserve(buffer, count)) return;
    std::memcpy(buffer.data + buffer.size, bytes, static_cast<size_t>(count));
    buffer.size += count;
}

void ByteBuffer_clear(ByteBuffer &buffer) {
    buffer.size = 0;
    buffer.failed = false;
}

void ByteBuffer_free(ByteBuffer &buffer) {
    tavp6::alignedFree(buffer.data);
    // Resetting the fields drops the stale pointer, so the buffer can be used again.
    buffer = ByteBuffer{};
}

} // namespace tavp6enc
