// SPDX-License-Identifier: BSD-2-Clause
// How far each macroblock row of a frame's analysis has come. The decisions
// of a macroblock read the rows above it near its column, so the rows run
// side by side on several threads, each a few macroblocks behind the one
// above: a row waits until the row above has finished the columns it reads.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace tavp6enc {

struct RowProgress {
    pthread_mutex_t mutex;
    pthread_cond_t advanced;  // a row finished a macroblock while a thread slept
    int32_t *columns;         // per row: its macroblocks finished (atomic access only)
    int32_t rows;
    int32_t sleepers;         // threads waiting on `advanced` (atomic access only)
    bool started;
};

// False, with nothing held, when the system refuses the lock or the memory.
bool RowProgress_start(RowProgress &progress, int32_t rows);
// Safe on one that never started.
void RowProgress_stop(RowProgress &progress);
// Before a frame: no row has begun.
void RowProgress_clear(RowProgress &progress);
// Row `row` has finished its first `columns` macroblocks (and all it wrote for them).
void RowProgress_advance(RowProgress &progress, int32_t row, int32_t columns);
// Returns once row `row` has finished its first `columns` macroblocks.
void RowProgress_await(RowProgress &progress, int32_t row, int32_t columns);

} // namespace tavp6enc
