// SPDX-License-Identifier: BSD-2-Clause
// A platform heap for the allocation-failure test: counts every block it
// hands out and refuses the N-th request.
#pragma once

#include <cstdint>

namespace tavp6::robust {

struct FailingHeapState {
    int64_t calls = 0;       // requests since the last arm
    int64_t failAt = 0;      // the request that fails (1-based); 0: none
    bool keepFailing = false; // after failAt, refuse every request until disarmed
    int64_t failures = 0;    // requests refused since the last arm
    int64_t outstanding = 0; // blocks handed out and not yet released
};

FailingHeapState &failingHeap();

// Counts from zero again and refuses request `failAt` (0: never).
void armFailingHeap(int64_t failAt, bool keepFailing);

} // namespace tavp6::robust
