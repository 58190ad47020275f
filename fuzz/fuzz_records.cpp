// Arbitrary bytes as a data file, cut into records in three ways that must
// agree: line by line in memory with zem_parse_line / zem_decode_binary (as
// project's worker threads read blocks), through a stream record by record
// with zem_read_record, and through a stream as project reads a source: the
// first records one by one, the rest in blocks from zem_read_lines or
// zem_read_units. Every field is checked against strtod on the field's
// text, and the output of the records against snprintf with the number
// format.
//
// The memory path costs no system call, so it runs for every input; the
// streams, over one reused memfd, for one input in four.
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
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "records_internal.h"
#include "streams_internal.h"

namespace {

// The line of the failed check goes to stderr with the crash.
void check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    fprintf(stderr, "fuzz_records: check on line %d failed\n", line);
    abort();
}

// ---------------------------------------------------------------- choices

struct choices {
    int header_lines;
    int header_size;               // zem_read_line buffer for header lines
    int binary_columns;
    enum { RECORDS, BLOCKS, MEMORY_ONLY } path;
    size_t capacity;               // stream buffer
    size_t block_size;             // zem_read_lines / zem_read_units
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
    static const char *formats[] = {"%.12g", "%.3f", "%10.4e", "%g", "%.17g", "%f", "%.0f", "%+.8lg"};
    strcpy(zem_defaults.number_format, formats[((mode >> 6) & 3) | ((shape >> 3) & 4)]);

    static const int header_sizes[] = {ZEM_TEXT_LIMIT, 16, 2, 1};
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

// One record as a reader returned it, copied out of the reader's buffers.
struct seen_record {
    int status;
    zem_record_fault fault;
    int count;
    int columns;                   // shape.columns after the read
    std::vector<double> fields;    // max(count, columns) values, as promised
    std::string text;
    long line;
    size_t bytes_left;
};

bool is_data(const seen_record &r) {
    return r.fault == ZEM_FAULT_NONE && (r.status & (ZEM_IO_SEGMENT_HEADER | ZEM_IO_EOF | ZEM_IO_NOTHING)) == 0;
}

seen_record keep(const zem_record &record, const zem_record_shape &shape, long line) {
    seen_record r{record.status, record.fault, record.count, shape.columns, {}, {}, line, record.bytes_left};
    check(record.count >= 0);
    check(record.text != nullptr);
    r.text.assign(record.text, record.length);
    int promised = record.count;
    if (is_data(r)) {
        check(shape.known && record.count >= 1);
        check(((record.status & ZEM_IO_MISMATCH) != 0) == (record.count != shape.columns));
        if (shape.columns > promised) promised = shape.columns;
    }
    if (promised > 0) {
        check(record.fields != nullptr);
        r.fields.assign(record.fields, record.fields + promised);
    }
    return r;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_record(const seen_record &a, const seen_record &b) {
    return a.status == b.status && a.fault == b.fault && a.count == b.count && a.columns == b.columns &&
           same_bits(a.fields, b.fields) && a.text == b.text && a.line == b.line && a.bytes_left == b.bytes_left;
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
field_kind classify(const std::string &field, double *value) {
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
    *value = strtod(field.c_str(), nullptr);
    return NUMBER;
}

// What zem_parse_line must make of one line, worked out on its own.
struct line_model {
    zem_record_shape shape = {0, false};

    void check_line(const char *text, size_t length, const seen_record &r) {
        if (zem_io.multi_segment && length > 0 && text[0] == zem_io.segment_marker) {
            check(r.status == ZEM_IO_SEGMENT_HEADER && r.count == 0);
            return;
        }
        std::vector<std::string> fields;
        for (size_t i = 0; i < length;) {
            if (is_separator(text[i])) {
                i++;
                continue;
            }
            size_t start = i;
            while (i < length && !is_separator(text[i])) i++;
            fields.emplace_back(text + start, i - start);
        }
        if (fields.empty() || fields[0][0] == '#') {
            check(r.status == ZEM_IO_NOTHING);
            return;
        }
        check(r.status != ZEM_IO_NOTHING && r.status != ZEM_IO_SEGMENT_HEADER);
        int found = 0, bad_column = -1;
        for (const std::string &field : fields) {
            double value = 0;
            field_kind kind = classify(field, &value);
            if (found < 2 && kind == UNDECIDED) {
                give_up_on_line(r);
                return;
            }
            if (found < 2 && kind == TEXT) {
                bad_column = found;
                break;
            }
            if (found < r.count) {
                double actual = r.fields[found];
                if (kind == NUMBER) check(memcmp(&actual, &value, sizeof value) == 0);
                if (kind == TEXT) check(std::isnan(actual));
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
        for (int i = found; i < shape.columns; i++) check(std::isnan(r.fields[i]));
    }

    // x or y is a word the oracle does not decide: follow the reader.
    void give_up_on_line(const seen_record &r) {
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
    char small[64];
    int length = snprintf(small, sizeof small, zem_defaults.number_format, value);
    check(length >= 0);
    if (static_cast<size_t>(length) < sizeof small) {
        out.append(small, static_cast<size_t>(length));
        return;
    }
    std::string large(static_cast<size_t>(length) + 1, '\0');
    snprintf(large.data(), large.size(), zem_defaults.number_format, value);
    out.append(large.data(), static_cast<size_t>(length));
}

// What the record writers must write for these records, from the choices alone.
std::string expected_output(const std::vector<seen_record> &records) {
    std::string out;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const seen_record &r : records) {
        if (r.status & ZEM_IO_SEGMENT_HEADER) {
            if (zem_io.binary_out)
                for (int i = 0; i < r.columns; i++) append_binary(out, nan);
            else if (!zem_io.binary_in && !r.text.empty())
                out += r.text + '\n';
            else
                out += std::string{zem_io.segment_marker, '\n'};
        } else if (is_data(r)) {
            for (int i = 0; i < r.count; i++) {
                if (zem_io.binary_out) {
                    append_binary(out, r.fields[i]);
                } else {
                    append_formatted(out, r.fields[i]);
                    out += i + 1 < r.count ? '\t' : '\n';
                }
            }
        }
    }
    return out;
}

// ------------------------------------------------------- in memory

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

std::vector<seen_record> read_in_memory(const uint8_t *data, size_t size, const choices &c, zem_buffer *out) {
    static zem_field_buffer fields = {nullptr, 0};
    const zem_number_format &format = zem_current_number_format();
    std::vector<seen_record> records;
    long line_number = 0;
    size_t at = skip_header_lines(data, size, c.header_lines, &line_number);

    auto write = [&](const seen_record &r, const zem_record &record) {
        if (r.status & ZEM_IO_SEGMENT_HEADER)
            zem_put_segment_header(out, r.columns, record.text, record.length);
        else if (is_data(r))
            zem_put_record(out, format, record.count, record.fields);
    };

    if (zem_io.binary_in) {
        zem_record_shape shape = starting_shape(c);
        size_t width = zem_binary_record_size(shape.columns);
        for (; size - at >= width; at += width) {
            // Each record in a block of its own, so that a read past it is seen.
            std::unique_ptr<char[]> bytes(new char[width]);
            memcpy(bytes.get(), data + at, width);
            zem_record record = zem_decode_binary(bytes.get(), shape.columns, &fields);
            seen_record r = keep(record, shape, 0);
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
                if (record.status == 0) check(memcmp(&value, &r.fields[size_t(i)], sizeof value) == 0);
            }
            check(record.status == (zem_io.multi_segment && all_nan ? ZEM_IO_SEGMENT_HEADER : 0));
            check(record.status != 0 || record.count == shape.columns);
            write(r, record);
            records.push_back(std::move(r));
        }
        records.push_back(keep(end_record(size - at), shape, 0));
        return records;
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
        // The line in a block of its own and one byte more, which the reader
        // may look at but which is no digit.
        std::unique_ptr<char[]> line(new char[length + 1]);
        memcpy(line.get(), start, length);
        line[length] = newline ? '\n' : '\0';
        zem_record record = zem_parse_line(line.get(), length, &shape, &fields);
        check(record.text == line.get() && record.length == length);
        seen_record r = keep(record, shape, line_number);
        model.check_line(line.get(), length, r);
        if (record.status == ZEM_IO_NOTHING) continue;
        write(r, record);
        records.push_back(std::move(r));
    }
    records.push_back(keep(end_record(0), shape, 0));
    return records;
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

std::string memfd_contents(int fd) {
    std::string contents;
    char chunk[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, chunk, sizeof chunk, at);
        check(n >= 0);
        if (n == 0) return contents;
        contents.append(chunk, static_cast<size_t>(n));
        at += n;
    }
}

void skip_header_lines(zem_file *in, const choices &c) {
    std::vector<char> header(static_cast<size_t>(c.header_size));
    for (int i = 0; i < c.header_lines; i++)
        if (!zem_read_line(header.data(), c.header_size, in)) break;
}

std::vector<seen_record> read_by_records(zem_file *in, const choices &c) {
    std::vector<seen_record> records;
    zem_record_shape shape = starting_shape(c);
    skip_header_lines(in, c);
    for (;;) {
        zem_record record = zem_read_record(in, &shape);
        records.push_back(keep(record, shape, record.line));
        if (record.status & ZEM_IO_EOF) return records;
    }
}

// As project reads a source: records one by one up to the first data record
// (the field count is then known), then blocks, which the caller cuts.
std::vector<seen_record> read_by_blocks(zem_file *in, const choices &c) {
    static zem_field_buffer fields = {nullptr, 0};
    std::vector<seen_record> records;
    zem_record_shape shape = starting_shape(c);
    skip_header_lines(in, c);
    for (;;) {
        zem_record record = zem_read_record(in, &shape);
        records.push_back(keep(record, shape, record.line));
        if (record.status & ZEM_IO_EOF) return records;
        if (shape.known && is_data(records.back())) break;
    }

    if (zem_io.binary_in) {
        size_t width = zem_binary_record_size(shape.columns), length;
        while (const char *block = zem_read_units(in, width, c.block_size, &length)) {
            check(length > 0);
            std::string copy(block, length);
            size_t at = 0;
            for (; length - at >= width; at += width)
                records.push_back(keep(zem_decode_binary(copy.data() + at, shape.columns, &fields), shape, 0));
            if (at < length) {
                records.push_back(keep(end_record(length - at), shape, 0));
                check(!zem_read_units(in, width, c.block_size, &length));
                return records;
            }
        }
        records.push_back(keep(end_record(0), shape, 0));
        return records;
    }

    long line_number = zem_line_number(in);
    size_t block_length;
    bool last_block = false;
    while (const char *block = zem_read_lines(in, c.block_size, &block_length)) {
        // Whole lines only: a block that does not end in a newline is the last.
        check(block_length > 0 && !last_block);
        last_block = block[block_length - 1] != '\n';
        std::string copy(block, block_length);   // NUL-terminated, as project's copy
        const char *line = copy.data(), *end = line + block_length;
        while (line < end) {
            const char *newline = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
            size_t length = static_cast<size_t>((newline ? newline : end) - line);
            if (length > 0 && line[length - 1] == '\r') --length;
            ++line_number;
            zem_record record = zem_parse_line(line, length, &shape, &fields);
            line = newline ? newline + 1 : end;
            if (record.status != ZEM_IO_NOTHING) records.push_back(keep(record, shape, line_number));
        }
    }
    records.push_back(keep(end_record(0), shape, 0));
    return records;
}

void write_records(zem_file *out, const std::vector<seen_record> &records) {
    zem_buffer header = {nullptr, 0, 0};
    for (const seen_record &r : records) {
        if (r.status & ZEM_IO_SEGMENT_HEADER) {
            header.length = 0;
            zem_put_segment_header(&header, r.columns, r.text.data(), r.text.size());
            zem_write(out, header.data, header.length);
        } else if (is_data(r)) {
            check(zem_output(out, r.count, r.fields.data()) == r.count);
        }
    }
    zem_buffer_free(&header);
}

void check_streams(const uint8_t *data, size_t size, const choices &c, const std::vector<seen_record> &expected,
                   const zem_buffer &expected_output) {
    static int in_fd = reused_memfd("fuzz_records_in"), out_fd = reused_memfd("fuzz_records_out");
    fill_memfd(in_fd, data, size);
    zem_file *in = zem_open_fd(in_fd, false, false, c.capacity);
    std::vector<seen_record> records = c.path == choices::RECORDS ? read_by_records(in, c) : read_by_blocks(in, c);
    zem_close(in);
    check(records.size() == expected.size());
    for (size_t i = 0; i < records.size(); i++) check(same_record(records[i], expected[i]));

    check(ftruncate(out_fd, 0) == 0 && lseek(out_fd, 0, SEEK_SET) == 0);
    zem_file *out = zem_open_fd(out_fd, true, false, c.capacity);
    write_records(out, records);
    check(zem_close(out) == 0);
    std::string written = memfd_contents(out_fd);
    check(written.size() == expected_output.length &&
          (written.empty() || memcmp(written.data(), expected_output.data, written.size()) == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    choices c = take_choices(data);
    data += 3;
    size -= 3;

    static zem_buffer output = {nullptr, 0, 0};
    output.length = 0;
    std::vector<seen_record> records = read_in_memory(data, size, c, &output);
    std::string expected = expected_output(records);
    check(output.length == expected.size() &&
          (expected.empty() || memcmp(output.data, expected.data(), expected.size()) == 0));

    if (c.path != choices::MEMORY_ONLY) check_streams(data, size, c, records, output);
    return 0;
}
