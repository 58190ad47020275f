// Worker threads: each takes the oldest waiting task, runs it and marks it
// done. Tasks share nothing writable, so the only lock is the queue's.
#include "work_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zem.h"

namespace {

// Tasks in flight: enough to keep the workers busy while one thread reads
// and writes; more would only hold memory, so a machine with many cores
// needs no more than a few.
enum { MAX_THREADS = WORK_POOL_MAX_THREADS, MAX_RING_SIZE = 16 };

// Thrown on a worker out of memory, out of its task: the failure is the
// pool's, for the thread that owns the output.
struct task_out_of_memory : std::bad_alloc {};

[[noreturn]] void worker_out_of_memory(void *context, const char *message) {
    auto *pool = static_cast<work_pool *>(context);
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        if (!pool->failed) snprintf(pool->failure, sizeof pool->failure, "%s", message);
        pool->failed = true;
    }
    throw task_out_of_memory();
}

void worker_loop(work_pool *pool) {
    zem_set_thread_memory_failure_handler({worker_out_of_memory, pool});
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        pool->work_ready.wait(lock, [pool] { return pool->stopping || !pool->waiting.empty(); });
        if (pool->waiting.empty()) {
            --pool->running;
            pool->work_done.notify_all();
            return;
        }
        pool_task *task = pool->waiting.front();
        pool->waiting.pop_front();
        lock.unlock();
        try {
            task->run(task);
        } catch (const task_out_of_memory &) {
            // The task is given up; the owner hands the failure on.
        }
        lock.lock();
        task->done = true;
        pool->work_done.notify_all();
    }
}

// On the thread that owns the output, once: a worker's failure goes to
// this thread's handler, which ends the run (or throws, in the module).
void hand_on_failure(work_pool &pool) {
    char message[sizeof pool.failure];
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.failed || pool.failure_handed_on) return;
        pool.failure_handed_on = true;
        memcpy(message, pool.failure, sizeof message);
    }
    zem_memory_exhausted(message);
}

void start_workers(work_pool &pool) {
    try {
        for (int i = 0; i < pool.threads; ++i) {
            pool.workers.emplace_back(worker_loop, &pool);
            // A worker returns only once stopping is set, on this thread.
            std::lock_guard<std::mutex> lock(pool.mutex);
            ++pool.running;
        }
    } catch (const std::system_error &error) {
        // Fewer threads than asked for still do the work.
        if (pool.workers.empty()) pool.threads = 1;
    }
}

}   // namespace

run_failure thread_count_setting(int *count) {
    const char *text = getenv("ZEM_THREADS");
    if (!text || !*text) {
        unsigned hardware = std::thread::hardware_concurrency();
        *count = hardware == 0 ? 1 : hardware > MAX_THREADS ? MAX_THREADS : static_cast<int>(hardware);
        return {};
    }
    char *end;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*end || errno || value < 1 || value > MAX_THREADS)
        return run_failed("ZEM_THREADS must be a whole number from 1 to %d: %s", MAX_THREADS, text);
    *count = static_cast<int>(value);
    return {};
}

void work_pool_submit(work_pool &pool, pool_task *task, int busy) {
    task->done = false;
    if (pool.threads <= 1 || (busy == 0 && pool.workers.empty())) {
        task->run(task);
        task->done = true;
        return;
    }
    if (pool.workers.empty()) start_workers(pool);
    if (pool.workers.empty()) {
        task->run(task);
        task->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.waiting.push_back(task);
    }
    pool.work_ready.notify_one();
}

void work_pool_wait(work_pool &pool, pool_task *task) {
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        pool.work_done.wait(lock, [task] { return task->done; });
    }
    hand_on_failure(pool);
}

bool work_pool_task_done(work_pool &pool, pool_task *task) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    return task->done;
}

void work_pool_stop(work_pool &pool) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.work_ready.notify_all();
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        pool.work_done.wait(lock, [&pool] { return pool.running == 0; });
    }
    for (std::thread &worker : pool.workers) worker.join();
    pool.workers.clear();
    pool.stopping = false;
    hand_on_failure(pool);
}

int ring_size_for(int threads) { return threads <= 1 ? 1 : std::min(3 * threads, static_cast<int>(MAX_RING_SIZE)); }

void job_ring_setup(job_ring &ring, int threads, pool_task **slots, void (*collect)(void *, pool_task *), void *owner,
                    work_pool *shared) {
    ring.pool.threads = threads;
    ring.shared = shared;
    if (shared) threads = shared->threads;
    ring.slots = slots;
    ring.size = ring_size_for(threads);
    ring.collect = collect;
    ring.owner = owner;
}

static work_pool &pool_of(job_ring &ring) { return ring.shared ? *ring.shared : ring.pool; }

void job_ring_collect_oldest(job_ring &ring) {
    pool_task *task = ring.slots[ring.oldest];
    work_pool_wait(pool_of(ring), task);
    ring.oldest = (ring.oldest + 1) % ring.size;
    --ring.in_flight;
    ring.collect(ring.owner, task);
}

pool_task *job_ring_next(job_ring &ring) {
    if (ring.in_flight == ring.size) job_ring_collect_oldest(ring);
    return ring.slots[(ring.oldest + ring.in_flight) % ring.size];
}

void job_ring_submit(job_ring &ring, bool done) {
    pool_task *task = ring.slots[(ring.oldest + ring.in_flight) % ring.size];
    if (done)
        task->done = true;
    else
        work_pool_submit(pool_of(ring), task, ring.in_flight);
    ++ring.in_flight;
    if (pool_of(ring).threads <= 1) job_ring_collect_oldest(ring);
}

void job_ring_finish(job_ring &ring) {
    while (ring.in_flight > 0) job_ring_collect_oldest(ring);
}

void job_ring_hand_out(job_ring &ring) {
    pool_task *task = ring.slots[(ring.oldest + ring.in_flight) % ring.size];
    // Counted busy, so that the workers start rather than the caller run it.
    work_pool_submit(pool_of(ring), task, ring.in_flight + 1);
    ++ring.in_flight;
}

pool_task *job_ring_done_oldest(job_ring &ring) {
    if (ring.in_flight == 0) return nullptr;
    pool_task *task = ring.slots[ring.oldest];
    return work_pool_task_done(pool_of(ring), task) ? task : nullptr;
}
