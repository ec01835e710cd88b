// SPDX-License-Identifier: BSD-2-Clause
// Aligned allocation: the only memory functions of the library.
#pragma once

#include "common/common.h"

namespace tavp6 {

void *alignedAlloc(int32_t size, int32_t alignment);
void *alignedRealloc(void *block, int32_t size, int32_t alignment);
void alignedFree(void *block);
// The allocation the decoder uses: alignment 64, sizes above 0x7FFFFFEF refused.
void *allocateBlock(uint64_t size);

template <typename T> inline void freeBlock(T *&pointer) {
    alignedFree(pointer);
    pointer = nullptr;
}

} // namespace tavp6
