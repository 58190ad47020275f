// Data records: ASCII lines of numbers or binary doubles and floats in,
// tab-separated text or binary values out. The hot path of project: no
// allocation per record once the buffers have grown, no locale, no printf
// for numbers.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "format_internal.h"
#include "records_internal.h"
#include "streams_internal.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Field separators: commas and the C white space, so that fields split as
// the %s scans of the callers split them.
struct separator_table {
    bool is[256] = {};
    constexpr separator_table() {
        for (int c = 0; c < 256; ++c) is[c] = c == ',' || zem_is_blank(static_cast<char>(c));
    }
};
constexpr separator_table separators;

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
inline bool is_separator(char c) { return separators.is[static_cast<unsigned char>(c)]; }

// Keeps a copy, because the next read may move or overwrite the stream's buffer. The capacity
// doubles from 256 and counts the closing NUL, so a 300-byte line takes 512.
void keep_record_text(zem_input_state *state, const char *text, size_t length) {
    if (length + 1 > state->text_capacity) {
        size_t capacity = state->text_capacity ? state->text_capacity : 256;
        while (capacity < length + 1) capacity *= 2;
        state->record_text = static_cast<char *>(zem_memory(state->record_text, capacity, 1, zem_program_name));
        state->text_capacity = capacity;
    }
    memcpy(state->record_text, text, length);
    state->record_text[length] = '\0';
    state->record_length = length;
}

// The common case, a plain decimal such as "-12.345678", exactly: at most
// 2^53 as an integer and at most 22 decimals, both exact doubles, so one
// IEEE division gives the correctly rounded value (Clinger's fast path).
// Reads from p up to the first character that is neither a digit nor the
// point; true, with p there, when that is `end` or a separator.
bool scan_plain_decimal(const char *&p, const char *end, double *value) {
    // Works on a copy of p, which stays at the field's start on failure so that read_number can
    // take the same field again.
    const char *q = p;
    bool negative = q < end && *q == '-';
    if (negative) q++;
    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; q < end; q++) {
        // Characters below '0' wrap to large unsigned values, so one comparison rejects all but
        // digits.
        unsigned digit = static_cast<unsigned char>(*q) - '0';
        if (digit <= 9) {
            // This may wrap on a very long field, but 19 digits always fit in 64 bits and the
            // check after the loop turns longer ones away.
            mantissa = mantissa * 10 + digit;
            digits++;
            decimals += point;
        } else if (*q == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // An exponent or a letter ends the loop too: "1e5" stops at the 'e' and is left to
    // read_number.
    if (q < end && !is_separator(*q)) return false;
    if (digits == 0 || digits > 19 || mantissa > (uint64_t(1) << 53) || decimals > zem_largest_exact_power_of_ten)
        return false;
    // For "-12.345678" the mantissa is 12345678 with 6 decimals, so the division by 10^6 gives
    // 12.345678. The sign goes on last, which keeps "-0" negative.
    double magnitude = static_cast<double>(mantissa) / zem_exact_powers_of_ten[decimals];
    *value = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

// The whole field must be a number: "12abc" is text. std::from_chars takes
// no '+', so one is skipped here. A value beyond the double range becomes
// inf, 0 or a subnormal as strtod rounds it: strtod reads the field in
// place, which stops where from_chars stopped because the byte after a field
// is a separator or the end of the line (never a digit).
bool read_number(const char *begin, const char *end, double *value) {
    const char *start = begin;
    if (*start == '+') {
        start++;
        // from_chars takes a minus by itself, so without this test "+-5" would read as -5. A lone
        // "+" is no number either.
        if (start == end || *start == '-' || *start == '+') return false;
    }
    // from_chars also accepts "inf" and "nan", so these count as numbers, even as x or y.
    auto result = std::from_chars(start, end, *value);
    if (result.ptr != end) return false;
    if (result.ec == std::errc()) return true;
    // Out of range, from_chars leaves the value unset, so strtod has to supply it: "1e999" becomes
    // inf.
    if (result.ec != std::errc::result_out_of_range) return false;
    *value = strtod(begin, nullptr);
    return true;
}

// Lines to pass over: nothing but separators, or a '#' first.
bool is_comment_or_blank(const char *text, size_t length) {
    size_t i = 0;
    while (i < length && is_separator(text[i])) i++;
    return i == length || text[i] == '#';
}

// The text is an empty string rather than null, so that it can be copied or printed without a
// test.
zem_record empty_record(int status) {
    zem_record record{};
    record.status = status;
    record.text = "";
    return record;
}

// Makes room for count values, doubling from 64. The block may move, so pointers into values taken
// earlier must be fetched again.
void reserve_fields(zem_field_buffer *buffer, size_t count) {
    if (count <= buffer->capacity) return;
    size_t capacity = buffer->capacity ? buffer->capacity * 2 : 64;
    while (capacity < count) capacity *= 2;
    buffer->values = static_cast<double *>(zem_memory(buffer->values, capacity, sizeof(double), zem_program_name));
    buffer->capacity = capacity;
}

// Writes value in the number format at the sink's end, followed by `after`
// when there is one.
template <class Sink>
void put_number(Sink &sink, const zem_number_format &format, double value, std::optional<char> after) {
    // The room asked for has to cover the longest number and the one character that may follow it.
    char *out = sink.room(zem_number_room);
    size_t written = zem_format_g(out, format, value);
    if (after) out[written++] = *after;
    sink.advance(written);
}

// A sink offers room(count), a place for that many bytes at its end, and advance(count), which
// makes them part of the output. The same writers thus serve a stream and a buffer in memory.
template <class Sink>
void put_bytes(Sink &sink, const void *bytes, size_t length) {
    // memcpy must not get a null pointer even for no bytes, so an empty text returns first.
    if (length == 0) return;
    memcpy(sink.room(length), bytes, length);
    sink.advance(length);
}

template <class Sink>
void put_binary(Sink &sink, const zem_io_mode &mode, int n, const double *values) {
    if (n <= 0) return;
    size_t count = static_cast<size_t>(n);
    if (!mode.single_out) {
        put_bytes(sink, values, count * sizeof(double));
        return;
    }
    char *out = sink.room(count * sizeof(float));
    // Each float is copied bytewise because the sink's end need not be aligned: after three bytes
    // of text it is not.
    for (size_t i = 0; i < count; i++) {
        float value = static_cast<float>(values[i]);
        memcpy(out + i * sizeof value, &value, sizeof value);
    }
    sink.advance(count * sizeof(float));
}

template <class Sink>
void put_record(Sink &sink, const zem_io_mode &mode, const zem_number_format &format, int n, const double *values) {
    if (mode.binary_out) {
        put_binary(sink, mode, n, values);
        return;
    }
    // An empty text record is still a line, whereas an empty binary record writes nothing.
    if (n <= 0) {
        put_bytes(sink, "\n", 1);
        return;
    }
    for (int i = 0; i < n; i++) put_number(sink, format, values[i], i + 1 < n ? '\t' : '\n');
}

template <class Sink>
void put_segment_header(Sink &sink, const zem_io_mode &mode, int n_columns, const char *text, size_t length) {
    if (mode.binary_out) {
        // A binary header is a record of NaN in every column, the pattern zem_decode_binary
        // recognises when segments are on.
        for (int i = 0; i < n_columns; i++) put_binary(sink, mode, 1, &not_a_number);
        return;
    }
    // Binary input has no header text to pass on, so its headers, like empty ones, come out as the
    // marker alone.
    if (!mode.binary_in && length > 0) {
        char *out = sink.room(length + 1);
        memcpy(out, text, length);
        out[length] = '\n';
        sink.advance(length + 1);
        return;
    }
    char marker[2] = {mode.segment_marker, '\n'};
    put_bytes(sink, marker, 2);
}

// room may drain the stream to make space, and a failed write ends the run there. advance only
// moves the tail, so the bytes stay pending until a later drain.
struct stream_sink {
    zem_file *stream;
    char *room(size_t count) { return zem_reserve(stream, count); }
    void advance(size_t count) { stream->tail += count; }
};

struct buffer_sink {
    zem_buffer *buffer;
    char *room(size_t count) { return zem_buffer_room(buffer, count); }
    void advance(size_t count) { buffer->length += count; }
};

}   // namespace

// Skips separators and reads a field in turn, trying scan_plain_decimal before the slower
// read_number. A run of separators counts as one, so "1,,2" has two fields and no empty one
// between them.
int zem_parse_fields(const char *text, size_t length, zem_field_buffer *buffer, int *bad_column, const char **rest) {
    const char *p = text, *end = text + length;
    int found = 0;
    *bad_column = -1;
    if (rest) *rest = end;
    for (;;) {
        while (p < end && is_separator(*p)) p++;
        // Reached with two fields read, p is at the third field, or at the end when there is none.
        if (found == 2 && rest) *rest = p;
        if (p == end) return found;
        // Checked before each field, so that both ways of storing a value below have a free slot.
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
            // The count returned equals the bad column: "7 x 3" gives 1 for both, and the 3 is not
            // looked at.
            if (found < 2) {
                *bad_column = found;
                return found;
            }
            value = not_a_number;   // a text column, e.g. a station name
        }
        buffer->values[found++] = value;
    }
}

zem_io_mode zem_io_mode_of(const zem_io_record &io) {
    // The members are filled by position, so this order must follow their declaration in
    // zem_io_mode.
    return {io.binary_in != 0,  io.binary_out != 0,    io.single_in != 0,
            io.single_out != 0, io.multi_segment != 0, io.segment_marker};
}

// Tests for a segment header before comments, so a line that starts with the marker is a header
// even when the marker is '#'. The record's text points into the caller's line and lives no longer
// than it.
zem_record zem_parse_line(const char *text, size_t length, zem_record_shape *shape, zem_field_buffer *buffer,
                          const zem_io_mode &mode) {
    zem_record record = empty_record(0);
    record.text = text;
    record.length = length;
    if (mode.multi_segment && length > 0 && text[0] == mode.segment_marker) {
        record.status = ZEM_IO_SEGMENT_HEADER;
        return record;
    }
    if (is_comment_or_blank(text, length)) {
        record.status = ZEM_IO_NOTHING;
        return record;
    }
    int bad_column;
    const char *rest;
    int found = zem_parse_fields(text, length, buffer, &bad_column, &rest);
    record.rest_at = static_cast<size_t>(rest - text);
    record.count = found;
    record.fields = buffer->values;
    // A single field is a fault only while the column count is unknown; afterwards it is judged
    // against that count.
    if (bad_column >= 0 || (found < 2 && !shape->known)) {
        record.fault = ZEM_FAULT_BAD_XY;
        return record;
    }
    // The first good line fixes the column count for the lines after it.
    if (!shape->known) *shape = {found, true};
    // After a line of three columns, "4 5" is a mismatch with count 2 and values 4, 5, NaN. A
    // longer line keeps all its fields, and only the status tells.
    if (found != shape->columns) {
        record.status = ZEM_IO_MISMATCH;
        if (shape->columns > found) {
            // The caller may look at shape->columns values.
            reserve_fields(buffer, static_cast<size_t>(shape->columns));
            for (int i = found; i < shape->columns; i++) buffer->values[i] = not_a_number;
            // reserve_fields may have moved the values, so the pointer is taken again.
            record.fields = buffer->values;
        }
    }
    return record;
}

// A negative count gives size 0 instead of wrapping to a huge one; zem_read_record treats that as
// the end of input.
size_t zem_binary_record_size(int columns, const zem_io_mode &mode) {
    return static_cast<size_t>(columns > 0 ? columns : 0) * (mode.single_in ? sizeof(float) : sizeof(double));
}

// The caller must supply zem_binary_record_size(columns, mode) bytes. They are read with memcpy,
// since a record may start at an unaligned place in the stream's buffer.
zem_record zem_decode_binary(const char *bytes, int columns, zem_field_buffer *buffer, const zem_io_mode &mode) {
    zem_record record = empty_record(0);
    size_t count = static_cast<size_t>(columns);
    reserve_fields(buffer, count);
    double *out = buffer->values;
    bool all_nan = true;
    for (size_t i = 0; i < count; i++) {
        if (mode.single_in) {
            float value;
            memcpy(&value, bytes + i * sizeof value, sizeof value);
            out[i] = value;
        } else {
            memcpy(out + i, bytes + i * sizeof(double), sizeof(double));
        }
        all_nan = all_nan && std::isnan(out[i]);
    }
    // With segments off, a record of NaN is ordinary data. A header returns before count and
    // fields are set.
    if (mode.multi_segment && all_nan) {
        record.status = ZEM_IO_SEGMENT_HEADER;
        return record;
    }
    record.count = columns;
    record.fields = out;
    return record;
}

zem_record zem_read_record(zem_file *stream, zem_record_shape *shape, zem_field_buffer *fields,
                           const zem_io_mode &mode) {
    if (mode.binary_in) {
        // Binary records carry no count to learn from: -bi without one means x, y.
        if (!shape->known) *shape = {2, true};
        size_t width = zem_binary_record_size(shape->columns, mode);
        if (width == 0) return empty_record(ZEM_IO_EOF);
        if (!zem_need_bytes(stream, width)) {
            zem_record record = empty_record(ZEM_IO_EOF);
            // Fewer bytes than a record are left: with three doubles a record, 52 bytes give two
            // records and 4 left over, which is a fault. Dropping them makes the next call report
            // a plain end of input.
            record.bytes_left = stream->tail - stream->head;
            stream->head = stream->tail;
            if (record.bytes_left > 0) record.fault = ZEM_FAULT_PARTIAL_BINARY;
            return record;
        }
        // The pointer holds until the stream is filled again, and zem_decode_binary copies the
        // values out before that.
        const char *bytes = stream->buffer + stream->head;
        stream->head += width;
        return zem_decode_binary(bytes, shape->columns, fields, mode);
    }
    char *line;
    size_t length;
    for (;;) {
        if (!zem_next_line(stream, &line, &length)) return empty_record(ZEM_IO_EOF);
        zem_record record = zem_parse_line(line, length, shape, fields, mode);
        // Skipped comments and blank lines are counted too, so a message names the line as an
        // editor shows it.
        record.line = zem_line_number(stream);
        if (record.status != ZEM_IO_NOTHING) return record;
    }
}

namespace {

// A line whose every field holds a letter and is no number: column names,
// where the reader expected x and y.
bool made_of_words(const char *text, size_t length) {
    // "lon lat" passes; "lon 5" fails for want of a letter in the second field, and "lon nan"
    // because nan reads as a number. A line without fields is not made of words.
    const char *p = text, *end = text + length;
    bool any = false;
    for (;;) {
        while (p < end && is_separator(*p)) p++;
        if (p == end) return any;
        const char *field = p;
        bool letter = false;
        for (; p < end && !is_separator(*p); p++) letter = letter || isalpha(static_cast<unsigned char>(*p));
        double value;
        if (!letter || read_number(field, p, &value)) return false;
        any = true;
    }
}

// Lines of a message, appended to a buffer that always holds a string.
struct message_text {
    // length leaves out the closing NUL and stays below size, which must be at least 1.
    char *data;
    size_t size, length;
};

void append(message_text &message, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(message_text &message, const char *format, ...) {
    if (message.length + 1 >= message.size) return;
    va_list args;
    va_start(args, format);
    int added = vsnprintf(message.data + message.length, message.size - message.length, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what fitted: 25 characters into an empty buffer
    // of 10 must leave length at 9.
    if (added > 0) message.length = std::min(message.length + static_cast<size_t>(added), message.size - 1);
}

// The start of the line is enough to find it; a line of 100 MB is not
// worth copying to the terminal.
void describe_line(message_text &message, const char *what, const zem_record &record) {
    enum { SHOWN = 80 };
    // The precision of %.*s is an int, so the length is compared before it is narrowed. It also
    // bounds the read to the record's own text.
    int shown = record.length > SHOWN ? SHOWN : static_cast<int>(record.length);
    append(message, "%s: %s in line %ld: %.*s%s\n", zem_program_name, what, record.line, shown, record.text,
           record.length > SHOWN ? "..." : "");
}

}   // namespace

void zem_record_fault_message(const zem_record &record, bool binary_in, char *buffer, size_t size) {
    if (size == 0) return;
    message_text message{buffer, size, 0};
    // From here the buffer holds a string, so a record without a fault gives an empty message.
    buffer[0] = '\0';
    switch (record.fault) {
    case ZEM_FAULT_NONE: return;
    case ZEM_FAULT_BAD_XY:
        describe_line(message, "Cannot read x or y", record);
        if (record.line == 1 && made_of_words(record.text, record.length))
            append(message, "%s: A header line needs -H\n", zem_program_name);
        return;
    case ZEM_FAULT_LATITUDE:
        // A binary record has no text to quote, so its number alone has to identify it.
        if (binary_in) {
            append(message, "%s: Latitude out of range (-90 to 90) in binary record %ld\n", zem_program_name,
                   record.line);
            return;
        }
        describe_line(message, "Latitude out of range (-90 to 90)", record);
        // "141,0368 36,7984" is four fields, the second a latitude of 368.
        if (memchr(record.text, ',', record.length))
            append(message, "%s: Commas separate fields; decimal commas are not read\n", zem_program_name);
        return;
    case ZEM_FAULT_PARTIAL_BINARY:
        append(message, "%s: Binary input ends inside a record: %zu bytes left over\n", zem_program_name,
               record.bytes_left);
        return;
    }
}

// A message longer than the array is cut short, and a record without a fault prints nothing.
void zem_report_record_fault(const zem_record &record, bool binary_in) {
    char message[ZEM_MESSAGE_SIZE];
    zem_record_fault_message(record, binary_in, message, sizeof message);
    fputs(message, stderr);
}

// Leaves the state empty, so it can start on another input.
void zem_input_state_free(zem_input_state *state) {
    zem_free(state->record_text);
    zem_free(state->fields.values);
    *state = {};
}

// A positive *n_columns is taken as the known column count; otherwise the count is learnt from the
// input and handed back. A fault returns -1, and state->status tells headers and the end of input
// from data.
int zem_input(zem_input_state *state, zem_file *stream, const zem_io_mode &mode, int *n_columns, double **values) {
    zem_record_shape shape = {*n_columns, *n_columns > 0};
    zem_record record = zem_read_record(stream, &shape, &state->fields, mode);
    *n_columns = shape.columns;
    // Kept for every record, header or not, since zem_write_segment_header writes whatever text
    // was read last.
    keep_record_text(state, record.text, record.length);
    state->status = record.status;
    if (record.fault != ZEM_FAULT_NONE) {
        // The fault's text still points into the stream's buffer, so it has to be reported before
        // the next read.
        state->fault = record;
        return -1;
    }
    // A data record already has this room, so its fields do not move. Headers and the end of input
    // need it, so that *values points at storage for all columns there too.
    reserve_fields(&state->fields, shape.columns > 0 ? static_cast<size_t>(shape.columns) : 1);
    *values = record.fields ? const_cast<double *>(record.fields) : state->fields.values;
    return record.count;
}

int zem_output(zem_file *stream, const zem_io_mode &mode, const zem_number_format &format, int n,
               const double *values) {
    stream_sink sink{stream};
    put_record(sink, mode, format, n, values);
    // In text, a count of zero or less wrote a bare newline and returns 0; binary returns n as
    // given.
    return mode.binary_out || n > 0 ? n : 0;
}

void zem_write_double(zem_file *stream, const zem_number_format &format, double value) {
    // In an input stream the tail marks unread input, so nothing may be appended there.
    if (!stream->writing) return;
    stream_sink sink{stream};
    put_number(sink, format, value, std::nullopt);
}

void zem_write_field(zem_file *stream, const zem_number_format &format, double value, char terminator) {
    if (!stream->writing) return;
    stream_sink sink{stream};
    put_number(sink, format, value, terminator);
}

// Call this after zem_input has returned the header and before it reads again, or the text is
// another record's.
void zem_write_segment_header(zem_file *stream, const zem_io_mode &mode, int n_columns, const zem_input_state &state) {
    stream_sink sink{stream};
    // Before the first zem_input there is no text, and length 0 makes the marker stand in.
    put_segment_header(sink, mode, n_columns, state.record_text, state.record_text ? state.record_length : 0);
}

// Returns the place for count more bytes and leaves length to the caller. With 4000 of 4096 bytes
// used, asking for 5000 doubles the capacity twice, to 16384.
char *zem_buffer_grow(zem_buffer *buffer, size_t count) {
    // Subtracting cannot overflow, as length never exceeds capacity; adding count to length could.
    if (buffer->capacity - buffer->length < count) {
        size_t capacity = buffer->capacity ? buffer->capacity : 4096;
        // Doubling stops before it wraps: a size no doubling reaches is asked for as it is, and refused.
        while (capacity - buffer->length < count && capacity <= SIZE_MAX / 2) capacity *= 2;
        if (capacity - buffer->length < count)
            capacity = count > SIZE_MAX - buffer->length ? SIZE_MAX : buffer->length + count;
        buffer->data = static_cast<char *>(zem_memory(buffer->data, capacity, 1, zem_program_name));
        buffer->capacity = capacity;
    }
    return buffer->data + buffer->length;
}

void zem_buffer_free(zem_buffer *buffer) {
    zem_free(buffer->data);
    *buffer = {nullptr, 0, 0};
}

void zem_put_text(zem_buffer *buffer, const char *text, size_t length) {
    buffer_sink sink{buffer};
    put_bytes(sink, text, length);
}

// Appends the same bytes that zem_output would write to a stream.
void zem_put_record(zem_buffer *buffer, const zem_io_mode &mode, const zem_number_format &format, int n,
                    const double *values) {
    buffer_sink sink{buffer};
    put_record(sink, mode, format, n, values);
}

// The text comes from the caller instead of an input state and must lack its newline, which is
// added here.
void zem_put_segment_header(zem_buffer *buffer, const zem_io_mode &mode, int n_columns, const char *text,
                            size_t length) {
    buffer_sink sink{buffer};
    put_segment_header(sink, mode, n_columns, text, length);
}
