// A fixed set of worker threads for independent tasks, and the ordered ring
// of tasks in flight that lets a single thread read input, hand out the work
// and write the results in input order.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "run_failure.h"

struct pool_task {
    void (*run)(pool_task *task);
    bool done;   // guarded by the pool's mutex
};

struct work_pool {
    int threads = 1;                    // 1: every task runs on the calling thread
    std::vector<std::thread> workers;   // started by the first task that can overlap another
    std::mutex mutex;
    std::condition_variable work_ready, work_done;
    std::deque<pool_task *> waiting;
    bool stopping = false;
    int running = 0;   // workers not yet returned, guarded by the mutex
    // A worker out of memory: its message, for the thread that owns the
    // output to hand on (guarded by the mutex; the first is kept).
    bool failed = false, failure_handed_on = false;
    char failure[512] = {};
};

// The most threads a run takes, whatever it is asked for.
enum { WORK_POOL_MAX_THREADS = 1024 };

// ZEM_THREADS, or the hardware's count when it is not set (at most
// WORK_POOL_MAX_THREADS), in *count. A value that is not a whole number from
// 1 to WORK_POOL_MAX_THREADS is refused.
run_failure thread_count_setting(int *count);

// `busy`: tasks already handed out and not yet collected. With nothing
// else in flight (or one thread) the task runs at once on the caller, so a
// small input never starts a thread.
void work_pool_submit(work_pool &pool, pool_task *task, int busy);
// Waits for the task. A worker out of memory gives up its task; its
// message goes to this thread's memory failure handler here (or in
// work_pool_stop), once, on this thread, which owns the output.
void work_pool_wait(work_pool &pool, pool_task *task);
// Whether a task handed out has finished, without waiting for it.
bool work_pool_task_done(work_pool &pool, pool_task *task);
void work_pool_stop(work_pool &pool);

// Tasks in flight in input order: filled one at a time, collected oldest
// first. With one thread each task is collected as soon as it is submitted,
// so output follows input closely.
struct job_ring {
    work_pool pool;
    work_pool *shared = nullptr;   // set: the tasks run on this pool, another ring's, instead
    pool_task **slots = nullptr;   // the caller's tasks, reused round the ring
    int size = 0;
    int oldest = 0, in_flight = 0;
    void (*collect)(void *owner, pool_task *task) = nullptr;
    void *owner = nullptr;
};

// `slots` holds ring_size_for(threads) tasks: three a thread, at most 16.
int ring_size_for(int threads);
// `shared`: a pool already serving another ring, whose workers then take
// this ring's tasks too (its thread count is used).
void job_ring_setup(job_ring &ring, int threads, pool_task **slots, void (*collect)(void *, pool_task *), void *owner,
                    work_pool *shared = nullptr);
// The next task to fill; collects the oldest first when every slot is in flight.
pool_task *job_ring_next(job_ring &ring);
// Hands out the task job_ring_next returned; `done`: the caller has run it.
void job_ring_submit(job_ring &ring, bool done);
// Collects every task in flight.
void job_ring_finish(job_ring &ring);
// For a thread with work of its own between submissions (a decoder making
// the rows the tasks read), which must never wait on the workers:
// hands the task job_ring_next returned to the workers even with nothing
// else in flight; the ring must have more than one thread.
void job_ring_hand_out(job_ring &ring);
// The oldest task in flight if it has finished, else null; no waiting.
pool_task *job_ring_done_oldest(job_ring &ring);
// Collects the oldest task in flight, waiting for it if need be.
void job_ring_collect_oldest(job_ring &ring);
