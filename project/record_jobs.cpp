// Records of one block, a batch at a time: parse into arrays, project the
// batch, then select and write (or keep for the sort) in input order.
#include "record_jobs.h"

#include <cmath>
#include <cstring>

#include "record_text.h"
#include "short_copy.h"

namespace {

// A p or q that is NaN (a point without a position) lies in no window.
bool selected(const project_settings &settings, const frame_limits &limits, double p, double q) {
    if (settings.check_length && !(p >= limits.l_min && p <= limits.l_max)) return false;
    if (settings.check_width && !(q >= limits.w_min && q <= limits.w_max)) return false;
    return true;
}

void append_item(zem_buffer *items, uint32_t kind, const void *first, size_t first_length, const void *second,
                 size_t second_length) {
    sort_item_head head = {kind, static_cast<uint32_t>(first_length + second_length)};
    char *at = zem_buffer_room(items, sizeof head + first_length + second_length);
    memcpy(at, &head, sizeof head);
    copy_short(at + sizeof head, first, first_length);
    copy_short(at + sizeof head + first_length, second, second_length);
    items->length += sizeof head + first_length + second_length;
}

// A projected point from here on: the windows, its z columns (the text
// after x and y of its line, or its z values), then its output or sort item.
// `tracked`: r and s are made already.
void take_projected_point(record_job &job, projected_point &point, const char *z_text, size_t z_length,
                          const double *z_values, bool tracked = false) {
    const record_context &context = *job.context;
    const project_settings &settings = *context.settings;
    ++job.records_read;
    if (!selected(settings, context.plan.frame->limits, point.p, point.q)) return;
    ++job.records_used;

    int z_count = context.plan.z_count;
    if (z_count > 0) {
        if (settings.ascii_io) {
            point.z_text = z_text;
            point.z_length = z_length;
        } else
            point.z_values = z_values;
    }
    if (context.sorting) {
        keyed_record kept = {point.p, {point.x, point.y, point.q}};
        const void *z = point.z_text ? static_cast<const void *>(point.z_text) : point.z_values;
        size_t z_bytes = point.z_text     ? point.z_length
                         : point.z_values ? static_cast<size_t>(z_count) * sizeof(double)
                                          : 0;
        append_item(&job.items, ITEM_RECORD, &kept, sizeof kept, z, z_bytes);
        return;
    }
    if (tracked)
        complete_tracked_point(context.plan, point);
    else
        complete_point(context.plan, point);
    put_point(context.plan, point, &job.output);
}

// A latitude beyond the poles is no place: most often longitude and
// latitude swapped, or decimal commas read as field separators. Such a
// record ends the run, as an x or y that is not a number does. NaN and the
// infinities are a point without a position, as in x, and pass.
bool latitude_out_of_range(const record_context &context, const zem_record &record) {
    double latitude = record.fields[context.swap_xy ? 0 : 1];
    return context.geographic && std::fabs(latitude) > 90 && std::isfinite(latitude);
}

// ---------------------------------------------------------------- batches

// The z values of a record must outlive the field buffer, which the next
// record reuses: they are copied when they will be written as values.
bool keeps_z_values(const record_context &context) { return context.plan.z_count > 0 && !context.settings->ascii_io; }

void add_to_batch(record_job &job, const zem_record &record) {
    const record_context &context = *job.context;
    record_batch &batch = job.batch;
    int i = batch.count++;
    batch.x[i] = record.fields[context.swap_xy ? 1 : 0];
    batch.y[i] = record.fields[context.swap_xy ? 0 : 1];
    batch.z_text[i] = record.text + record.rest_at;
    batch.z_length[i] = record.length - record.rest_at;
    if (keeps_z_values(context)) {
        size_t z_count = static_cast<size_t>(context.plan.z_count);
        if (batch.z_capacity < BATCH_SIZE * z_count) {
            batch.z_values = static_cast<double *>(
                zem_memory(batch.z_values, BATCH_SIZE * z_count, sizeof(double), zem_program_name));
            batch.z_capacity = BATCH_SIZE * z_count;
        }
        memcpy(batch.z_values + static_cast<size_t>(i) * z_count, record.fields + 2, z_count * sizeof(double));
    }
}

void take_batch(record_job &job) {
    const record_context &context = *job.context;
    record_batch &batch = job.batch;
    size_t n = static_cast<size_t>(batch.count);
    project_points(*context.plan.frame, batch.x, batch.y, n, batch.p, batch.q);
    // The track points of the whole batch at once, rejected points too:
    // on the vector path that costs less than picking the others out.
    bool tracked = context.settings->need_rs && !context.sorting;
    if (tracked) track_positions(*context.plan.frame, batch.p, n, batch.r, batch.s);
    size_t z_count = keeps_z_values(context) ? static_cast<size_t>(context.plan.z_count) : 0;
    for (size_t i = 0; i < n; ++i) {
        projected_point point = batch_point(batch, i, tracked);
        take_projected_point(job, point, batch.z_text[i], batch.z_length[i],
                             z_count ? batch.z_values + i * z_count : nullptr, tracked);
    }
    batch.count = 0;
}

void fail(record_job &job, const zem_record &record) {
    job.failed = true;
    job.fault = record;
}

bool is_fault(const zem_record &record) { return record.fault != ZEM_FAULT_NONE || (record.status & ZEM_IO_MISMATCH); }

// Made enough output for now: the rest waits for record_job_resume.
bool at_output_limit(record_job &job, size_t next, size_t input_length) {
    if (next >= input_length || job.output.length + job.items.length < job.output_limit) return false;
    job.stopped = true;
    job.resume_at = next;
    return true;
}

void run_lines(record_job &job) {
    const zem_io_mode &io = job.context->plan.io;
    zem_record_shape shape = job.context->shape;
    const char *start = job.input.data, *line = start + job.resume_at, *end = start + job.input.length;
    job.batch.count = 0;
    while (line < end) {
        // Whole lines up to a full batch, a segment header or a fault.
        zem_record stop{};
        bool stopped = false;
        while (line < end && job.batch.count < BATCH_SIZE) {
            const char *newline = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
            const char *line_end = newline ? newline : end;
            size_t length = static_cast<size_t>(line_end - line);
            if (length > 0 && line[length - 1] == '\r') --length;
            ++job.lines;
            zem_record record = zem_parse_line(line, length, &shape, &job.fields, io);
            line = newline ? newline + 1 : end;
            if (record.status == ZEM_IO_NOTHING) continue;
            if (record.status == 0 && record.fault == ZEM_FAULT_NONE && latitude_out_of_range(*job.context, record))
                record.fault = ZEM_FAULT_LATITUDE;
            if (is_fault(record) || (record.status & ZEM_IO_SEGMENT_HEADER)) {
                stop = record;
                stopped = true;
                break;
            }
            add_to_batch(job, record);
        }
        take_batch(job);
        if (stopped) {
            if (is_fault(stop)) {
                fail(job, stop);
                job.fault.line = job.lines;
                return;
            }
            take_segment_header(job, stop.text, stop.length);
        }
        if (at_output_limit(job, static_cast<size_t>(line - start), job.input.length)) return;
    }
}

void run_binary(record_job &job) {
    const zem_io_mode &io = job.context->plan.io;
    int columns = job.context->shape.columns;
    size_t width = zem_binary_record_size(columns, io);
    const char *at = job.input.data + job.resume_at;
    size_t left = job.input.length - job.resume_at;
    job.batch.count = 0;
    while (left >= width) {
        bool header = false, out_of_range = false;
        zem_record record{};
        while (left >= width && job.batch.count < BATCH_SIZE) {
            record = zem_decode_binary(at, columns, &job.fields, io);
            at += width, left -= width;
            ++job.lines;
            if (record.status & ZEM_IO_SEGMENT_HEADER) {
                header = true;
                break;
            }
            if (latitude_out_of_range(*job.context, record)) {
                out_of_range = true;
                break;
            }
            add_to_batch(job, record);
        }
        take_batch(job);
        if (out_of_range) {
            record.fault = ZEM_FAULT_LATITUDE;
            fail(job, record);
            job.fault.line = job.lines;
            return;
        }
        if (header) take_segment_header(job, "", 0);
        if (at_output_limit(job, job.input.length - left, job.input.length)) return;
    }
    if (left > 0) {
        zem_record partial{};
        partial.status = ZEM_IO_EOF;
        partial.fault = ZEM_FAULT_PARTIAL_BINARY;
        partial.text = "";
        partial.bytes_left = left;
        fail(job, partial);
    }
}

}   // namespace

void record_job_reset(record_job &job, const record_context *context, bool binary, size_t output_limit) {
    job.task.run = record_job_run;
    job.context = context;
    job.binary = binary;
    job.input.length = job.output.length = job.items.length = 0;
    job.records_read = job.records_used = 0;
    job.lines = 0;
    job.failed = false;
    job.fault = {};
    job.output_limit = output_limit;
    job.resume_at = 0;
    job.stopped = false;
}

void record_job_release(record_job &job) {
    zem_buffer_free(&job.input);
    zem_buffer_free(&job.output);
    zem_buffer_free(&job.items);
    zem_free(job.fields.values);
    job.fields = {nullptr, 0};
    zem_free(job.batch.z_values);
    job.batch.z_values = nullptr;
    job.batch.z_capacity = 0;
}

void record_job_run(pool_task *task) {
    record_job &job = *reinterpret_cast<record_job *>(task);
    job.stopped = false;
    if (job.binary)
        run_binary(job);
    else
        run_lines(job);
}

void record_job_resume(record_job &job) {
    job.output.length = job.items.length = 0;
    job.records_read = job.records_used = 0;
    record_job_run(&job.task);
}

void take_segment_header(record_job &job, const char *text, size_t length) {
    if (job.context->sorting)
        append_item(&job.items, ITEM_SEGMENT_HEADER, text, length, nullptr, 0);
    else
        zem_put_segment_header(&job.output, job.context->plan.io, segment_header_width(job.context->plan), text,
                               length);
}

bool take_record(record_job &job, const zem_record &record) {
    if (is_fault(record)) {
        fail(job, record);
        return false;
    }
    if (record.status == 0 && latitude_out_of_range(*job.context, record)) {
        fail(job, record);
        job.fault.fault = ZEM_FAULT_LATITUDE;
        return false;
    }
    if (record.status & ZEM_IO_SEGMENT_HEADER)
        take_segment_header(job, record.text, record.length);
    else if (record.status == 0) {
        job.batch.count = 0;
        add_to_batch(job, record);
        take_batch(job);
    }
    return true;
}
