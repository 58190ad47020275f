// Data records in and out: ASCII fields, comments, segment headers, field
// counts, binary doubles and floats, round trips, and the faults that end a
// run (x or y unreadable, a partial binary record).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "records_internal.h"
#include "streams_internal.h"
#include "zem_test_files.h"

namespace {

// The tests write small files of text or raw bytes, read them back record by record, and compare
// status, field count, values and record text. Thin helpers pass one shared set of options and one
// shared reader state to the record functions, so a test changes a flag in zem_io and the next
// call obeys it. A read leaves its status, text and fault in input, which must be looked at before
// the next read replaces them. Output tests run the other way: a callback writes to a stream, the
// stream is closed, and the file's bytes are compared. The last test bypasses the streams and
// compares field parsing with strtod.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
// Capacities of 2 and 5 bytes are shorter than most test lines, so fields, line ends and binary
// numbers get split across buffer refills. The results must not depend on where the cuts fall.
const size_t capacities[] = {2, 5, 64, ZEM_STREAM_BUFFER};

// The options of the test's run and the state of its reader, as a
// program holds them; the helpers below hand them to the record functions.
zem_common_options options;
// A reference into options, so the assignment in SetUp resets what the tests see through this
// name, and a flag set here is a flag set in options.
zem_io_record &zem_io = options.io;
zem_defaults_record &zem_defaults = options.defaults;
// Shared by the reading helper and the header writer: a segment header just read is where the
// writer finds its text.
zem_input_state input;
// Storage for the lower-level reader alone. Records read through zem_input use the state above
// instead.
zem_field_buffer fields;

// Gives each test default options and an emptied reader state, since both live at namespace scope
// and would otherwise carry flags and text over from the test before.
class zem_records : public ::testing::Test {
protected:
    void SetUp() override {
        static char name[] = "/usr/bin/zemtest";   // zem_program_name points into it
        char *argv[] = {name, nullptr};
        zem_begin(1, argv);
        options = zem_default_common_options();
        zem_input_state_free(&input);
    }
};

// Worked out anew on each call, so a test can switch between ASCII and binary, or single and
// double, between two reads.
zem_io_mode io_mode() { return zem_io_mode_of(zem_io); }

// The leading :: selects the library function rather than this helper of the same name. n_columns
// goes in as the expected count and, when it is 0, comes back set by the first data record.
int zem_input(zem_file *stream, int *n_columns, double **values) {
    return ::zem_input(&input, stream, io_mode(), n_columns, values);
}

zem_record zem_read_record(zem_file *stream, zem_record_shape *shape) {
    return ::zem_read_record(stream, shape, &fields, io_mode());
}

// The format is compiled on each call, so a test that copies a new text into number_format sees it
// used by the next record.
int zem_output(zem_file *stream, int n, const double *values) {
    return ::zem_output(stream, io_mode(), zem_compile_format(zem_defaults.number_format), n, values);
}

void zem_write_segment_header(zem_file *stream, int n_columns) {
    ::zem_write_segment_header(stream, io_mode(), n_columns, input);
}

// Rewrites the file and opens it afresh, so loops over capacities can reuse one name and still
// start at the first byte. The caller closes the stream.
zem_file *open_text(const std::string &name, const std::string &bytes, size_t capacity = ZEM_STREAM_BUFFER) {
    std::string path = zem_test_path(name);
    zem_test_write(path, bytes);
    return zem_open_fd(open(path.c_str(), O_RDONLY), false, true, capacity);
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything and must get its
// data from its own body or from namespace scope.
std::string output_of(const std::string &name, void (*write_records)(zem_file *)) {
    std::string path = zem_test_path(name);
    zem_file *stream = zem_open(path.c_str(), "w");
    write_records(stream);
    // Closing comes before reading back, because records still in the stream's buffer would be
    // absent from the file.
    EXPECT_EQ(zem_close(stream), 0);
    return zem_test_read(path);
}

// Reads one record and checks status, fields and values (NaN equals NaN).
void expect_record(zem_file *stream, int *n_columns, int status, const std::vector<double> &expected) {
    double *values = nullptr;
    int found = zem_input(stream, n_columns, &values);
    // A failed ASSERT leaves this helper only; the calling test carries on with its next record.
    ASSERT_EQ(input.status, status) << input.record_text;
    // Segment headers and the end of data carry no fields: the count must be 0 and expected is not
    // looked at.
    if (status != 0 && status != ZEM_IO_MISMATCH) {
        EXPECT_EQ(found, 0);
        return;
    }
    // The sizes must agree before the loop, which indexes values by the length of expected.
    ASSERT_EQ(found, static_cast<int>(expected.size())) << input.record_text;
    for (size_t i = 0; i < expected.size(); i++) {
        // NaN compares unequal even to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(values[i])) << "field " << i << " of " << input.record_text;
        else
            EXPECT_EQ(values[i], expected[i]) << "field " << i << " of " << input.record_text;
    }
}

TEST_F(zem_records, ascii_fields_split_at_blanks_tabs_and_commas) {
    const std::string text = "# comment\n\n   \t\n1 2 3\n4,5,6\n  7\t8 ,9\r\n\t# x y z\n10,,11  12\n ,, \n";
    for (size_t capacity : capacities) {
        zem_file *stream = open_text("fields.txt", text, capacity);
        int n_columns = 0;
        expect_record(stream, &n_columns, 0, {1, 2, 3});
        EXPECT_EQ(n_columns, 3);
        EXPECT_STREQ(input.record_text, "1 2 3");
        EXPECT_EQ(zem_line_number(stream), 4);
        expect_record(stream, &n_columns, 0, {4, 5, 6});
        EXPECT_STREQ(input.record_text, "4,5,6");
        expect_record(stream, &n_columns, 0, {7, 8, 9});
        EXPECT_STREQ(input.record_text, "  7\t8 ,9");
        // Two blanks, 7, a tab, 8, a blank, a comma and 9 make 8 characters; the carriage return
        // is not part of the record.
        EXPECT_EQ(input.record_length, 8u);
        expect_record(stream, &n_columns, 0, {10, 11, 12});
        EXPECT_EQ(zem_line_number(stream), 8);
        expect_record(stream, &n_columns, ZEM_IO_EOF, {});
        // Reading again at the end must report the end again and leave the column count as it was.
        expect_record(stream, &n_columns, ZEM_IO_EOF, {});
        EXPECT_EQ(n_columns, 3);
        zem_close(stream);
    }
}

TEST_F(zem_records, number_forms) {
    struct number_case {
        const char *line;
        std::vector<double> values;
    };
    // Overflow gives an infinity and underflow gives zero. From the third column on, a field that
    // is not wholly a number, such as "12abc", reads as NaN and the record is still accepted; in x
    // or y that would be a fault.
    const number_case cases[] = {
        {"+1.5 -2e3 nan", {1.5, -2000, nan_value}},
        {"NaN inf -Inf", {nan_value, inf_value, -inf_value}},
        {"1e400 -1e400 1e-400", {inf_value, -inf_value, 0.0}},
        {".5 5. 4.9406564584124654e-324", {0.5, 5.0, 4.9406564584124654e-324}},
        {"1 2 STATION_A", {1, 2, nan_value}},
        {"1 2 12abc", {1, 2, nan_value}},
        {"1 2 +-3", {1, 2, nan_value}},
        {"1 2 0x10", {1, 2, nan_value}},
        {"-0 +0 123456789012345678901234567890", {-0.0, 0.0, 1.2345678901234568e29}},
        {"0.1 0.2 0.30000000000000004", {0.1, 0.2, 0.30000000000000004}},
    };
    for (const auto &c : cases) {
        zem_file *stream = open_text("number.txt", std::string(c.line) + "\n");
        int n_columns = 0;
        expect_record(stream, &n_columns, 0, c.values);
        zem_close(stream);
    }
    // The sign of zero survives.
    zem_file *stream = open_text("zero.txt", "-0 1\n");
    int n_columns = 2;
    double *values;
    zem_input(stream, &n_columns, &values);
    // -0.0 == 0.0 is true, so the comparison in the table above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(values[0]));
    zem_close(stream);
}

TEST_F(zem_records, a_different_field_count_is_a_mismatch) {
    zem_file *stream = open_text("mismatch.txt", "1 2 3\n4 5\n6 7 8 9\n10 11 12\n");
    int n_columns = 0;
    double *values;
    expect_record(stream, &n_columns, 0, {1, 2, 3});
    // Fewer fields: the missing ones read as NaN, so n_columns values are there.
    EXPECT_EQ(zem_input(stream, &n_columns, &values), 2);
    EXPECT_EQ(input.status, ZEM_IO_MISMATCH);
    EXPECT_EQ(values[1], 5.0);
    EXPECT_TRUE(std::isnan(values[2]));
    // Extra fields are kept: the call returns 4 although 3 were expected.
    expect_record(stream, &n_columns, ZEM_IO_MISMATCH, {6, 7, 8, 9});
    expect_record(stream, &n_columns, 0, {10, 11, 12});
    EXPECT_EQ(n_columns, 3);   // a mismatch does not change the expectation
    zem_close(stream);

    stream = open_text("fixed.txt", "1 2 3\n");
    n_columns = 2;   // known beforehand
    expect_record(stream, &n_columns, ZEM_IO_MISMATCH, {1, 2, 3});
    zem_close(stream);
}

TEST_F(zem_records, segment_headers_with_m) {
    zem_parse_segment_option(zem_io, "");
    // The comment line after the bare ">" is skipped, so the header is followed directly by the
    // record 5 6.
    const std::string text = "> first -Z1\n1 2\n3 4\n>\n# between\n5 6\n> last\n";
    for (size_t capacity : capacities) {
        zem_file *stream = open_text("segments.txt", text, capacity);
        int n_columns = 0;
        expect_record(stream, &n_columns, ZEM_IO_SEGMENT_HEADER, {});
        EXPECT_STREQ(input.record_text, "> first -Z1");
        EXPECT_EQ(n_columns, 0);   // a header does not set the count
        expect_record(stream, &n_columns, 0, {1, 2});
        expect_record(stream, &n_columns, 0, {3, 4});
        expect_record(stream, &n_columns, ZEM_IO_SEGMENT_HEADER, {});
        EXPECT_STREQ(input.record_text, ">");
        expect_record(stream, &n_columns, 0, {5, 6});
        expect_record(stream, &n_columns, ZEM_IO_SEGMENT_HEADER, {});
        EXPECT_STREQ(input.record_text, "> last");
        expect_record(stream, &n_columns, ZEM_IO_EOF, {});
        zem_close(stream);
    }
    // The new marker replaces the old one in the same options, and the header text still begins
    // with the marker itself.
    zem_parse_segment_option(zem_io, "%");
    zem_file *stream = open_text("percent.txt", "% cruise 7\n1 2\n");
    int n_columns = 0;
    expect_record(stream, &n_columns, ZEM_IO_SEGMENT_HEADER, {});
    EXPECT_STREQ(input.record_text, "% cruise 7");
    expect_record(stream, &n_columns, 0, {1, 2});
    zem_close(stream);
}

TEST_F(zem_records, long_records_are_read_whole) {
    std::string line;
    std::vector<double> expected;
    for (int i = 0; i < 12000; i++) {
        // The fraction .125 is exact in binary, so exact comparison is fair. Separators alternate
        // between a tab and a comma with a blank, and the last one stays at the end of the line,
        // where it must not create another field.
        line += std::to_string(i) + ".125" + (i % 3 ? "\t" : ", ");
        expected.push_back(i + 0.125);
    }
    ASSERT_GT(line.size(), 100000u);
    for (size_t capacity : capacities) {
        zem_file *stream = open_text("long.txt", "# header\n" + line + "\n1 2\n", capacity);
        int n_columns = 0;
        expect_record(stream, &n_columns, 0, expected);
        EXPECT_EQ(n_columns, 12000);
        // The whole text must survive, about 113,000 characters including the trailing tab,
        // however many refills it took.
        EXPECT_EQ(std::string(input.record_text), line);
        EXPECT_EQ(input.record_length, line.size());
        expect_record(stream, &n_columns, ZEM_IO_MISMATCH, {1, 2});
        zem_close(stream);
    }
}

TEST_F(zem_records, line_numbers_count_headers_and_comments) {
    zem_file *stream = open_text("numbers.txt", "x y\nunits\n# c\n\n1 2\n");
    char header[ZEM_TEXT_LIMIT];
    zem_read_line(header, sizeof header, stream);
    zem_read_line(header, sizeof header, stream);
    EXPECT_STREQ(header, "units");
    int n_columns = 0;
    expect_record(stream, &n_columns, 0, {1, 2});
    EXPECT_EQ(zem_line_number(stream), 5);
    zem_close(stream);
}

TEST_F(zem_records, faults_are_returned_by_the_reader_underneath) {
    zem_file *stream = open_text("faults.txt", "1 2\nabc 3\n4\n5 6\n");
    // Not known yet, so the first good record fixes the count at 2. The later reads are judged
    // against that.
    zem_record_shape shape = {0, false};
    zem_record record = zem_read_record(stream, &shape);
    EXPECT_EQ(record.count, 2);
    EXPECT_EQ(record.fault, ZEM_FAULT_NONE);
    EXPECT_EQ(record.line, 1);
    EXPECT_TRUE(shape.known);
    record = zem_read_record(stream, &shape);
    EXPECT_EQ(record.fault, ZEM_FAULT_BAD_XY);
    // The text is taken together with its length, which marks where the record ends.
    EXPECT_EQ(std::string(record.text, record.length), "abc 3");
    EXPECT_EQ(record.line, 2);
    // Known count: one field is a mismatch the caller reports.
    record = zem_read_record(stream, &shape);
    EXPECT_EQ(record.count, 1);
    EXPECT_EQ(record.fault, ZEM_FAULT_NONE);
    EXPECT_EQ(record.status, ZEM_IO_MISMATCH);
    record = zem_read_record(stream, &shape);
    EXPECT_EQ(record.count, 2);
    EXPECT_EQ(record.fields[1], 6.0);
    zem_close(stream);
}

// Any count a user can give is a count: the largest is read as that count,
// and only the `known` flag says that the first record sets the count.
TEST_F(zem_records, every_column_count_is_a_real_count) {
    // Builds the line "1 2 3 ..." with exactly ZEM_TEXT_LIMIT fields.
    std::string line = "1";
    for (int i = 2; i <= ZEM_TEXT_LIMIT; i++) line.append(" ").append(std::to_string(i));
    zem_file *stream = open_text("wide.txt", line + "\n1 2\n");
    zem_record_shape shape = {ZEM_TEXT_LIMIT, true};
    EXPECT_EQ(zem_read_record(stream, &shape).status, 0);
    zem_record short_record = zem_read_record(stream, &shape);
    EXPECT_EQ(short_record.status, ZEM_IO_MISMATCH);
    EXPECT_EQ(short_record.count, 2);
    // The short record has two fields, and the places up to the expected count are filled with
    // NaN, right to the last one.
    EXPECT_TRUE(std::isnan(short_record.fields[ZEM_TEXT_LIMIT - 1]));
    zem_close(stream);

    zem_io.binary_in = 1;
    // Enough doubles for two full records, so the third read below meets the end exactly at a
    // record boundary.
    std::vector<double> values(2 * ZEM_TEXT_LIMIT, 1.0);
    stream = open_text("wide.bin", std::string(reinterpret_cast<const char *>(values.data()), values.size() * 8));
    int n_columns = ZEM_TEXT_LIMIT;
    double *read_values;
    EXPECT_EQ(zem_input(stream, &n_columns, &read_values), ZEM_TEXT_LIMIT);
    EXPECT_EQ(zem_input(stream, &n_columns, &read_values), ZEM_TEXT_LIMIT);
    EXPECT_EQ(zem_input(stream, &n_columns, &read_values), 0);
    EXPECT_EQ(input.status, ZEM_IO_EOF);
    zem_close(stream);
}

// Lines cut into blocks by the caller read exactly as the stream reader
// reads them.
TEST_F(zem_records, parsed_lines_match_the_stream_reader) {
    const char *lines[] = {"1 2 3", "  # note", "", "> header", "4,5,6", "7 8", "x 9 9", "1e400 2 3"};
    zem_io.multi_segment = 1;
    std::string text;
    for (const char *line : lines) text += std::string(line) + "\n";
    zem_file *stream = open_text("lines.txt", text);
    // Each path keeps its own shape, so each must work out the count of 3 from its first record by
    // itself.
    zem_record_shape from_stream = {0, false}, from_lines = {0, false};
    zem_field_buffer buffer = {nullptr, 0};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        zem_record parsed = zem_parse_line(line, strlen(line), &from_lines, &buffer, io_mode());
        // The line parser reports comments and empty lines, while the stream reader skips them on
        // its own. Reading from the stream here would put the two one record apart.
        if (parsed.status == ZEM_IO_NOTHING) continue;
        zem_record read = zem_read_record(stream, &from_stream);
        EXPECT_EQ(parsed.status, read.status);
        EXPECT_EQ(parsed.fault, read.fault);
        EXPECT_EQ(parsed.count, read.count);
        EXPECT_EQ(std::string(parsed.text, parsed.length), std::string(read.text, read.length));
        // Fields are compared only up to the count found and only without a fault, which keeps the
        // NaN of "x 9 9" and the filler after "7 8" out of an equality test that NaN would fail.
        for (int i = 0; i < parsed.count && parsed.fault == ZEM_FAULT_NONE; i++)
            EXPECT_EQ(parsed.fields[i], read.fields[i]);
    }
    // The record "7 8" was a mismatch and did not replace the count set by "1 2 3".
    EXPECT_EQ(from_lines.columns, 3);
    // The parser allocated these values through the buffer, and the caller who owns the buffer
    // releases them.
    zem_free(buffer.values);
    zem_close(stream);
}

// zem_input returns -1 at a record it cannot read; the fault's message names
// the line.
TEST_F(zem_records, unreadable_x_or_y_is_returned_naming_the_line) {
    struct fault_case {
        std::string text;
        std::string message;
    };
    const fault_case cases[] = {
        {"# c\n1 2\nabc 3\n", "zemtest: Cannot read x or y in line 3: abc 3\n"},
        {"1 2\n\n3 north\n", "zemtest: Cannot read x or y in line 3: 3 north\n"},
        {"5\n", "zemtest: Cannot read x or y in line 1: 5\n"},
        {"1 2\n> segment\n", "zemtest: Cannot read x or y in line 2: > segment\n"},   // no -M
        {"1,2\n1e5x,7\r\n", "zemtest: Cannot read x or y in line 2: 1e5x,7\n"},
        // Words in line 1 are column names: the message says what reads them.
        {"lon,lat,depth,mag\n1,2,3,4\n",
         "zemtest: Cannot read x or y in line 1: lon,lat,depth,mag\nzemtest: A header line needs -H\n"},
        {"\xEF\xBB\xBFx y\n", "zemtest: Cannot read x or y in line 1: x y\nzemtest: A header line needs -H\n"},
        {"# lon lat\nlon lat\n", "zemtest: Cannot read x or y in line 2: lon lat\n"},
        {"lon 5\n", "zemtest: Cannot read x or y in line 1: lon 5\n"},
        {"lon nan\n", "zemtest: Cannot read x or y in line 1: lon nan\n"},
        {"-- --\n", "zemtest: Cannot read x or y in line 1: -- --\n"},
        // A long line is shown by its first 80 characters.
        {"1 2\nx" + std::string(100000, 'y') + "\n",
         "zemtest: Cannot read x or y in line 2: x" + std::string(79, 'y') + "...\n"},
    };
    for (const auto &c : cases) {
        zem_file *stream = open_text("bad.txt", c.text);
        int n_columns = 0, found;
        double *values;
        // Stops at the end of data as well, so a case that yields no fault fails the check below
        // instead of looping forever.
        do found = zem_input(stream, &n_columns, &values);
        while (found >= 0 && input.status != ZEM_IO_EOF);
        EXPECT_EQ(found, -1) << c.text;
        char message[ZEM_MESSAGE_SIZE];
        zem_record_fault_message(input.fault, false, message, sizeof message);
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(input.fault.fault, ZEM_FAULT_BAD_XY);
        zem_close(stream);
    }
}

// The latitude fault is found by the caller, which knows which column is
// the latitude; zem names the line (or binary record) and shows it.
TEST_F(zem_records, latitude_fault_names_the_line_and_hints_at_decimal_commas) {
    struct latitude_case {
        const char *text;
        long line;
        bool binary;
        std::string message;
    };
    // With commas as separators, "141,0368 36,7984" reads as 141, 368, 36, 7984, so the second
    // field is far above 90. The plain "35 140" is also out of range but has no commas, and gets
    // no hint. Binary records are named by number and show no text.
    const latitude_case cases[] = {
        {"35 140", 7, false, "zemtest: Latitude out of range (-90 to 90) in line 7: 35 140\n"},
        {"141,0368 36,7984 101,5 2,3", 1, false,
         "zemtest: Latitude out of range (-90 to 90) in line 1: 141,0368 36,7984 101,5 2,3\n"
         "zemtest: Commas separate fields; decimal commas are not read\n"},
        {"", 12, true, "zemtest: Latitude out of range (-90 to 90) in binary record 12\n"},
    };
    for (const latitude_case &c : cases) {
        // Value-initialised, so the members not set below are zero rather than leftovers.
        zem_record record{};
        record.fault = ZEM_FAULT_LATITUDE;
        record.text = c.text;
        record.length = strlen(c.text);
        record.line = c.line;
        zem_io.binary_in = c.binary;
        testing::internal::CaptureStderr();
        zem_report_record_fault(record, zem_io.binary_in != 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    zem_io.binary_in = 0;
}

void write_binary_sample(zem_file *stream) {
    // Chosen for the narrowing to float: 1e300 is too large for it and 5e-324 too small. The third
    // record has NaN in one field only, which must not be taken for a segment header.
    const double records[3][3] = {{1.5, -2.25, 1e300}, {-0.0, 5e-324, inf_value}, {nan_value, 7, 8}};
    for (const auto &record : records) zem_output(stream, 3, record);
    // Binary output has no place for text, so this becomes a fourth record of three NaNs.
    zem_write_segment_header(stream, 3);
    const double last[3] = {0.1, 0.2, 0.3};
    zem_output(stream, 3, last);
}

TEST_F(zem_records, binary_round_trips_in_double_and_single_precision) {
    for (int single : {0, 1}) {
        zem_io.binary_out = 1;
        zem_io.single_out = single;
        std::string bytes = output_of("binary.bin", write_binary_sample);
        size_t width = single ? sizeof(float) : sizeof(double);
        // Four data records and one header, three numbers each: 5 * 3 * 8 = 120 bytes in double
        // precision, 60 in single.
        EXPECT_EQ(bytes.size(), 5 * 3 * width);

        zem_io.binary_in = 1;
        zem_io.single_in = single;
        zem_io.multi_segment = 1;
        for (size_t capacity : capacities) {
            zem_file *stream = open_text("binary.bin", bytes, capacity);
            int n_columns = 3;
            // Repeats the trip through float, so 0.1 is expected as the nearest float widened
            // again, and 5e-324 as 0. The value 1e300 lies outside float's range and is expected
            // as infinity directly.
            auto as_read = [single](double value) {
                return single ? static_cast<double>(static_cast<float>(value)) : value;
            };
            expect_record(stream, &n_columns, 0, {1.5, -2.25, single ? inf_value : 1e300});
            expect_record(stream, &n_columns, 0, {-0.0, as_read(5e-324), inf_value});
            expect_record(stream, &n_columns, 0, {nan_value, 7, 8});   // not all NaN: data
            expect_record(stream, &n_columns, ZEM_IO_SEGMENT_HEADER, {});
            expect_record(stream, &n_columns, 0, {as_read(0.1), as_read(0.2), as_read(0.3)});
            expect_record(stream, &n_columns, ZEM_IO_EOF, {});
            zem_close(stream);
        }
        // Without -M a record of NaNs is data.
        zem_io.multi_segment = 0;
        zem_file *stream = open_text("binary.bin", bytes);
        int n_columns = 3;
        double *values;
        // The fourth of these reads is the header record, now returned with three fields and
        // status 0.
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(zem_input(stream, &n_columns, &values), 3);
            EXPECT_EQ(input.status, 0);
        }
        EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]) && std::isnan(values[2]));
        zem_close(stream);
        // Clears the flags so that the next pass writes and reads with just the ones it sets. The
        // marker is cleared with them and is assigned again.
        zem_io = {};
        zem_io.segment_marker = '>';
    }
}

TEST_F(zem_records, binary_records_without_a_count_are_x_y_pairs) {
    zem_io.binary_in = 1;
    const double pairs[] = {1, 2, 3, 4};
    zem_file *stream = open_text("pairs.bin", std::string(reinterpret_cast<const char *>(pairs), sizeof pairs));
    // Binary data has no line ends from which to infer a count, so 0 is taken as 2 and stored back
    // for later reads.
    int n_columns = 0;
    expect_record(stream, &n_columns, 0, {1, 2});
    EXPECT_EQ(n_columns, 2);
    expect_record(stream, &n_columns, 0, {3, 4});
    expect_record(stream, &n_columns, ZEM_IO_EOF, {});
    zem_close(stream);
}

TEST_F(zem_records, partial_binary_record_is_a_fault) {
    zem_io.binary_in = 1;
    // 3 * 8 + 5 = 29 bytes: one whole record of three doubles, then 5 bytes. A capacity of 7 is
    // less than one double, so each number has to be put together across refills.
    std::string bytes(3 * sizeof(double) + 5, '\0');
    zem_file *stream = open_text("partial.bin", bytes, 7);
    zem_record_shape shape = {3, true};
    EXPECT_EQ(zem_read_record(stream, &shape).count, 3);
    zem_record record = zem_read_record(stream, &shape);
    EXPECT_EQ(record.fault, ZEM_FAULT_PARTIAL_BINARY);
    EXPECT_EQ(record.bytes_left, 5u);
    // The status alone looks like an ordinary end of data; the fault is what tells a cut-off file
    // from a complete one.
    EXPECT_EQ(record.status, ZEM_IO_EOF);
    zem_close(stream);
}

TEST_F(zem_records, partial_binary_record_is_returned) {
    zem_io.binary_in = 1;
    zem_io.single_in = 1;
    // 2 * 12 + 11 = 35 bytes: two whole records of three floats, and a third that is one byte
    // short.
    zem_file *stream = open_text("partial.bin", std::string(2 * 3 * sizeof(float) + 11, '\1'));
    int n_columns = 3, found;
    double *values;
    do found = zem_input(stream, &n_columns, &values);
    while (found >= 0 && input.status != ZEM_IO_EOF);
    EXPECT_EQ(found, -1);
    char message[ZEM_MESSAGE_SIZE];
    // The flag selects the wording for binary input, which counts bytes instead of naming a line.
    zem_record_fault_message(input.fault, true, message, sizeof message);
    EXPECT_STREQ(message, "zemtest: Binary input ends inside a record: 11 bytes left over\n");
    zem_close(stream);
}

TEST_F(zem_records, ascii_output_uses_the_number_format) {
    struct output_case {
        const char *format;
        const char *expected;
    };
    // The same seven values in each format. NaN, infinity and the sign of zero come out alike in
    // all rows; the digits of 1/3 and 1e-7 show which precision was used.
    const output_case cases[] = {
        {"%.12g", "1\t-0.5\t1e-07\tnan\tinf\t0.333333333333\t-0\n"},
        {"%g", "1\t-0.5\t1e-07\tnan\tinf\t0.333333\t-0\n"},
        {"%.3g", "1\t-0.5\t1e-07\tnan\tinf\t0.333\t-0\n"},
        {"%.17g", "1\t-0.5\t9.9999999999999995e-08\tnan\tinf\t0.33333333333333331\t-0\n"},
        // no %g: the family's %.12g
        {"%.3f", "1\t-0.5\t1e-07\tnan\tinf\t0.333333333333\t-0\n"},
    };
    for (const auto &c : cases) {
        strcpy(zem_defaults.number_format, c.format);
        std::string text = output_of("ascii.txt", [](zem_file *stream) {
            const double values[] = {1, -0.5, 1e-7, nan_value, inf_value, 1.0 / 3.0, -0.0};
            zem_output(stream, 7, values);
        });
        EXPECT_EQ(text, c.expected) << c.format;
    }
    // With no values the record is just its line end, and the null pointer is not a fault.
    EXPECT_EQ(output_of("empty.txt", [](zem_file *stream) { zem_output(stream, 0, nullptr); }), "\n");
}

TEST_F(zem_records, ascii_round_trip_is_exact_with_17_digits) {
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::vector<double> values;
    for (int i = 0; i < 30000; i++) {
        uint64_t bits = random();
        double value;
        memcpy(&value, &bits, sizeof value);
        // Odd entries take the random bits as a double, which reaches huge, tiny and NaN values.
        // Even entries are ordinary numbers: 53 random bits times 2^-40 lie in 0 to 8192, and
        // subtracting 4096 centres them on zero.
        values.push_back(i % 2 ? value : std::ldexp(static_cast<double>(bits >> 11), -40) - 4096.0);
    }
    values.push_back(-0.0);
    values.push_back(5e-324);
    for (const char *format : {"%.17g", "%.12g"}) {
        strcpy(zem_defaults.number_format, format);
        std::string path = zem_test_path("round.txt");
        zem_file *out = zem_open(path.c_str(), "w");
        for (size_t i = 0; i + 3 <= values.size(); i += 3) zem_output(out, 3, &values[i]);
        ASSERT_EQ(zem_close(out), 0);
        zem_file *in = zem_open(path.c_str(), "r");
        int n_columns = 0;
        double *read_values;
        for (size_t i = 0; i + 3 <= values.size(); i += 3) {
            ASSERT_EQ(zem_input(in, &n_columns, &read_values), 3);
            for (size_t j = 0; j < 3; j++) {
                double expected = values[i + j];
                // Tells "%.12g" from "%.17g" by the digits after the point. Seventeen digits
                // identify a double exactly; with twelve, the value to expect is the one the
                // shortened text stands for.
                if (format[2] == '1' && format[3] == '2') {
                    char text[64];
                    snprintf(text, sizeof text, "%.12g", expected);
                    expected = strtod(text, nullptr);
                }
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(read_values[j]));
                else
                    EXPECT_EQ(read_values[j], expected) << format;
            }
        }
        // One more read must find the end, which shows that no extra record was written.
        zem_input(in, &n_columns, &read_values);
        EXPECT_EQ(input.status, ZEM_IO_EOF);
        zem_close(in);
    }
}

TEST_F(zem_records, segment_headers_are_written_back) {
    // ASCII in, ASCII out: the header text unchanged.
    zem_parse_segment_option(zem_io, "");
    // Double blanks and the tab must come back unchanged, while the carriage return is dropped.
    zem_file *in = open_text("header.txt", ">  name=A  -W1p\t7\r\n1 2\n");
    int n_columns = 0;
    double *values;
    zem_input(in, &n_columns, &values);
    ASSERT_EQ(input.status, ZEM_IO_SEGMENT_HEADER);
    // The text comes from input, so the header has to be the last record read when this is called.
    EXPECT_EQ(output_of("header_out.txt", [](zem_file *stream) { zem_write_segment_header(stream, 2); }),
              ">  name=A  -W1p\t7\n");
    zem_close(in);

    // Binary in, ASCII out: the marker alone.
    zem_io.binary_in = 1;
    // input still holds the ">" header from above. With binary input that text is not used, and
    // the current marker is written instead.
    zem_parse_segment_option(zem_io, "%");
    EXPECT_EQ(output_of("marker.txt", [](zem_file *stream) { zem_write_segment_header(stream, 2); }), "%\n");

    // Binary out: a record of NaNs in the output precision.
    zem_io.binary_out = 1;
    for (int single : {0, 1}) {
        zem_io.single_out = single;
        std::string bytes = output_of("nan.bin", [](zem_file *stream) { zem_write_segment_header(stream, 4); });
        // Four NaNs take 4 * 4 = 16 bytes as floats and 4 * 8 = 32 as doubles.
        ASSERT_EQ(bytes.size(), single ? 16u : 32u);
        for (int i = 0; i < 4; i++) {
            if (single) {
                float value;
                memcpy(&value, bytes.data() + 4 * i, 4);
                EXPECT_TRUE(std::isnan(value));
            } else {
                double value;
                memcpy(&value, bytes.data() + 8 * i, 8);
                EXPECT_TRUE(std::isnan(value));
            }
        }
    }
}

}   // namespace

// Plain decimals take a shortcut past std::from_chars; it must give the
// correctly rounded double, as strtod does, on both sides of its limits
// (2^53 as an integer, 22 decimals, 19 digits).
TEST(zem_parse_fields_numbers, plain_decimals_read_exactly_as_strtod) {
    std::mt19937_64 random(7);
    // One buffer serves all the lines and is freed once after the loop, so each value must be used
    // before the next parse.
    zem_field_buffer parsed{nullptr, 0};
    // 9007199254740992 is 2^53; the next integer has no double of its own and must round. The runs
    // of 22 and 23 ones sit on either side of the limit on decimals, and the 20-digit integers lie
    // beyond the limit on digits. A lone "." is no number at all.
    std::vector<std::string> texts = {"9007199254740992",
                                      "9007199254740993",
                                      "0.1",
                                      "-0.0",
                                      "123456789.0123456789",
                                      "1." + std::string(22, '1'),
                                      "1." + std::string(23, '1'),
                                      "0.0000000000000000000001",
                                      "18446744073709551615",
                                      "99999999999999999999",
                                      ".",
                                      "5.",
                                      "-.5",
                                      "00000000000000000000001"};
    for (int i = 0; i < 200000; i++) {
        std::string text = (random() & 1) ? "-" : "";
        // Gives 1 to 21 digits, so both sides of 19 occur. A point position of 0 or of digits
        // writes no point, which makes some of the texts plain integers.
        int digits = 1 + static_cast<int>(random() % 21),
            point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; d++) {
            if (d == point && d > 0) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        int bad_column = -1;
        // Two good fields come first, so the text under test lands in the third column, where an
        // unreadable field becomes NaN instead of a fault in x or y.
        std::string line = "0 0 " + text;
        int found = zem_parse_fields(line.c_str(), line.size(), &parsed, &bad_column);
        char *end;
        double expected = strtod(text.c_str(), &end);
        // strtod stopped early or read nothing, so the whole text is not a number and the parser
        // must give NaN.
        if (*end != '\0' || end == text.c_str()) {
            EXPECT_TRUE(std::isnan(parsed.values[2])) << text;
            continue;
        }
        ASSERT_EQ(found, 3) << text;
        double value = parsed.values[2];
        // Compares the bits rather than the values, so "-0.0" read as +0.0 would fail.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " vs " << expected;
    }
    zem_free(parsed.values);
}
