// SPDX-License-Identifier: BSD-2-Clause
#include "common/platform_heap.h"

#include <cstdlib>

namespace tavp6 {

// Returns null on failure, which alignedAlloc passes on.
void *platformHeapAllocate(size_t bytes) { return std::malloc(bytes); }

// Takes the header's heapPointer, not the aligned block's address.
void platformHeapRelease(void *pointer) { std::free(pointer); }

} // namespace tavp6
