// Sorted records are completed a batch at a time, so that r and s come from
// one track_positions call as in the unsorted run (the same bits). The
// sorter's record pointers live only during emit: a batch keeps copies, its
// z columns in z_bytes.
#include "sorted_jobs.h"

#include <cstring>
#include <type_traits>

#include "short_copy.h"

// A job takes several batches: the pool's hand-over then costs little
// beside the formatting of each.
enum { SORTED_JOB_BATCHES = 8, SORTED_JOB_RECORDS = SORTED_JOB_BATCHES * BATCH_SIZE };

struct sorted_job {
    pool_task task;   // first: the pool hands this back
    const output_plan *plan;
    record_batch batches[SORTED_JOB_BATCHES];                        // the coordinates
    int filled;                                                      // records in the batches, in order
    size_t z_at[SORTED_JOB_RECORDS], z_length[SORTED_JOB_RECORDS];   // in z_bytes
    zem_buffer z_bytes;                                              // 8-byte steps keep z values aligned
    zem_buffer output;
};
static_assert(std::is_standard_layout_v<sorted_job> && offsetof(sorted_job, task) == 0,
              "a pool_task pointer converts back to its sorted_job");

namespace {

void run_sorted_batch(sorted_job &job, record_batch &batch, size_t first) {
    const output_plan &plan = *job.plan;
    size_t n = static_cast<size_t>(batch.count);
    bool tracked = plan.settings->need_rs;
    if (tracked) track_positions(*plan.frame, batch.p, n, batch.r, batch.s);
    for (size_t i = 0; i < n; ++i) {
        projected_point point = batch_point(batch, i, tracked);
        const char *z = job.z_bytes.data + job.z_at[first + i];
        if (plan.settings->ascii_io) {
            point.z_text = z;
            point.z_length = job.z_length[first + i];
        } else {
            point.z_values = reinterpret_cast<const double *>(z);
        }
        complete_tracked_point(plan, point);
        put_point(plan, point, &job.output);
    }
}

void run_sorted_job(pool_task *task) {
    sorted_job &job = *reinterpret_cast<sorted_job *>(task);
    for (int b = 0; b * BATCH_SIZE < job.filled; ++b)
        run_sorted_batch(job, job.batches[b], static_cast<size_t>(b) * BATCH_SIZE);
}

void collect_sorted_job(void *owner, pool_task *task) {
    sorted_output &sorted = *static_cast<sorted_output *>(owner);
    write_stage_take(*sorted.out, reinterpret_cast<sorted_job *>(task)->output);
}

void submit_batch(sorted_output &sorted) {
    sorted.filling = nullptr;
    job_ring_submit(sorted.ring, false);
}

}   // namespace

void sorted_output_setup(sorted_output &sorted, int threads, work_pool &pool, write_stage &out) {
    sorted.out = &out;
    sorted.n_slots = ring_size_for(pool.threads);
    size_t n = static_cast<size_t>(sorted.n_slots);
    sorted.jobs = static_cast<sorted_job *>(zem_memory(nullptr, n, sizeof(sorted_job), zem_program_name));
    sorted.slots = static_cast<pool_task **>(zem_memory(nullptr, n, sizeof sorted.slots[0], zem_program_name));
    for (size_t i = 0; i < n; ++i) sorted.slots[i] = &sorted.jobs[i].task;
    job_ring_setup(sorted.ring, threads, sorted.slots, collect_sorted_job, &sorted, &pool);
}

void sorted_output_release(sorted_output &sorted) {
    for (int i = 0; i < sorted.n_slots; ++i) {
        zem_buffer_free(&sorted.jobs[i].z_bytes);
        zem_buffer_free(&sorted.jobs[i].output);
    }
    zem_free(sorted.jobs);
    zem_free(sorted.slots);
    sorted.jobs = nullptr;
    sorted.slots = nullptr;
}

void sorted_output_emit(void *context, double p, const void *record, size_t length) {
    sorted_output &sorted = *static_cast<sorted_output *>(context);
    if (!sorted.filling) {
        if (write_stage_failed(*sorted.out)) return;   // the output is lost: no more batches
        sorted_job &job = *reinterpret_cast<sorted_job *>(job_ring_next(sorted.ring));
        job.task.run = run_sorted_job;
        job.plan = sorted.plan;
        job.filled = 0;
        job.z_bytes.length = 0;
        job.output.length = 0;
        sorted.filling = &job;
    }
    sorted_job &job = *sorted.filling;
    sort_record kept;
    memcpy(&kept, record, sizeof kept);
    int at = job.filled++;
    record_batch &batch = job.batches[at / BATCH_SIZE];
    int i = at % BATCH_SIZE;
    batch.count = i + 1;
    batch.x[i] = kept.x;
    batch.y[i] = kept.y;
    batch.p[i] = p;
    batch.q[i] = kept.q;
    size_t z_length = length - sizeof kept;
    size_t room = (z_length + 7) & ~size_t(7);
    char *z = zem_buffer_room(&job.z_bytes, room + 1);   // + 1: never a request for nothing
    copy_short(z, static_cast<const char *>(record) + sizeof kept, z_length);
    job.z_at[at] = job.z_bytes.length;
    job.z_length[at] = z_length;
    job.z_bytes.length += room;
    if (job.filled == SORTED_JOB_RECORDS) submit_batch(sorted);
}

void sorted_output_finish(sorted_output &sorted) {
    if (sorted.filling) submit_batch(sorted);
    job_ring_finish(sorted.ring);
}
