// Data records: ASCII lines of numbers or binary doubles and floats in,
// tab-separated text or binary values out. The hot path of project: no
// allocation per record once the buffers have grown, no locale, no printf
// for numbers.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "format_internal.h"
#include "records_internal.h"
#include "streams_internal.h"

namespace {

enum { UNKNOWN_COLUMNS = 5120 };

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Field separators: blanks, tabs and commas, and the rest of the C
// whitespace so that fields split as the %s scans of the callers split them.
struct separator_table {
    bool is[256] = {};
    constexpr separator_table() {
        for (unsigned char c : {' ', '\t', ',', '\r', '\n', '\v', '\f'}) is[c] = true;
    }
};
constexpr separator_table separators;

inline bool is_separator(char c) { return separators.is[static_cast<unsigned char>(c)]; }

zem_field_buffer fields = {nullptr, 0};
zem_field_buffer nan_record = {nullptr, 0};   // binary segment headers
char *text_buffer = nullptr;          // behind zem_io.record_text
size_t text_capacity = 0;

void reserve_fields(size_t count) {
    if (count <= fields.capacity) return;
    size_t capacity = fields.capacity ? fields.capacity * 2 : 64;
    while (capacity < count) capacity *= 2;
    fields.values = static_cast<double *>(zem_memory(fields.values, capacity, sizeof(double), zem_program_name));
    fields.capacity = capacity;
}

void keep_record_text(const char *text, size_t length) {
    if (length + 1 > text_capacity) {
        size_t capacity = text_capacity ? text_capacity : 256;
        while (capacity < length + 1) capacity *= 2;
        text_buffer = static_cast<char *>(zem_memory(text_buffer, capacity, 1, zem_program_name));
        text_capacity = capacity;
    }
    memcpy(text_buffer, text, length);
    text_buffer[length] = '\0';
    zem_io.record_text = text_buffer;
    zem_io.record_length = length;
}

// The whole field must be a number: "12abc" is text. std::from_chars takes
// no '+', so one is skipped here; values beyond the double range become
// inf or 0 as with strtod.
// The common case, a plain decimal such as "-12.345678", exactly: at most
// 2^53 as an integer and at most 22 decimals, both exact doubles, so one
// IEEE division gives the correctly rounded value (Clinger's fast path).
// Reads from p up to the first character that is neither a digit nor the
// point; true, with p there, when that is `end` or a separator.
bool scan_plain_decimal(const char *&p, const char *end, double *value) {
    static const double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *q = p;
    bool negative = q < end && *q == '-';
    if (negative) q++;
    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; q < end; q++) {
        unsigned digit = static_cast<unsigned char>(*q) - '0';
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
            digits++;
            decimals += point;
        } else if (*q == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (q < end && !is_separator(*q)) return false;
    if (digits == 0 || digits > 19 || mantissa > (uint64_t(1) << 53) || decimals > 22) return false;
    double magnitude = static_cast<double>(mantissa) / powers_of_ten[decimals];
    *value = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

bool read_number(const char *begin, const char *end, double *value) {
    const char *start = begin;
    if (*start == '+') {
        start++;
        if (start == end || *start == '-' || *start == '+') return false;
    }
    auto result = std::from_chars(start, end, *value);
    if (result.ptr != end) return false;
    if (result.ec == std::errc()) return true;
    if (result.ec != std::errc::result_out_of_range) return false;
    std::string copy(begin, end);
    *value = strtod(copy.c_str(), nullptr);
    return true;
}

// Lines to pass over: nothing but separators, or a '#' first.
bool is_comment_or_blank(const char *text, size_t length) {
    size_t i = 0;
    while (i < length && is_separator(text[i])) i++;
    return i == length || text[i] == '#';
}

int read_ascii(zem_file *stream, int *n_columns, double **values, zem_read_report *report) {
    char *line;
    size_t length;
    for (;;) {
        if (!zem_next_line(stream, &line, &length)) {
            keep_record_text("", 0);
            zem_io.status = ZEM_IO_EOF;
            return 0;
        }
        if (zem_io.multi_segment && length > 0 && line[0] == zem_io.segment_marker) {
            keep_record_text(line, length);
            zem_io.status = ZEM_IO_SEGMENT_HEADER;
            return 0;
        }
        if (!is_comment_or_blank(line, length)) break;
    }
    keep_record_text(line, length);
    int bad_column;
    int found = zem_parse_fields(line, length, &fields, &bad_column);
    *values = fields.values;
    zem_io.status = 0;
    bool learning = *n_columns == UNKNOWN_COLUMNS;
    if (bad_column >= 0 || (found < 2 && learning)) {
        report->fault = ZEM_FAULT_BAD_XY;
        return found;
    }
    if (learning) *n_columns = found;
    if (found != *n_columns) {
        zem_io.status = ZEM_IO_MISMATCH;
        if (*n_columns > found) {
            // The caller may look at *n_columns values.
            reserve_fields(static_cast<size_t>(*n_columns));
            *values = fields.values;
            for (int i = found; i < *n_columns; i++) fields.values[i] = not_a_number;
        }
    }
    return found;
}

int read_binary(zem_file *stream, int n_columns, zem_read_report *report) {
    keep_record_text("", 0);
    if (n_columns <= 0) {
        zem_io.status = ZEM_IO_EOF;
        return 0;
    }
    size_t count = static_cast<size_t>(n_columns);
    size_t width = zem_io.single_in ? sizeof(float) : sizeof(double);
    if (!zem_need_bytes(stream, count * width)) {
        size_t left = stream->tail - stream->head;
        stream->head = stream->tail;
        zem_io.status = ZEM_IO_EOF;
        if (left > 0) {
            report->fault = ZEM_FAULT_PARTIAL_BINARY;
            report->bytes_left = left;
        }
        return 0;
    }
    const char *from = stream->buffer + stream->head;
    stream->head += count * width;
    double *out = fields.values;
    bool all_nan = true;
    for (size_t i = 0; i < count; i++) {
        if (zem_io.single_in) {
            float value;
            memcpy(&value, from + i * width, sizeof value);
            out[i] = value;
        } else {
            memcpy(out + i, from + i * width, sizeof(double));
        }
        all_nan = all_nan && std::isnan(out[i]);
    }
    if (zem_io.multi_segment && all_nan) {
        zem_io.status = ZEM_IO_SEGMENT_HEADER;
        return 0;
    }
    zem_io.status = 0;
    return n_columns;
}

// Writes value with the compiled format straight into the stream buffer,
// followed by `after`.
void put_number(zem_file *stream, const zem_number_format &format, double value, char after) {
    char *out = zem_reserve(stream, 64);
    size_t room = stream->capacity - stream->tail;
    int length = zem_apply_format(out, room, format, value);
    if (length < 0) length = 0;
    if (static_cast<size_t>(length) + 1 >= room) {
        room = static_cast<size_t>(length) + 2;
        out = zem_reserve(stream, room);
        zem_apply_format(out, room, format, value);
    }
    out[length] = after;
    stream->tail += static_cast<size_t>(length) + 1;
}

void put_binary(zem_file *stream, int n, const double *values) {
    if (n <= 0) return;
    size_t count = static_cast<size_t>(n);
    if (!zem_io.single_out) {
        zem_write(stream, reinterpret_cast<const char *>(values), count * sizeof(double));
        return;
    }
    char *out = zem_reserve(stream, count * sizeof(float));
    for (size_t i = 0; i < count; i++) {
        float value = static_cast<float>(values[i]);
        memcpy(out + i * sizeof value, &value, sizeof value);
    }
    stream->tail += count * sizeof(float);
}

}  // namespace

int zem_parse_fields(const char *text, size_t length, zem_field_buffer *buffer, int *bad_column) {
    const char *p = text, *end = text + length;
    int found = 0;
    *bad_column = -1;
    for (;;) {
        while (p < end && is_separator(*p)) p++;
        if (p == end) return found;
        if (static_cast<size_t>(found) >= buffer->capacity) {
            size_t capacity = buffer->capacity ? buffer->capacity * 2 : 64;
            buffer->values =
                static_cast<double *>(zem_memory(buffer->values, capacity, sizeof(double), zem_program_name));
            buffer->capacity = capacity;
        }
        double value;
        if (scan_plain_decimal(p, end, &value)) {
            buffer->values[found++] = value;
            continue;
        }
        const char *field = p;
        while (p < end && !is_separator(*p)) p++;
        if (!read_number(field, p, &value)) {
            if (found < 2) {
                *bad_column = found;
                return found;
            }
            value = not_a_number;   // a text column, e.g. a station name
        }
        buffer->values[found++] = value;
    }
}

int zem_read_record(zem_file *stream, int *n_columns, double **values, zem_read_report *report) {
    *report = {ZEM_FAULT_NONE, 0};
    // Room for the expected count whatever is read (5120 included).
    // Binary records carry no count to learn from: -bi without one means x, y.
    if (zem_io.binary_in && *n_columns == UNKNOWN_COLUMNS) *n_columns = 2;
    reserve_fields(*n_columns > 0 ? static_cast<size_t>(*n_columns) : 1);
    *values = fields.values;
    if (zem_io.binary_in) return read_binary(stream, *n_columns, report);
    return read_ascii(stream, n_columns, values, report);
}

int zem_input(zem_file *stream, int *n_columns, double **values) {
    zem_read_report report;
    int found = zem_read_record(stream, n_columns, values, &report);
    switch (report.fault) {
    case ZEM_FAULT_NONE:
        return found;
    case ZEM_FAULT_BAD_XY:
        fprintf(stderr, "%s: Cannot read x or y in line %ld: %s\n", zem_program_name, zem_line_number(stream),
                zem_io.record_text);
        break;
    case ZEM_FAULT_PARTIAL_BINARY:
        fprintf(stderr, "%s: Binary input ends inside a record: %zu bytes left over\n", zem_program_name,
                report.bytes_left);
        break;
    }
    exit(1);
}

int zem_output(zem_file *stream, int n, const double *values) {
    if (zem_io.binary_out) {
        put_binary(stream, n, values);
        return n;
    }
    if (n <= 0) {
        zem_write(stream, "\n", 1);
        return 0;
    }
    const zem_number_format &format = zem_current_number_format();
    for (int i = 0; i < n; i++) put_number(stream, format, values[i], i + 1 < n ? '\t' : '\n');
    return n;
}

void zem_write_segment_header(zem_file *stream, int n_columns) {
    if (zem_io.binary_out) {
        if (n_columns <= 0) return;
        if (static_cast<size_t>(n_columns) > nan_record.capacity) {
            nan_record.values = static_cast<double *>(
                zem_memory(nan_record.values, static_cast<size_t>(n_columns), sizeof(double), zem_program_name));
            nan_record.capacity = static_cast<size_t>(n_columns);
            for (int i = 0; i < n_columns; i++) nan_record.values[i] = not_a_number;
        }
        put_binary(stream, n_columns, nan_record.values);
        return;
    }
    if (!zem_io.binary_in && zem_io.record_text && zem_io.record_length > 0) {
        char *out = zem_reserve(stream, zem_io.record_length + 1);
        memcpy(out, zem_io.record_text, zem_io.record_length);
        out[zem_io.record_length] = '\n';
        stream->tail += zem_io.record_length + 1;
        return;
    }
    char marker[2] = {zem_io.segment_marker, '\n'};
    zem_write(stream, marker, 2);
}
