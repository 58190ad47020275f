// Record input and selection: walks the sources; reads the start of each
// record by record, then the rest in blocks that worker threads project,
// select and format while this thread reads the next block and writes the
// finished ones in input order.
#include "input.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "external_sort.h"
#include "record_jobs.h"
#include "segment_reader.h"
#include "sorted_jobs.h"

namespace {

// Input per job: large enough that handing it over costs nothing.
enum { JOB_BYTES = 256 << 10 };
// A pause in the input this long makes what was read so far go out.
enum { PAUSE_MS = 10 };
// The input and output of the jobs in flight, whatever the thread count, so
// that memory does not grow with the machine; under -S a quarter of the sort
// budget, taken from it.
constexpr size_t in_flight_bytes = size_t(64) << 20;
constexpr size_t smallest_job = 512;

// What one job may hold: its input block, and its output (whose buffer may
// be up to twice what it holds, as buffers grow by doubling).
struct job_sizes {
    size_t input, output_limit, slot_bytes;
};

job_sizes job_sizes_for(size_t budget, int slots) {
    job_sizes sizes;
    sizes.slot_bytes = budget / static_cast<size_t>(slots);
    sizes.input = std::clamp(sizes.slot_bytes / 10, smallest_job, size_t(JOB_BYTES));
    sizes.output_limit = std::max((sizes.slot_bytes - std::min(sizes.input, sizes.slot_bytes)) / 2, smallest_job);
    return sizes;
}

struct reader_run {
    const project_settings &settings;
    const projection_frame &frame;
    project_state &state;
    segment_reader segments;
    record_context context;
    job_ring ring;
    record_job *jobs = nullptr;   // the ring's tasks
    pool_task **slots = nullptr;
    job_sizes sizes{};
    long line_base = 0;                // lines (records) of the source before the oldest job in flight
    external_sort *sorter = nullptr;   // -S
    sorted_output sorted;              // -S: the sorted records, formatted on the pool
    write_stage &out;
    zem_buffer header = {nullptr, 0, 0};   // -S: a segment header between sorted segments
    run_failure failure;                   // what ended the run early: nothing is written after it

    reader_run(const project_settings &run_settings, const projection_frame &run_frame, project_state &run_state,
               write_stage &run_out)
        : settings(run_settings), frame(run_frame), state(run_state), out(run_out) {}
};

// What came before the bad record stays written (main flushes it first).
void fail_on_record(reader_run &run, const zem_record &fault) {
    if (fault.fault != ZEM_FAULT_NONE) {
        char message[ZEM_MESSAGE_SIZE];
        zem_record_fault_message(fault, run.settings.common.io.binary_in != 0, message, sizeof message);
        run.failure = {true, message};
    } else {
        run.failure = run_failed("Mismatch between actual (%d) and expected (%d) fields near line %" PRId64,
                                 fault.count, run.context.shape.columns, run.state.records_read);
    }
}

// Lost output ends the run before anything else is looked at.
bool output_lost(reader_run &run) {
    if (!write_stage_failed(run.out)) return false;
    run.failure = write_stage_failure(run.out);
    return true;
}

// The end of a segment under -S: its records in the order of p. A failure
// of the sorter leaves the batches still in flight unwritten.
void flush_sorted_segment(reader_run &run) {
    run.sorted.plan = &run.context.plan;
    if (run_failure failure = external_sort_finish(run.sorter, sorted_output_emit, &run.sorted); failure.failed) {
        if (!output_lost(run)) run.failure = failure;
        return;
    }
    sorted_output_finish(run.sorted);
    output_lost(run);
}

// --------------------------------------------------------------- the ring

// What a job made: its output, its counts, its fault.
void deliver(reader_run &run, record_job &job) {
    if (run.failure.failed) return;
    run.state.records_read += job.records_read;
    run.state.records_used += job.records_used;
    if (run.context.sorting) {
        const char *at = job.items.data, *end = at + job.items.length;
        while (at < end) {
            sort_item_head head;
            memcpy(&head, at, sizeof head);
            at += sizeof head;
            if (head.kind == ITEM_RECORD) {
                double p;
                memcpy(&p, at, sizeof p);
                if (!external_sort_add(run.sorter, p, at + sizeof p, head.length - sizeof p)) {
                    run.failure = external_sort_failure(run.sorter);
                    return;
                }
            } else {
                flush_sorted_segment(run);
                if (run.failure.failed) return;
                zem_put_segment_header(&run.header, run.context.plan.io, segment_header_width(run.context.plan), at,
                                       head.length);
                write_stage_take(run.out, run.header);
                if (output_lost(run)) return;
            }
            at += head.length;
        }
    } else {
        write_stage_put(run.out, job.output.data, job.output.length);
        if (output_lost(run)) return;
    }
    if (job.failed) {
        zem_record fault = job.fault;
        fault.line += run.line_base;
        fail_on_record(run, fault);
    }
}

// A finished job, in input order. One stopped at its output limit takes the
// rest of its input here, before any later job is collected.
void collect(void *owner, pool_task *task) {
    reader_run &run = *static_cast<reader_run *>(owner);
    record_job &job = *reinterpret_cast<record_job *>(task);
    deliver(run, job);
    while (job.stopped && !run.failure.failed) {
        record_job_resume(job);
        deliver(run, job);
    }
    run.line_base += job.lines;
    // A record far larger than a job leaves no buffer that size behind.
    if (job.input.capacity + job.output.capacity + job.items.capacity > run.sizes.slot_bytes) {
        zem_buffer_free(&job.input);
        zem_buffer_free(&job.output);
        zem_buffer_free(&job.items);
    }
}

record_job &next_job(reader_run &run, bool binary) {
    auto &job = *reinterpret_cast<record_job *>(job_ring_next(run.ring));
    record_job_reset(job, &run.context, binary, run.sizes.output_limit);
    return job;
}

// ------------------------------------------------------------- one source

void set_up_context(reader_run &run) {
    record_context &context = run.context;
    context.settings = &run.settings;
    output_plan_setup(context.plan, run.settings, run.frame, run.segments.z_count);
    context.shape = run.segments.shape;
    context.sorting = run.settings.sort_output;
    context.swap_xy = run.settings.common.defaults.xy_toggle != 0;
    context.geographic = context.plan.frame->surface->geographic;
}

// The rest of a source after its first data record, block by block. Input
// that comes slowly (`tail -f`, a terminal) is taken as it comes: after a
// pause in it, everything read so far is written and flushed before the
// wait for more, as a filter does.
// Stops at a failure, with the jobs still in flight uncollected.
void read_blocks(reader_run &run, zem_file *stream) {
    bool binary = run.context.plan.io.binary_in;
    size_t width = zem_binary_record_size(run.context.shape.columns, run.context.plan.io);
    for (;;) {
        record_job &job = next_job(run, binary);
        if (run.failure.failed) return;
        size_t length;
        const char *block = binary ? zem_read_units_as_ready(stream, width, run.sizes.input, &length)
                                   : zem_read_lines_as_ready(stream, run.sizes.input, &length);
        // What a failed read left (a partial block) is not used.
        if (int error = zem_read_error(stream)) {
            run.failure = run_failed("Cannot read input: %s", strerror(error));
            return;
        }
        if (!block) return;
        if (length == 0) {   // no whole line or record is there yet
            if (!zem_wait_for_input(stream, PAUSE_MS)) {
                job_ring_finish(run.ring);
                if (run.failure.failed) return;
                write_stage_flush(run.out);
                if (output_lost(run)) return;
                zem_wait_for_input(stream, -1);
            }
            continue;
        }
        char *copy = zem_buffer_room(&job.input, length + 1);
        memcpy(copy, block, length);
        copy[length] = '\0';   // the byte after the last field is no digit
        job.input.length = length;
        job_ring_submit(run.ring, false);
    }
}

// False when the source ended the run: run.segments.failure says why.
bool read_source(reader_run &run, zem_file *stream) {
    zem_record first;
    source_start start = read_source_start(run.segments, stream, run.state, &first);
    if (start == SOURCE_FAILED) {
        run.failure = run.segments.failure;
        return false;
    }
    if (output_lost(run)) return false;
    if (start == SOURCE_EMPTY) return true;
    put_label_line(run.settings, run.state, &run.header);
    write_stage_take(run.out, run.header);
    if (output_lost(run)) return false;
    if (start == SOURCE_HEADERS_ONLY) return true;

    set_up_context(run);
    // The first data record is the last line (binary: record) read so far.
    run.line_base = first.line;
    record_job &job = next_job(run, run.context.plan.io.binary_in);
    if (!take_record(job, first)) job.fault.line = first.line - run.line_base;
    job_ring_submit(run.ring, true);
    read_blocks(run, stream);
    if (run.failure.failed) return false;
    job_ring_finish(run.ring);
    if (run.context.sorting && !run.failure.failed) flush_sorted_segment(run);
    return !run.failure.failed;
}

}   // namespace

run_failure read_sources(int argc, char **argv, const project_settings &settings, const projection_frame &frame,
                         project_state &state, write_stage &out) {
    reader_run run(settings, frame, state, out);
    segment_reader_setup(run.segments, settings, out);
    int threads;
    if (run_failure failure = thread_count_setting(&threads); failure.failed) return failure;
    size_t sort_budget = 0;
    if (settings.sort_output) {
        if (run_failure failure = external_sort_budget(&sort_budget); failure.failed) return failure;
    }
    int slots = ring_size_for(threads);
    run.jobs = static_cast<record_job *>(
        zem_memory(nullptr, static_cast<size_t>(slots), sizeof(record_job), zem_program_name));
    run.slots = static_cast<pool_task **>(
        zem_memory(nullptr, static_cast<size_t>(slots), sizeof run.slots[0], zem_program_name));
    for (int i = 0; i < slots; ++i) run.slots[i] = &run.jobs[i].task;
    job_ring_setup(run.ring, threads, run.slots, collect, &run);
    size_t budget = in_flight_bytes;
    if (settings.sort_output) {
        budget = std::min(budget, sort_budget / 4);
        run.sorter = external_sort_open(sort_budget - budget);
        external_sort_share_pool(run.sorter, &run.ring.pool);
        sorted_output_setup(run.sorted, threads, run.ring.pool, out);
    }
    run.sizes = job_sizes_for(budget, slots);

    bool read = true;
    if (settings.n_files == 0) {
        zem_set_stdio_mode(0);
        read = read_source(run, zem_stdin);
    } else {
        for (int i = 1; read && i < argc; ++i) {
            if (argv[i][0] == '-') continue;
            zem_file *stream = zem_open(argv[i], settings.common.io.open_mode);
            if (!stream) {
                fprintf(stderr, "%s: Cannot open file %s\n", zem_program_name, argv[i]);
                state.open_failed = true;
                continue;
            }
            if (settings.common.defaults.verbose)
                fprintf(stderr, "%s: Working on file %s\n", zem_program_name, argv[i]);
            read = read_source(run, stream);
            zem_close(stream);
        }
    }

    if (read) {
        segment_reader_finish(run.segments);
        output_lost(run);
    }
    if (run.sorter) external_sort_share_pool(run.sorter, nullptr);   // before the pool goes
    work_pool_stop(run.ring.pool);
    for (int i = 0; i < slots; ++i) record_job_release(run.jobs[i]);
    zem_free(run.jobs);
    zem_free(run.slots);
    if (run.sorter) sorted_output_release(run.sorted);
    zem_buffer_free(&run.header);
    segment_reader_release(run.segments);
    external_sort_close(run.sorter);
    return run.failure;
}
