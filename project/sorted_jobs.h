// The records of a segment under -S, as the sorter hands them back in the
// order of p: gathered into batches on the reading thread and completed and
// formatted by jobs on the worker pool, whose output goes to the write
// stage in that order.
#pragma once

#include "record_jobs.h"
#include "write_stage.h"

struct sorted_job;

struct sorted_output {
    const output_plan *plan = nullptr;
    write_stage *out = nullptr;
    job_ring ring;   // runs on the pool of the record jobs
    sorted_job *jobs = nullptr;
    pool_task **slots = nullptr;
    int n_slots = 0;
    sorted_job *filling = nullptr;   // the batch being gathered, a slot of the ring
};

// `pool`: the record jobs' pool, whose threads this shares.
void sorted_output_setup(sorted_output &sorted, int threads, work_pool &pool, write_stage &out);
void sorted_output_release(sorted_output &sorted);
// An external_sort_emit: `context` is the sorted_output, whose plan is set.
void sorted_output_emit(void *context, double p, const void *record, size_t length);
// After the sorter's last record: the last batch, and every job collected.
void sorted_output_finish(sorted_output &sorted);
