// Records of one block: project, select, then write (or keep for the sort).
#include "record_jobs.h"

#include <cstring>

#include "record_text.h"

namespace {

// A p or q that is NaN (a point without a position) lies in no window.
bool selected(const project_settings &settings, double p, double q) {
    if (settings.check_length && !(p >= settings.l_min && p <= settings.l_max)) return false;
    if (settings.check_width && !(q >= settings.w_min && q <= settings.w_max)) return false;
    return true;
}

void append_item(zem_buffer *items, uint32_t kind, const void *first, size_t first_length, const void *second,
                 size_t second_length) {
    sort_item_head head = {kind, static_cast<uint32_t>(first_length + second_length)};
    char *at = zem_buffer_room(items, sizeof head + first_length + second_length);
    memcpy(at, &head, sizeof head);
    memcpy(at + sizeof head, first, first_length);
    if (second_length) memcpy(at + sizeof head + first_length, second, second_length);
    items->length += sizeof head + first_length + second_length;
}

void take_data_record(record_job &job, const zem_record &record) {
    const record_context &context = *job.context;
    const project_settings &settings = *context.settings;
    projected_point point{};
    point.x = record.fields[0];
    point.y = record.fields[1];
    if (zem_defaults.xy_toggle) point.x = record.fields[1], point.y = record.fields[0];
    ++job.records_read;
    project_point(*context.plan.frame, point.x, point.y, &point.p, &point.q);
    if (!selected(settings, point.p, point.q)) return;
    ++job.records_used;

    int z_count = context.plan.z_count;
    if (z_count > 0) {
        if (settings.ascii_io)
            point.z_text = trailing_text(record.text, record.length, &point.z_length);
        else
            point.z_values = record.fields + 2;
    }
    if (context.sorting) {
        sort_record kept = {point.x, point.y, point.p, point.q};
        const void *z = point.z_text ? static_cast<const void *>(point.z_text) : point.z_values;
        size_t z_bytes = point.z_text     ? point.z_length
                         : point.z_values ? static_cast<size_t>(z_count) * sizeof(double)
                                          : 0;
        append_item(&job.items, ITEM_RECORD, &kept, sizeof kept, z, z_bytes);
        return;
    }
    complete_point(context.plan, point);
    put_point(context.plan, point, &job.output);
}

// Made enough output for now: the rest waits for record_job_resume.
bool at_output_limit(record_job &job, size_t next, size_t input_length) {
    if (next >= input_length || job.output.length + job.items.length < job.output_limit) return false;
    job.stopped = true;
    job.resume_at = next;
    return true;
}

void run_lines(record_job &job) {
    zem_record_shape shape = job.context->shape;
    const char *start = job.input.data, *line = start + job.resume_at, *end = start + job.input.length;
    while (line < end) {
        const char *newline = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *line_end = newline ? newline : end;
        size_t length = static_cast<size_t>(line_end - line);
        if (length > 0 && line[length - 1] == '\r') --length;
        ++job.lines;
        zem_record record = zem_parse_line(line, length, &shape, &job.fields);
        line = newline ? newline + 1 : end;
        if (record.status == ZEM_IO_NOTHING) continue;
        if (!take_record(job, record)) {
            job.fault.line = job.lines;
            return;
        }
        if (at_output_limit(job, static_cast<size_t>(line - start), job.input.length)) return;
    }
}

void run_binary(record_job &job) {
    int columns = job.context->shape.columns;
    size_t width = zem_binary_record_size(columns);
    const char *at = job.input.data + job.resume_at;
    size_t left = job.input.length - job.resume_at;
    while (left >= width) {
        if (!take_record(job, zem_decode_binary(at, columns, &job.fields))) return;
        at += width, left -= width;
        if (at_output_limit(job, job.input.length - left, job.input.length)) return;
    }
    if (left > 0) {
        zem_record partial{};
        partial.status = ZEM_IO_EOF;
        partial.fault = ZEM_FAULT_PARTIAL_BINARY;
        partial.text = "";
        partial.bytes_left = left;
        take_record(job, partial);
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
        zem_put_segment_header(&job.output, segment_header_width(job.context->plan), text, length);
}

bool take_record(record_job &job, const zem_record &record) {
    if (record.fault != ZEM_FAULT_NONE || (record.status & ZEM_IO_MISMATCH)) {
        job.failed = true;
        job.fault = record;
        return false;
    }
    if (record.status & ZEM_IO_SEGMENT_HEADER)
        take_segment_header(job, record.text, record.length);
    else if (record.status == 0)
        take_data_record(job, record);
    return true;
}
