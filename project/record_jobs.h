// The work of reading: a block of input (whole ASCII lines or whole binary
// records) turned into output, or into sort items under -S. A job depends
// only on its own input and on a read-only context, so jobs run on any
// thread; the reader collects them in input order. Within a job, records go
// a batch at a time: parsed into arrays, projected by one project_points
// call, then selected and written in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "output.h"
#include "work_pool.h"

// Shared by every job of a source; not changed while jobs run. Workers read
// the settings and modes from here, never from zem's globals.
struct record_context {
    const project_settings *settings;
    output_plan plan;         // plan.io: how records are read and written
    zem_record_shape shape;   // known
    bool sorting;             // -S: retained records become sort items
    bool swap_xy;             // -: the input is y x
    bool geographic;          // not -N: y is a latitude, which must lie within -90..90
};

// Records parsed and not yet projected: at most BATCH_SIZE, all data
// records (a segment header or a fault ends a batch early).
enum { BATCH_SIZE = 256 };
struct record_batch {
    int count;
    double x[BATCH_SIZE], y[BATCH_SIZE], p[BATCH_SIZE], q[BATCH_SIZE];
    double r[BATCH_SIZE], s[BATCH_SIZE];   // the track points, made for the whole batch
    const char *z_text[BATCH_SIZE];        // ASCII: the text after x and y, in the line
    size_t z_length[BATCH_SIZE];
    double *z_values;    // binary input or output: z_count values a record
    size_t z_capacity;   // values z_values has room for
};

// Point i of a batch: x, y, p, q, and r, s when `tracked` (made already).
inline projected_point batch_point(const record_batch &batch, size_t i, bool tracked) {
    projected_point point{};
    point.x = batch.x[i];
    point.y = batch.y[i];
    point.p = batch.p[i];
    point.q = batch.q[i];
    if (tracked) {
        point.r = batch.r[i];
        point.s = batch.s[i];
    }
    return point;
}

// A sort item: this head, then `length` bytes. A record's bytes are its p,
// the sort key, then what is sorted with it: a sort_record and its z copy;
// a segment header's are its text.
enum { ITEM_RECORD = 0, ITEM_SEGMENT_HEADER = 1 };
struct sort_item_head {
    uint32_t kind;
    uint32_t length;
};
struct sort_record {
    double x, y, q;
};
struct keyed_record {
    double p;
    sort_record record;
};
// The sorter hands records back aligned for doubles; the z values that
// follow a sort_record must stay so.
static_assert(sizeof(sort_record) % alignof(double) == 0);

struct record_job {
    pool_task task;   // first: the pool hands this back
    const record_context *context;
    bool binary;
    zem_buffer input;    // whole lines or records, then a NUL
    zem_buffer output;   // formatted records and segment headers
    zem_buffer items;    // under -S: records and segment headers
    zem_field_buffer fields;
    record_batch batch;
    int64_t records_read;   // data records met, rejected ones included
    int64_t records_used;   // of them retained
    long lines;             // lines (ASCII) or records (binary) taken
    bool failed;            // `fault` ended the job: nothing after it was taken
    zem_record fault;       // its line is the line's index in the job
    // Output and items stop growing near this many bytes: the job then stops
    // after a whole record, and the rest of its input, from `resume_at`, is
    // taken by record_job_resume once what it made has been written.
    size_t output_limit;
    size_t resume_at;   // offset in input of the first record not taken
    bool stopped;       // at output_limit, with input left
};
static_assert(std::is_standard_layout_v<record_job> && offsetof(record_job, task) == 0,
              "a pool_task pointer converts back to its record_job");

void record_job_reset(record_job &job, const record_context *context, bool binary, size_t output_limit);
void record_job_release(record_job &job);
// Takes the lines or records of job.input, up to the output limit.
void record_job_run(pool_task *task);
// After a stop at the output limit: empties output, items and counts (the
// lines taken stay counted) and takes the input from where the job stopped.
void record_job_resume(record_job &job);
// One record already read (the first of a source), taken as a batch of its
// own, as the blocks take theirs: false when it ends the run (a fault or a
// field-count mismatch), kept in job.fault.
bool take_record(record_job &job, const zem_record &record);
// A segment header met in the input.
void take_segment_header(record_job &job, const char *text, size_t length);
