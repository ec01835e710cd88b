// SPDX-License-Identifier: BSD-2-Clause
// Aligned blocks with a 16-byte header below them:
//   -16 the pointer the platform heap returned
//   -12 bytes requested from the heap (size + 15 + alignment), 32-bit hosts only
//    -8 the size asked for
//    -4 log2 of the alignment
#include <cstring>

#include "common/aligned_alloc.h"
#include "common/platform_heap.h"

namespace tavp6 {

namespace {

// The header as one record: on 64-bit hosts the heap pointer takes the
// place of the request size.
struct BlockHeader {
    void *heapPointer;
#if UINTPTR_MAX == 0xFFFFFFFFu
    int32_t requested;
#endif
    int32_t size;
    int32_t alignmentLog2;
};
static_assert(sizeof(BlockHeader) == 16, "the header takes the 16 bytes below a block");

int32_t alignmentLog2(int32_t alignment) {
    if (alignment <= 1) return 0;
    int32_t k = 0;
    while ((1 << k) < alignment && k < 11) ++k;
    return k;
}

BlockHeader headerOf(const void *block) {
    BlockHeader header;
    std::memcpy(&header, static_cast<const uint8_t *>(block) - sizeof(BlockHeader), sizeof header);
    return header;
}

constexpr uint64_t kLargestBlock = 0x7FFFFFEFu;

} // namespace

void *alignedAlloc(int32_t size, int32_t alignment) {
    if (size < 1) return nullptr;
    const int32_t k = alignmentLog2(alignment);
    const uint64_t requested = static_cast<uint64_t>(size) + 15 + (uint64_t{1} << k);
    if (requested > 0xFFFFFFFFu) return nullptr;
    uint8_t *heap = static_cast<uint8_t *>(platformHeapAllocate(static_cast<size_t>(requested)));
    if (!heap) return nullptr;
    // The block starts at the first aligned address at least 16 bytes in; it
    // is reached from the heap pointer so the header store stays visibly
    // inside the heap block.
    const uintptr_t mask = (uintptr_t{1} << k) - 1;
    const uintptr_t address = reinterpret_cast<uintptr_t>(heap);
    const size_t headerRoom = ((address + 16 + mask) & ~mask) - address;
    BlockHeader header;
    header.heapPointer = heap;
#if UINTPTR_MAX == 0xFFFFFFFFu
    header.requested = static_cast<int32_t>(requested);
#endif
    header.size = size;
    header.alignmentLog2 = k;
    std::memcpy(heap + headerRoom - sizeof header, &header, sizeof header);
    return heap + headerRoom;
}

void *alignedRealloc(void *block, int32_t size, int32_t alignment) {
    if (!block) return alignedAlloc(size, alignment);
    const BlockHeader old = headerOf(block);
    if (size <= old.size && alignmentLog2(alignment) <= old.alignmentLog2) return block;
    void *fresh = alignedAlloc(size, alignment);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, static_cast<size_t>(old.size < size ? old.size : size));
    alignedFree(block);
    return fresh;
}

void alignedFree(void *block) {
    if (!block) return;
    platformHeapRelease(headerOf(block).heapPointer);
}

void *allocateBlock(uint64_t size) {
    if (size > kLargestBlock) return nullptr;
    return alignedAlloc(static_cast<int32_t>(size), 64);
}

} // namespace tavp6
