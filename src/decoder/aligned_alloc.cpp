// Aligned blocks with a 16-byte header below them:
//   -16 the pointer the platform heap returned
//   -12 bytes requested from the heap (size + 15 + alignment)
//    -8 the size asked for
//    -4 log2 of the alignment
#include <cstring>

#include "decoder/context.h"
#include "decoder/platform_heap.h"

namespace tavp6 {

namespace {


int32_t alignmentLog2(int32_t alignment) {
    if (alignment <= 1) return 0;
    int32_t k = 0;
    while ((1 << k) < alignment && k < 11) ++k;
    return k;
}

// The header occupies the 16 bytes below the block; on 64-bit hosts the heap
// pointer takes 8 of them, so the fields are packed from the block down.
void writeHeader(uint8_t *block, void *heapPointer, int32_t requested, int32_t size, int32_t k) {
    std::memcpy(block - 16, &heapPointer, sizeof(void *));
    if (sizeof(void *) == 4) std::memcpy(block - 12, &requested, 4);
    std::memcpy(block - 8, &size, 4);
    std::memcpy(block - 4, &k, 4);
}

void *heapPointerOf(const uint8_t *block) {
    void *p;
    std::memcpy(&p, block - 16, sizeof(void *));
    return p;
}

int32_t recordedSize(const uint8_t *block) {
    int32_t v;
    std::memcpy(&v, block - 8, 4);
    return v;
}

int32_t recordedAlignmentLog2(const uint8_t *block) {
    int32_t v;
    std::memcpy(&v, block - 4, 4);
    return v;
}

constexpr uint64_t kLargestBlock = 0x7FFFFFEFu;

} // namespace

void *alignedAlloc(int32_t size, int32_t alignment) {
    if (size < 1) return nullptr;
    const int32_t k = alignmentLog2(alignment);
    const uint64_t requested = static_cast<uint64_t>(size) + 15 + (uint64_t{1} << k);
    if (requested > 0xFFFFFFFFu) return nullptr;
    void *heap = platformHeapAllocate(static_cast<size_t>(requested));
    if (!heap) return nullptr;
    const uintptr_t mask = (uintptr_t{1} << k) - 1;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(heap) + 16 + mask) & ~mask;
    uint8_t *block = reinterpret_cast<uint8_t *>(start);
    writeHeader(block, heap, static_cast<int32_t>(requested), size, k);
    return block;
}

void *alignedRealloc(void *block, int32_t size, int32_t alignment) {
    if (!block) return alignedAlloc(size, alignment);
    uint8_t *old = static_cast<uint8_t *>(block);
    const int32_t oldSize = recordedSize(old);
    if (size <= oldSize && alignmentLog2(alignment) <= recordedAlignmentLog2(old)) return block;
    void *fresh = alignedAlloc(size, alignment);
    if (!fresh) return nullptr;
    std::memcpy(fresh, old, static_cast<size_t>(oldSize < size ? oldSize : size));
    alignedFree(block);
    return fresh;
}

void alignedFree(void *block) {
    if (!block) return;
    platformHeapRelease(heapPointerOf(static_cast<uint8_t *>(block)));
}

void alignedFreeAndNull(void **block) {
    alignedFree(*block);
    *block = nullptr;
}

void *allocateBlock(uint64_t size) {
    if (size > kLargestBlock) return nullptr;
    return alignedAlloc(static_cast<int32_t>(size), 64);
}

void *reallocateBlock(void *block, uint64_t size) {
    if (size > kLargestBlock) return nullptr;
    return alignedRealloc(block, static_cast<int32_t>(size), 64);
}

} // namespace tavp6
