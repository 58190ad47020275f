// zem: data records in and out, ASCII or binary, and the I/O modes that
// say which.
#pragma once

#include <cstddef>

#include "zem_format.h"
#include "zem_run.h"
#include "zem_streams.h"

// Status bits of a read: of the last zem_input call (zem_input_state), and
// of every zem_record.
enum {
    ZEM_IO_SEGMENT_HEADER = 1,
    ZEM_IO_MISMATCH = 2,
    ZEM_IO_EOF = 4,
    ZEM_IO_NOTHING = 8,   // a blank or comment line (zem_parse_line only)
};

// The field count of data records. Until `known`, the first data record
// read sets it; a count given by the user (-bi<n>) is known from the start.
struct zem_record_shape {
    int columns;
    bool known;
};

enum zem_record_fault {
    ZEM_FAULT_NONE,
    ZEM_FAULT_BAD_XY,           // x or y of an ASCII record is not a number
    ZEM_FAULT_PARTIAL_BINARY,   // the input ends inside a binary record
    ZEM_FAULT_LATITUDE,         // the latitude is beyond -90..90 (set by a caller that knows the column)
};

// One record as read: what it is, its fields and where it came from.
struct zem_record {
    int status;   // ZEM_IO_* bits; 0 for a data record
    zem_record_fault fault;
    int count;              // fields found
    const double *fields;   // at least shape.columns values; missing ones NaN
    const char *text;       // ASCII: the line without its newline
    size_t length;          // its length in bytes
    size_t rest_at;         // ASCII data: where the text after x, y and their blanks starts
    long line;              // ASCII: physical line number in its stream; binary: record number, when set
    size_t bytes_left;      // ZEM_FAULT_PARTIAL_BINARY: bytes of the partial record
};

// How records are read and written: what -b and -M set in zem_io_record, as
// values that a caller hands to the functions below.
struct zem_io_mode {
    bool binary_in, binary_out;   // -bi, -bo
    bool single_in, single_out;   // -bis, -bos: single precision
    bool multi_segment;           // -M given
    char segment_marker;          // -M<flag>, default '>'
};
zem_io_mode zem_io_mode_of(const zem_io_record &io);

// Growable array of doubles that keeps its storage between records; one per
// thread that parses.
struct zem_field_buffer {
    double *values;
    size_t capacity;
};

// Reads the next record of the stream, passing over blank and comment
// lines, its fields into `buffer`. Fields and text stay valid until the
// next read from the stream or into the buffer. Faults are returned, not
// reported: see zem_report_record_fault.
zem_record zem_read_record(zem_file *stream, zem_record_shape *shape, zem_field_buffer *buffer,
                           const zem_io_mode &mode);
// One ASCII line (no newline) read as zem_read_record reads it, into
// `fields`; a blank or comment line has the status ZEM_IO_NOTHING. The byte
// after the line must not be a digit (a newline or NUL serves). line is 0.
zem_record zem_parse_line(const char *text, size_t length, zem_record_shape *shape, zem_field_buffer *buffer,
                          const zem_io_mode &mode);
// One binary record of `columns` values at `bytes` (mode.single_in says
// floats or doubles), into `fields`.
zem_record zem_decode_binary(const char *bytes, int columns, zem_field_buffer *buffer, const zem_io_mode &mode);
// What a record's fault says: "<program>: Cannot read x or y in line <n>:
// <start of the line>", the latitude message or the partial binary record
// message, with a hint where the line shows the likely cause (a header line
// without -H, decimal commas); whole lines, into `size` bytes (ample:
// ZEM_MESSAGE_SIZE). Empty for a record without a fault. `binary_in` says
// how the record was read.
enum { ZEM_MESSAGE_SIZE = 1024 };
void zem_record_fault_message(const zem_record &record, bool binary_in, char *buffer, size_t size);
// The same on standard error.
void zem_report_record_fault(const zem_record &record, bool binary_in);
// Width in bytes of one binary input record of `columns` values.
size_t zem_binary_record_size(int columns, const zem_io_mode &mode);

// What zem_input keeps from one call to the next: the last record read
// and the buffers behind it. Zero-initialise; zem_input_state_free ends it.
struct zem_input_state {
    int status;             // ZEM_IO_* bits of the last read
    char *record_text;      // last ASCII record, NUL-terminated, no newline
    size_t record_length;   // its length in characters
    size_t text_capacity;   // of record_text
    zem_field_buffer fields;
    zem_record fault;   // the last record with a fault
};
void zem_input_state_free(zem_input_state *state);

// The record reader of the family: zem_read_record, with the result left in
// `state` (status, record_text). On entry *n_columns is the expected field
// count; 0 or less: take the count of the first record (binary input: 2).
// *values points to the fields. Returns the number of fields found, or -1
// for a record with a fault, which state->fault then holds (until the next
// read).
int zem_input(zem_input_state *state, zem_file *stream, const zem_io_mode &mode, int *n_columns, double **values);
// Writes one record of n values, ASCII (tab-separated) or binary.
int zem_output(zem_file *stream, const zem_io_mode &mode, const zem_number_format &format, int n, const double *values);
// Writes the segment header last read into `state` (ASCII), or a record of
// n NaNs (binary).
void zem_write_segment_header(zem_file *stream, const zem_io_mode &mode, int n_columns, const zem_input_state &state);

// Output made in memory, for callers that format records on several threads
// and write them in order. The bytes are those of the stream writers above.
struct zem_buffer {
    char *data;
    size_t length;
    size_t capacity;
};
// Room for `count` more bytes at data + length. A buffer that cannot grow
// so far hands zem_memory's message to the memory failure handler.
char *zem_buffer_grow(zem_buffer *buffer, size_t count);
inline char *zem_buffer_room(zem_buffer *buffer, size_t count) {
    if (buffer->capacity - buffer->length >= count) return buffer->data + buffer->length;   // most calls
    return zem_buffer_grow(buffer, count);
}
void zem_buffer_free(zem_buffer *buffer);
void zem_put_text(zem_buffer *buffer, const char *text, size_t length);
// One record, as zem_output writes it in that mode.
void zem_put_record(zem_buffer *buffer, const zem_io_mode &mode, const zem_number_format &format, int n,
                    const double *values);
// A segment header, as zem_write_segment_header: the header line `text`
// (ASCII output of ASCII input), the marker alone, or n NaNs (binary).
void zem_put_segment_header(zem_buffer *buffer, const zem_io_mode &mode, int n_columns, const char *text,
                            size_t length);
