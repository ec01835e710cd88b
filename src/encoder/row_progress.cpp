// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/row_progress.h"

#include <atomic>

#include "common/aligned_alloc.h"

namespace tavp6enc {

namespace {

// A row waits about a macroblock's time for the one above by looking again
// and again; longer, it sleeps until a row advances.
constexpr int32_t kSpins = 4000;

// On other processors than x86 this is empty, so the spins of await pass without a pause between
// the loads.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

bool RowProgress_start(RowProgress &progress, int32_t rows) {
    // Cleared before anything can fail, so that RowProgress_stop after a failed start returns
    // without touching the mutex or the condition.
    progress.started = false;
    progress.rows = rows;
    progress.sleepers = 0;
    progress.columns = static_cast<int32_t *>(tavp6::allocateBlock(sizeof(int32_t) * static_cast<uint64_t>(rows)));
    if (!progress.columns) return false;
    if (pthread_mutex_init(&progress.mutex, nullptr) != 0) {
        tavp6::alignedFree(progress.columns);
        progress.columns = nullptr;
        return false;
    }
    if (pthread_cond_init(&progress.advanced, nullptr) != 0) {
        pthread_mutex_destroy(&progress.mutex);
        tavp6::alignedFree(progress.columns);
        progress.columns = nullptr;
        return false;
    }
    progress.started = true;
    RowProgress_clear(progress);
    return true;
}

// No thread may still be inside await or advance here; a second call does nothing.
void RowProgress_stop(RowProgress &progress) {
    if (!progress.started) return;
    pthread_cond_destroy(&progress.advanced);
    pthread_mutex_destroy(&progress.mutex);
    tavp6::alignedFree(progress.columns);
    progress.columns = nullptr;
    progress.started = false;
}

// Relaxed stores order nothing for other threads: call it while no row runs, and start the rows
// through something that synchronises.
void RowProgress_clear(RowProgress &progress) {
    for (int32_t row = 0; row < progress.rows; ++row)
        std::atomic_ref<int32_t>(progress.columns[row]).store(0, std::memory_order_relaxed);
}

void RowProgress_advance(RowProgress &progress, int32_t row, int32_t columns) {
    // Sequentially consistent with the sleeper count of await: either this
    // sees the sleeper, or the sleeper sees these columns.
    std::atomic_ref<int32_t>(progress.columns[row]).store(columns, std::memory_order_seq_cst);
    if (std::atomic_ref<int32_t>(progress.sleepers).load(std::memory_order_seq_cst) == 0) return;
    // A sleeper holds the mutex from its count to its wait, so taking it here keeps the broadcast
    // from falling between its last check and its sleep.
    pthread_mutex_lock(&progress.mutex);
    // One condition serves all rows, so every sleeper wakes and checks its own row again.
    pthread_cond_broadcast(&progress.advanced);
    pthread_mutex_unlock(&progress.mutex);
}

void RowProgress_await(RowProgress &progress, int32_t row, int32_t columns) {
    const std::atomic_ref<int32_t> done(progress.columns[row]);
    for (int32_t spin = 0; spin < kSpins; ++spin) {
        // Acquire pairs with the store in advance: what the row wrote before it is visible on
        // return. With 7 columns finished, a wait for 5 returns at once.
        if (done.load(std::memory_order_acquire) >= columns) return;
        pause();
    }
    const std::atomic_ref<int32_t> sleepers(progress.sleepers);
    pthread_mutex_lock(&progress.mutex);
    // Counted before the columns are read again; the other way round, advance could see no sleeper
    // and skip the wake-up.
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (done.load(std::memory_order_seq_cst) < columns) pthread_cond_wait(&progress.advanced, &progress.mutex);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
    pthread_mutex_unlock(&progress.mutex);
}

} // namespace tavp6enc
