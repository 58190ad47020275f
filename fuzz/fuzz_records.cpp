// Arbitrary bytes as a data file, cut into records in three ways that must
// agree: line by line in memory with zem_parse_line / zem_decode_binary (as
// project's worker threads read blocks), through a stream record by record
// with zem_read_record, and through a stream as project reads a source: the
// first records one by one, the rest in blocks from zem_read_lines or
// zem_read_units. Every field is checked against strtod on the field's
// text, and the output of the records against snprintf with the number
// format.
//
// Speed decides how much a fuzzer finds: the memory path makes no
// system call and, once its buffers have grown, no allocation, so it runs
// for every input; the streams, over two reused memfds, for one in four.
//
// Three leading bytes choose the mode; the rest is the file.
//   byte 0: bit 0 -M, bit 1 -bi, bit 2 -bis, bit 3 marker '#' (else '>'),
//           bit 4 -bo, bit 5 -bos, bits 6-7 number format (low bits)
//   byte 1: bits 0-2 binary columns - 1, bits 3-4 header lines, bit 5 number
//           format (high bit), bits 6-7 header line buffer size
//   byte 2: bits 0-2 path (0 records, 1 blocks, else memory only), bits 3-5
//           stream buffer size, bits 6-7 block size
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include "records_internal.h"
#include "streams_internal.h"

namespace {

// The options of the run and the reader's state, as a program holds them.
zem_common_options options = zem_default_common_options();
zem_io_record &zem_io = options.io;
zem_defaults_record &zem_defaults = options.defaults;
zem_field_buffer read_fields;   // of zem_read_record

zem_io_mode current_io_mode() { return zem_io_mode_of(zem_io); }
zem_number_format current_number_format() { return zem_compile_format(zem_defaults.number_format); }

zem_record zem_read_record(zem_file *stream, zem_record_shape *shape) {
    return ::zem_read_record(stream, shape, &read_fields, current_io_mode());
}

int zem_output(zem_file *stream, int n, const double *values) {
    return ::zem_output(stream, current_io_mode(), current_number_format(), n, values);
}

// The line of the failed check goes to stderr with the crash.
void check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    fprintf(stderr, "fuzz_records: check on line %d failed\n", line);
    abort();
}

// ---------------------------------------------------------------- choices

struct choices {
    int header_lines;
    int header_size;   // zem_read_line buffer for header lines
    int binary_columns;
    enum { RECORDS, BLOCKS, MEMORY_ONLY } path;
    size_t capacity;     // stream buffer
    size_t block_size;   // zem_read_lines / zem_read_units
};

choices take_choices(const uint8_t *control) {
    const uint8_t mode = control[0], shape = control[1], stream = control[2];
    zem_io = {};
    zem_io.multi_segment = mode & 1;
    zem_io.binary_in = (mode >> 1) & 1;
    zem_io.single_in = (mode >> 2) & 1;
    zem_io.segment_marker = (mode >> 3) & 1 ? '#' : '>';
    zem_io.binary_out = (mode >> 4) & 1;
    zem_io.single_out = (mode >> 5) & 1;
    static const char *formats[] = {"%.12g", "%.3g", "%.1g", "%g", "%.17g", "%.16g", "%.0g", "%.8lg"};
    strcpy(zem_defaults.number_format, formats[((mode >> 6) & 3) | ((shape >> 3) & 4)]);

    static const int header_sizes[] = {5120, 16, 2, 1};
    static const size_t capacities[] = {2, 3, 8, 64, 4096, 65536, 5, 17};
    static const size_t block_sizes[] = {1, 16, 256, 65536};
    choices c;
    c.binary_columns = 1 + (shape & 7);
    c.header_lines = (shape >> 3) & 3;
    c.header_size = header_sizes[shape >> 6];
    int path = stream & 7;
    c.path = path == 0 ? choices::RECORDS : path == 1 ? choices::BLOCKS : choices::MEMORY_ONLY;
    c.capacity = capacities[(stream >> 3) & 7];
    c.block_size = block_sizes[stream >> 6];
    return c;
}

// Binary input has its count from the start (-bi<n>); ASCII learns it.
zem_record_shape starting_shape(const choices &c) {
    return zem_io.binary_in ? zem_record_shape{c.binary_columns, true} : zem_record_shape{0, false};
}

// ------------------------------------------------------ records as seen

// One record as a reader returned it; its fields and text are copied out of
// the reader's buffers into those of the list.
struct seen_record {
    int status;
    zem_record_fault fault;
    int count;
    int columns;                  // shape.columns after the read
    size_t first_field, fields;   // max(count, columns) values when data, as promised
    size_t first_char, length;    // the text
    long line;
    size_t bytes_left;
};

struct seen_list {
    std::vector<seen_record> records;
    std::vector<double> fields;
    std::string texts;

    void clear() {
        records.clear();
        fields.clear();
        texts.clear();
    }
    const double *fields_of(const seen_record &r) const { return fields.data() + r.first_field; }
    std::string_view text_of(const seen_record &r) const { return {texts.data() + r.first_char, r.length}; }
};

bool is_data(const seen_record &r) {
    return r.fault == ZEM_FAULT_NONE && (r.status & (ZEM_IO_SEGMENT_HEADER | ZEM_IO_EOF | ZEM_IO_NOTHING)) == 0;
}

const seen_record &keep(seen_list &list, const zem_record &record, const zem_record_shape &shape, long line) {
    seen_record r{record.status,     record.fault,  record.count, shape.columns,    list.fields.size(), 0,
                  list.texts.size(), record.length, line,         record.bytes_left};
    check(record.count >= 0);
    check(record.text != nullptr);
    list.texts.append(record.text, record.length);
    int promised = record.count;
    if (is_data(r)) {
        check(shape.known && record.count >= 1);
        check(((record.status & ZEM_IO_MISMATCH) != 0) == (record.count != shape.columns));
        if (shape.columns > promised) promised = shape.columns;
    }
    if (promised > 0) {
        check(record.fields != nullptr);
        list.fields.insert(list.fields.end(), record.fields, record.fields + promised);
        r.fields = static_cast<size_t>(promised);
    }
    list.records.push_back(r);
    return list.records.back();
}

bool same_lists(const seen_list &a, const seen_list &b) {
    if (a.records.size() != b.records.size()) return false;
    for (size_t i = 0; i < a.records.size(); i++) {
        const seen_record &x = a.records[i], &y = b.records[i];
        if (x.status != y.status || x.fault != y.fault || x.count != y.count || x.columns != y.columns ||
            x.fields != y.fields || x.line != y.line || x.bytes_left != y.bytes_left || a.text_of(x) != b.text_of(y))
            return false;
        if (x.fields && memcmp(a.fields_of(x), b.fields_of(y), x.fields * sizeof(double)) != 0) return false;
    }
    return true;
}

// ------------------------------------------------------ the field oracle

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum field_kind { NUMBER, TEXT, UNDECIDED };

// A decimal number, [+-]digits[.digits][e[+-]digits], must read as strtod
// reads it; any other text is no number, except the words inf, infinity and
// nan(...) that the reader may or may not take, left undecided here.
field_kind classify(std::string_view field, double *value) {
    size_t i = 0, n = field.size();
    if (i < n && (field[i] == '+' || field[i] == '-')) i++;
    size_t digits = 0;
    while (i < n && is_digit(field[i])) i++, digits++;
    if (i < n && field[i] == '.') {
        i++;
        while (i < n && is_digit(field[i])) i++, digits++;
    }
    if (digits == 0) return i < n && field[i] != '\0' && strchr("iInN", field[i]) ? UNDECIDED : TEXT;
    if (i < n && (field[i] == 'e' || field[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (field[j] == '+' || field[j] == '-')) j++;
        if (j == n || !is_digit(field[j])) return TEXT;
        while (j < n && is_digit(field[j])) j++;
        i = j;
    }
    if (i != n) return TEXT;
    static std::string terminated;
    terminated.assign(field);
    *value = strtod(terminated.c_str(), nullptr);
    return NUMBER;
}

// What zem_parse_line must make of each line, worked out on its own.
struct line_model {
    zem_record_shape shape = {0, false};

    void check_line(const char *text, size_t length, const seen_list &list, const seen_record &r) {
        if (zem_io.multi_segment && length > 0 && text[0] == zem_io.segment_marker) {
            check(r.status == ZEM_IO_SEGMENT_HEADER && r.count == 0);
            return;
        }
        size_t i = 0;
        while (i < length && is_separator(text[i])) i++;
        if (i == length || text[i] == '#') {
            check(r.status == ZEM_IO_NOTHING);
            return;
        }
        check(r.status != ZEM_IO_NOTHING && r.status != ZEM_IO_SEGMENT_HEADER);
        const double *actual = list.fields_of(r);
        int found = 0, bad_column = -1;
        while (i < length) {
            size_t start = i;
            while (i < length && !is_separator(text[i])) i++;
            double value = 0;
            field_kind kind = classify({text + start, i - start}, &value);
            while (i < length && is_separator(text[i])) i++;
            if (found < 2 && kind == UNDECIDED) {
                follow_reader(r);
                return;
            }
            if (found < 2 && kind == TEXT) {
                bad_column = found;
                break;
            }
            if (found < r.count) {
                if (kind == NUMBER) check(memcmp(&actual[found], &value, sizeof value) == 0);
                if (kind == TEXT) check(std::isnan(actual[found]));
            }
            found++;
        }
        check(r.count == found);
        if (bad_column >= 0 || (found < 2 && !shape.known)) {
            check(r.fault == ZEM_FAULT_BAD_XY);
            return;
        }
        check(r.fault == ZEM_FAULT_NONE);
        if (!shape.known) shape = {found, true};
        check(r.columns == shape.columns);
        check(r.status == (found == shape.columns ? 0 : ZEM_IO_MISMATCH));
        for (int k = found; k < shape.columns; k++) check(std::isnan(actual[k]));
    }

    // x or y is a word the oracle does not decide: follow the reader.
    void follow_reader(const seen_record &r) {
        if (r.fault == ZEM_FAULT_NONE && !shape.known) shape = {r.columns, true};
    }
};

// ------------------------------------------------------------ the output

void append_binary(std::string &out, double value) {
    if (zem_io.single_out) {
        float single = static_cast<float>(value);
        out.append(reinterpret_cast<const char *>(&single), sizeof single);
    } else {
        out.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
}

void append_formatted(std::string &out, double value) {
    char text[64];
    int length = snprintf(text, sizeof text, zem_defaults.number_format, value);
    check(length >= 0 && static_cast<size_t>(length) < sizeof text);   // any %g fits
    out.append(text, static_cast<size_t>(length));
}

// What the record writers must write for these records, from the choices alone.
void expected_output(const seen_list &list, std::string &out) {
    out.clear();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const seen_record &r : list.records) {
        if (r.status & ZEM_IO_SEGMENT_HEADER) {
            if (zem_io.binary_out) {
                for (int i = 0; i < r.columns; i++) append_binary(out, nan);
            } else if (!zem_io.binary_in && r.length > 0) {
                out += list.text_of(r);
                out += '\n';
            } else {
                out += zem_io.segment_marker;
                out += '\n';
            }
        } else if (is_data(r)) {
            const double *fields = list.fields_of(r);
            for (int i = 0; i < r.count; i++) {
                if (zem_io.binary_out) {
                    append_binary(out, fields[i]);
                } else {
                    append_formatted(out, fields[i]);
                    out += i + 1 < r.count ? '\t' : '\n';
                }
            }
        }
    }
}

// ------------------------------------------------------- in memory

// A reused block in which each piece goes at the very end, so that a read
// past the piece (beyond the one byte a line may be followed by) leaves the
// allocation, and the space before it is poisoned: AddressSanitizer sees
// both without an allocation per piece.
class end_placed {
public:
    ~end_placed() { release(); }

    char *place(const void *bytes, size_t length, size_t room_after) {
        size_t needed = length + room_after;
        if (needed > size_) {
            release();
            size_ = needed;
            block_ = new char[size_];   // exactly this size: nothing readable after it
        }
        ASAN_UNPOISON_MEMORY_REGION(block_, size_);
        char *at = block_ + size_ - needed;
        ASAN_POISON_MEMORY_REGION(block_, static_cast<size_t>(at - block_));
        memcpy(at, bytes, length);
        return at;
    }

private:
    void release() {
        ASAN_UNPOISON_MEMORY_REGION(block_, size_);
        delete[] block_;
        block_ = nullptr;
        size_ = 0;
    }

    char *block_ = nullptr;
    size_t size_ = 0;
};

// The offset after the header lines, read as zem_read_line reads them.
size_t skip_header_lines(const uint8_t *data, size_t size, int lines, long *line_number) {
    size_t at = 0;
    for (int i = 0; i < lines && at < size; i++) {
        const void *newline = memchr(data + at, '\n', size - at);
        at = newline ? static_cast<size_t>(static_cast<const uint8_t *>(newline) - data) + 1 : size;
        ++*line_number;
    }
    return at;
}

zem_record end_record(size_t bytes_left) {
    zem_record end{};
    end.status = ZEM_IO_EOF;
    end.fault = bytes_left ? ZEM_FAULT_PARTIAL_BINARY : ZEM_FAULT_NONE;
    end.text = "";
    end.bytes_left = bytes_left;
    return end;
}

void put_record(zem_buffer *out, const seen_record &r, const zem_record &record) {
    if (r.status & ZEM_IO_SEGMENT_HEADER)
        zem_put_segment_header(out, current_io_mode(), r.columns, record.text, record.length);
    else if (is_data(r))
        zem_put_record(out, current_io_mode(), current_number_format(), record.count, record.fields);
}

void read_binary_in_memory(const uint8_t *data, size_t size, size_t at, const choices &c, seen_list &list,
                           zem_buffer *out) {
    static zem_field_buffer fields = {nullptr, 0};
    static end_placed room;
    zem_record_shape shape = starting_shape(c);
    size_t width = zem_binary_record_size(shape.columns, current_io_mode());
    for (; size - at >= width; at += width) {
        const char *bytes = room.place(data + at, width, 0);
        zem_record record = zem_decode_binary(bytes, shape.columns, &fields, current_io_mode());
        const seen_record &r = keep(list, record, shape, 0);
        bool all_nan = true;
        for (int i = 0; i < shape.columns; i++) {
            double value;
            if (zem_io.single_in) {
                float single;
                memcpy(&single, data + at + size_t(i) * sizeof single, sizeof single);
                value = single;
            } else {
                memcpy(&value, data + at + size_t(i) * sizeof value, sizeof value);
            }
            all_nan = all_nan && std::isnan(value);
            if (record.status == 0) check(memcmp(&value, &list.fields_of(r)[i], sizeof value) == 0);
        }
        check(record.status == (zem_io.multi_segment && all_nan ? ZEM_IO_SEGMENT_HEADER : 0));
        check(record.status != 0 || record.count == shape.columns);
        put_record(out, r, record);
    }
    keep(list, end_record(size - at), shape, 0);
}

void read_in_memory(const uint8_t *data, size_t size, const choices &c, seen_list &list, zem_buffer *out) {
    static zem_field_buffer fields = {nullptr, 0};
    static end_placed room;
    long line_number = 0;
    // Text streams pass over a byte order mark at their start.
    size_t text_at = !zem_io.binary_in && size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    size_t at = text_at + skip_header_lines(data + text_at, size - text_at, c.header_lines, &line_number);
    if (zem_io.binary_in) {
        read_binary_in_memory(data, size, at, c, list, out);
        return;
    }
    zem_record_shape shape = starting_shape(c);
    line_model model;
    while (at < size) {
        const uint8_t *start = data + at;
        const void *newline = memchr(start, '\n', size - at);
        size_t length = newline ? static_cast<size_t>(static_cast<const uint8_t *>(newline) - start) : size - at;
        at += length + (newline ? 1 : 0);
        ++line_number;
        if (length > 0 && start[length - 1] == '\r') --length;
        // The byte after the line, which the reader may look at, is no digit.
        char *line = room.place(start, length, 1);
        line[length] = newline ? '\n' : '\0';
        zem_record record = zem_parse_line(line, length, &shape, &fields, current_io_mode());
        check(record.text == line && record.length == length);
        if (record.status == ZEM_IO_NOTHING) {
            // Nothing to keep; the model must agree that there is nothing.
            seen_record nothing{record.status, record.fault, record.count, shape.columns, 0, 0, 0, 0, line_number, 0};
            model.check_line(line, length, list, nothing);
            continue;
        }
        const seen_record &r = keep(list, record, shape, line_number);
        model.check_line(line, length, list, r);
        put_record(out, r, record);
    }
    keep(list, end_record(0), shape, 0);
}

// ------------------------------------------------------- through streams

int reused_memfd(const char *name) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    check(fd >= 0);
    return fd;
}

void fill_memfd(int fd, const uint8_t *data, size_t size) {
    check(ftruncate(fd, 0) == 0);
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        check(n > 0);
        done += static_cast<size_t>(n);
    }
    check(lseek(fd, 0, SEEK_SET) == 0);
}

bool memfd_holds(int fd, const char *expected, size_t length) {
    static std::vector<char> contents;
    contents.resize(length + 1);
    size_t got = 0;
    for (;;) {
        ssize_t n = pread(fd, contents.data() + got, contents.size() - got, static_cast<off_t>(got));
        check(n >= 0);
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got > length) return false;
    }
    return got == length && (length == 0 || memcmp(contents.data(), expected, length) == 0);
}

void skip_header_lines(zem_file *in, const choices &c) {
    static char header[5120];
    for (int i = 0; i < c.header_lines; i++)
        if (!zem_read_line(header, c.header_size, in)) break;
}

void read_by_records(zem_file *in, const choices &c, seen_list &list) {
    zem_record_shape shape = starting_shape(c);
    skip_header_lines(in, c);
    for (;;) {
        zem_record record = zem_read_record(in, &shape);
        keep(list, record, shape, record.line);
        if (record.status & ZEM_IO_EOF) return;
    }
}

void read_binary_blocks(zem_file *in, const choices &c, zem_record_shape shape, seen_list &list) {
    static zem_field_buffer fields = {nullptr, 0};
    static std::string copy;
    size_t width = zem_binary_record_size(shape.columns, current_io_mode()), length;
    while (const char *block = zem_read_units(in, width, c.block_size, &length)) {
        check(length > 0);
        copy.assign(block, length);
        size_t at = 0;
        for (; length - at >= width; at += width)
            keep(list, zem_decode_binary(copy.data() + at, shape.columns, &fields, current_io_mode()), shape, 0);
        if (at < length) {
            keep(list, end_record(length - at), shape, 0);
            check(!zem_read_units(in, width, c.block_size, &length));
            return;
        }
    }
    keep(list, end_record(0), shape, 0);
}

void read_line_blocks(zem_file *in, const choices &c, zem_record_shape shape, seen_list &list) {
    static zem_field_buffer fields = {nullptr, 0};
    static std::string copy;
    long line_number = zem_line_number(in);
    size_t block_length;
    bool last_block = false;
    while (const char *block = zem_read_lines(in, c.block_size, &block_length)) {
        // Whole lines only: a block that does not end in a newline is the last.
        check(block_length > 0 && !last_block);
        last_block = block[block_length - 1] != '\n';
        copy.assign(block, block_length);   // NUL-terminated, as project's copy
        const char *line = copy.data(), *end = line + block_length;
        while (line < end) {
            const char *newline = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
            size_t length = static_cast<size_t>((newline ? newline : end) - line);
            if (length > 0 && line[length - 1] == '\r') --length;
            ++line_number;
            zem_record record = zem_parse_line(line, length, &shape, &fields, current_io_mode());
            line = newline ? newline + 1 : end;
            if (record.status != ZEM_IO_NOTHING) keep(list, record, shape, line_number);
        }
    }
    keep(list, end_record(0), shape, 0);
}

// As project reads a source: records one by one up to the first data record
// (the field count is then known), then blocks, which the caller cuts.
void read_by_blocks(zem_file *in, const choices &c, seen_list &list) {
    zem_record_shape shape = starting_shape(c);
    skip_header_lines(in, c);
    for (;;) {
        zem_record record = zem_read_record(in, &shape);
        const seen_record &r = keep(list, record, shape, record.line);
        if (record.status & ZEM_IO_EOF) return;
        if (shape.known && is_data(r)) break;
    }
    if (zem_io.binary_in)
        read_binary_blocks(in, c, shape, list);
    else
        read_line_blocks(in, c, shape, list);
}

void write_records(zem_file *out, const seen_list &list) {
    static zem_buffer header = {nullptr, 0, 0};
    for (const seen_record &r : list.records) {
        if (r.status & ZEM_IO_SEGMENT_HEADER) {
            header.length = 0;
            std::string_view text = list.text_of(r);
            zem_put_segment_header(&header, current_io_mode(), r.columns, text.data(), text.size());
            zem_write(out, header.data, header.length);
        } else if (is_data(r)) {
            check(zem_output(out, r.count, list.fields_of(r)) == r.count);
        }
    }
}

void check_streams(const uint8_t *data, size_t size, const choices &c, const seen_list &expected,
                   const zem_buffer &expected_output) {
    static int in_fd = reused_memfd("fuzz_records_in"), out_fd = reused_memfd("fuzz_records_out");
    static seen_list list;
    list.clear();
    fill_memfd(in_fd, data, size);
    zem_file *in = zem_open_fd(in_fd, false, false, c.capacity);
    if (c.path == choices::RECORDS)
        read_by_records(in, c, list);
    else
        read_by_blocks(in, c, list);
    zem_close(in);
    check(same_lists(list, expected));

    check(ftruncate(out_fd, 0) == 0 && lseek(out_fd, 0, SEEK_SET) == 0);
    zem_file *out = zem_open_fd(out_fd, true, false, c.capacity);
    write_records(out, list);
    check(zem_close(out) == 0);
    check(memfd_holds(out_fd, expected_output.data, expected_output.length));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    choices c = take_choices(data);
    data += 3;
    size -= 3;

    static seen_list records;
    static zem_buffer output = {nullptr, 0, 0};
    static std::string expected;
    records.clear();
    output.length = 0;
    read_in_memory(data, size, c, records, &output);
    expected_output(records, expected);
    check(output.length == expected.size() &&
          (expected.empty() || memcmp(output.data, expected.data(), expected.size()) == 0));

    if (c.path != choices::MEMORY_ONLY) check_streams(data, size, c, records, output);
    return 0;
}
