// SPDX-License-Identifier: BSD-2-Clause
#include "failing_heap.h"

#include <cstdlib>

#include "common/platform_heap.h"

namespace tavp6::robust {

FailingHeapState &failingHeap() {
    static FailingHeapState state;
    return state;
}

// The count of outstanding blocks is left as it is: blocks handed out before this call may still
// be held, and their release counts down later.
void armFailingHeap(int64_t failAt, bool keepFailing) {
    FailingHeapState &heap = failingHeap();
    heap.calls = 0;
    heap.failAt = failAt;
    heap.keepFailing = keepFailing;
    heap.failures = 0;
}

} // namespace tavp6::robust

namespace tavp6 {

void *platformHeapAllocate(size_t bytes) {
    robust::FailingHeapState &heap = robust::failingHeap();
    ++heap.calls;
    // The request is counted before this check, so the first one is number 1. With failAt 3,
    // request 3 is refused, and with keepFailing 4, 5 and later ones too.
    if (heap.failAt > 0 && (heap.calls == heap.failAt || (heap.keepFailing && heap.calls > heap.failAt))) {
        ++heap.failures;
        return nullptr;
    }
    void *block = std::malloc(bytes);
    if (block != nullptr) ++heap.outstanding;
    return block;
}

void platformHeapRelease(void *pointer) {
    if (pointer != nullptr) --robust::failingHeap().outstanding;
    std::free(pointer);
}

} // namespace tavp6
