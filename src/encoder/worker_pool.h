// SPDX-License-Identifier: BSD-2-Clause
// The worker threads of one encoder: a job over numbered items (macroblock
// rows) is shared between the workers and the calling thread, which returns
// when every item is done. Items are taken in increasing order, each by one
// thread, which passes the job its number (0 the caller, 1 to threadCount
// the workers) so that the job can give each thread its own scratch. Which
// thread takes an item never changes what the job writes for it, so the
// results do not depend on the thread count.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace tavp6enc {

struct WorkerPool;

// What a worker thread starts with: its pool and its number.
struct WorkerSlot {
    WorkerPool *pool;
    int32_t thread;
};

struct WorkerPool {
    using Job = void (*)(void *argument, int32_t item, int32_t thread);
    pthread_mutex_t mutex;
    pthread_cond_t wake;      // a new job, or the end
    pthread_cond_t finished;  // a worker left the current job
    Job job;
    void *argument;
    int32_t items;
    std::atomic<int32_t> nextItem;
    int32_t generation;       // counts jobs, so that a worker takes each once
    int32_t busy;             // workers still in the current job
    bool stopping;
    int32_t threadCount;      // worker threads started, besides the caller
    pthread_t threads[64];
    WorkerSlot slots[64];
};

// Starts `workers` threads (0: the caller does all). False, with nothing
// left running, when the system refuses a thread or a lock.
bool WorkerPool_start(WorkerPool &pool, int32_t workers);
// Runs job(argument, i, thread) for every i in [0, items) and returns when all are done.
void WorkerPool_run(WorkerPool &pool, WorkerPool::Job job, void *argument, int32_t items);
// Ends and joins the threads; safe on a pool that never started.
void WorkerPool_stop(WorkerPool &pool);

} // namespace tavp6enc
