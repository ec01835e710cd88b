// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/worker_pool.h"

namespace tavp6enc {

namespace {

// Hands out numbered items of a job to a set of threads, the caller included. The mutex guards the
// job fields, generation, busy and stopping, while nextItem is an atomic counter from which each
// thread draws until it passes items. A run raises generation and wakes the workers, the caller
// draws items too, and then it waits for busy to reach zero. Start must come before run, and stop
// joins the threads before the locks are destroyed.
void WorkerPool_takeItems(WorkerPool &pool, int32_t thread) {
    for (;;) {
        const int32_t item = pool.nextItem.fetch_add(1, std::memory_order_relaxed);
        if (item >= pool.items) return;
        pool.job(pool.argument, item, thread);
    }
}

void *workerMain(void *opaque) {
    const WorkerSlot &slot = *static_cast<const WorkerSlot *>(opaque);
    WorkerPool &pool = *slot.pool;
    // Matches the initial generation, so a thread that first gets the mutex after a run has begun
    // still sees a new job.
    int32_t seen = 0;
    pthread_mutex_lock(&pool.mutex);
    for (;;) {
        while (!pool.stopping && pool.generation == seen) pthread_cond_wait(&pool.wake, &pool.mutex);
        if (pool.stopping) break;
        seen = pool.generation;
        pthread_mutex_unlock(&pool.mutex);
        WorkerPool_takeItems(pool, slot.thread);
        pthread_mutex_lock(&pool.mutex);
        if (--pool.busy == 0) pthread_cond_signal(&pool.finished);
    }
    pthread_mutex_unlock(&pool.mutex);
    return nullptr;
}

} // namespace

bool WorkerPool_start(WorkerPool &pool, int32_t workers) {
    pool.threadCount = 0;
    pool.generation = 0;
    pool.busy = 0;
    pool.stopping = false;
    pool.items = 0;
    pool.nextItem.store(0, std::memory_order_relaxed);
    // No lock is created here; run and stop both test threadCount first and never touch one.
    if (workers <= 0) return true;
    if (pthread_mutex_init(&pool.mutex, nullptr) != 0) return false;
    if (pthread_cond_init(&pool.wake, nullptr) != 0) {
        pthread_mutex_destroy(&pool.mutex);
        return false;
    }
    if (pthread_cond_init(&pool.finished, nullptr) != 0) {
        pthread_cond_destroy(&pool.wake);
        pthread_mutex_destroy(&pool.mutex);
        return false;
    }
    for (int32_t i = 0; i < workers && i < 64; ++i) {
        // The thread keeps a pointer into the pool, so the pool must stay at its address until
        // stop. Numbers begin at 1 because the caller is 0.
        pool.slots[i] = WorkerSlot{&pool, i + 1};
        if (pthread_create(&pool.threads[i], nullptr, workerMain, &pool.slots[i]) != 0) {
            // threadCount > 0 keeps the locks for stop; with none, release them here.
            if (pool.threadCount == 0) {
                pthread_cond_destroy(&pool.finished);
                pthread_cond_destroy(&pool.wake);
                pthread_mutex_destroy(&pool.mutex);
                return false;
            }
            WorkerPool_stop(pool);
            return false;
        }
        ++pool.threadCount;
    }
    return true;
}

void WorkerPool_run(WorkerPool &pool, WorkerPool::Job job, void *argument, int32_t items) {
    if (pool.threadCount == 0) {
        for (int32_t i = 0; i < items; ++i) job(argument, i, 0);
        return;
    }
    pthread_mutex_lock(&pool.mutex);
    pool.job = job;
    pool.argument = argument;
    pool.items = items;
    pool.nextItem.store(0, std::memory_order_relaxed);
    // Every worker must check in, even one that finds no item left, so none can still be reading
    // these fields when the next run rewrites them.
    pool.busy = pool.threadCount;
    ++pool.generation;
    pthread_cond_broadcast(&pool.wake);
    pthread_mutex_unlock(&pool.mutex);
    WorkerPool_takeItems(pool, 0);
    // The counter running out only means that all items were taken; a worker may still be
    // executing its last one.
    pthread_mutex_lock(&pool.mutex);
    while (pool.busy > 0) pthread_cond_wait(&pool.finished, &pool.mutex);
    pthread_mutex_unlock(&pool.mutex);
}

void WorkerPool_stop(WorkerPool &pool) {
    if (pool.threadCount == 0) return;
    pthread_mutex_lock(&pool.mutex);
    pool.stopping = true;
    pthread_cond_broadcast(&pool.wake);
    pthread_mutex_unlock(&pool.mutex);
    for (int32_t i = 0; i < pool.threadCount; ++i) pthread_join(pool.threads[i], nullptr);
    // Makes a second stop return early instead of destroying the locks twice.
    pool.threadCount = 0;
    pthread_cond_destroy(&pool.finished);
    pthread_cond_destroy(&pool.wake);
    pthread_mutex_destroy(&pool.mutex);
}

} // namespace tavp6enc
