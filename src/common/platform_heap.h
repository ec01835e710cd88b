// SPDX-License-Identifier: BSD-2-Clause
// The platform heap behind alignedAlloc; one small file so that a test build
// can put a failing heap in its place.
#pragma once

#include <cstddef>

namespace tavp6 {

void *platformHeapAllocate(size_t bytes);
void platformHeapRelease(void *pointer);

} // namespace tavp6
