// The first records of a source, one at a time: the segment headers before
// any data record must wait in binary output, whose header width comes from
// the first record's field count.
#include "segment_reader.h"

#include <cstdio>
#include <cstring>

#include "output.h"
#include "record_text.h"

namespace {

// In binary output a segment header is a record of NaNs as wide as the
// output records.
void write_header_record(const segment_reader &reader, int z_count) {
    zem_buffer out = {nullptr, 0, 0};
    zem_put_segment_header(&out, reader.io, output_value_count(*reader.settings, z_count), "", 0);
    write_stage_take(*reader.out, out);
    zem_buffer_free(&out);
}

void write_segment_header(segment_reader &reader, const zem_record &header) {
    if (!reader.io.binary_out) {
        zem_buffer out = {nullptr, 0, 0};
        zem_put_segment_header(&out, reader.io, reader.shape.columns, header.text, header.length);
        write_stage_take(*reader.out, out);
        zem_buffer_free(&out);
    } else if (reader.z_known)
        write_header_record(reader, reader.z_count);
    else
        ++reader.pending_headers;
}

// z_count is taken as soon as the field count is known: at the first read
// of a source when the count is (binary input, or an earlier source), else at
// its first data record.
// False when -F asks for z columns the input has not got.
bool settle_z_count(segment_reader &reader) {
    if (reader.z_known) return true;
    // No record yet: the headers wait for a later source's first record
    // (or the end of the run), which fixes their width.
    if (!reader.shape.known) return true;
    reader.z_count = reader.shape.columns - 2;
    reader.z_known = true;
    if (reader.z_count == 0 && reader.settings->want_z) {
        reader.failure = run_failed("No data columns, cannot use z flag in -F");
        return false;
    }
    for (; reader.pending_headers > 0; --reader.pending_headers) write_header_record(reader, reader.z_count);
    return true;
}

bool read_ok(segment_reader &reader, zem_file *stream) {
    int error = zem_read_error(stream);
    if (error) reader.failure = run_failed("Cannot read input: %s", strerror(error));
    return !error;
}

void read_header_lines(zem_file *stream, int n_header_recs, project_state &state) {
    char line[ZEM_TEXT_LIMIT];
    if (!zem_read_line(line, ZEM_TEXT_LIMIT, stream)) line[0] = '\0';
    scan_column_labels(line, state.column_labels);
    for (int n = 1; n < n_header_recs; ++n)
        if (!zem_read_line(line, ZEM_TEXT_LIMIT, stream)) break;
}

// False, with reader.failure set, for a record with a fault or input that
// could not be read.
bool read_checked(segment_reader &reader, zem_file *stream, zem_record *record) {
    *record = zem_read_record(stream, &reader.shape, &reader.fields, reader.io);
    // Binary records have no lines: a message names the record by its number.
    if (reader.io.binary_in && !(record->status & ZEM_IO_EOF)) record->line = ++reader.binary_records;
    if (record->fault != ZEM_FAULT_NONE) {
        char message[ZEM_MESSAGE_SIZE];
        zem_record_fault_message(*record, reader.io.binary_in, message, sizeof message);
        reader.failure = {true, message};
        return false;
    }
    return read_ok(reader, stream);
}

}   // namespace

void segment_reader_setup(segment_reader &reader, const project_settings &settings, write_stage &out) {
    reader.settings = &settings;
    reader.out = &out;
    const zem_io_record &io = settings.common.io;
    reader.io = zem_io_mode_of(io);
    reader.shape = {io.binary_columns, io.binary_in && io.binary_columns > 0};
}

source_start read_source_start(segment_reader &reader, zem_file *stream, project_state &state, zem_record *first) {
    const zem_defaults_record &defaults = reader.settings->common.defaults;
    if (defaults.header) {
        read_header_lines(stream, defaults.n_header_recs, state);
        if (!read_ok(reader, stream)) return SOURCE_FAILED;
    }
    reader.z_known = false;
    reader.binary_records = 0;
    zem_record record;
    if (!read_checked(reader, stream, &record)) return SOURCE_FAILED;
    if (reader.shape.known && !settle_z_count(reader)) return SOURCE_FAILED;
    if (record.status & ZEM_IO_EOF) return settle_z_count(reader) ? SOURCE_EMPTY : SOURCE_FAILED;
    while (record.status & ZEM_IO_SEGMENT_HEADER) {
        write_segment_header(reader, record);
        if (!read_checked(reader, stream, &record)) return SOURCE_FAILED;
    }
    if (!settle_z_count(reader)) return SOURCE_FAILED;
    if (record.status & ZEM_IO_EOF) return SOURCE_HEADERS_ONLY;
    *first = record;
    return SOURCE_HAS_DATA;
}

void segment_reader_finish(segment_reader &reader) {
    // No data record anywhere: nothing is written but the headers.
    for (; reader.pending_headers > 0; --reader.pending_headers) write_header_record(reader, 0);
}

void segment_reader_release(segment_reader &reader) {
    zem_free(reader.fields.values);
    reader.fields = {nullptr, 0};
}
