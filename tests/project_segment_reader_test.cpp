// The start of a source on its own: which segment headers are written before
// the first data record and how wide they are, what the z count becomes, and
// the field count kept from one source to the next.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "run_program.h"
#include "segment_reader.h"
#include "streams_internal.h"

namespace {

struct start_case {
    const char *name;
    bool binary_out;
    std::vector<std::string> sources;   // ASCII sources, read one after the other
    std::vector<source_start> starts;
    std::vector<int> z_counts;   // after each source; -1: not known
    std::string output;          // what the starts wrote
    std::vector<std::string> first_texts;
};

// Short test names: the case's name, not a dump of its bytes.
void PrintTo(const start_case &c, std::ostream *out) { *out << c.name; }

std::string nan_record(int n) {
    std::string bytes;
    double nan = std::nan("");
    for (int i = 0; i < n; ++i) bytes.append(reinterpret_cast<const char *>(&nan), sizeof nan);
    return bytes;
}

class SegmentReader : public ::testing::TestWithParam<start_case> {};

TEST_P(SegmentReader, WritesTheHeadersBeforeTheFirstRecord) {
    const start_case &c = GetParam();
    static char name[] = "project";
    char *argv[] = {name, nullptr};
    zem_begin(1, argv);
    project_settings settings;
    settings.common.io.multi_segment = 1;
    settings.common.io.binary_out = c.binary_out;
    settings.n_outputs = 3;   // -Fxzp: the output is z_count + 2 values wide
    settings.output_columns[0] = COLUMN_X;
    settings.output_columns[1] = COLUMN_Z;
    settings.output_columns[2] = COLUMN_P;

    std::string out_path = scratch_dir() + "/segment_reader.out";
    zem_file *saved_stdout = zem_stdout, *out = zem_open(out_path.c_str(), "w");
    zem_stdout = out;
    segment_reader reader;
    write_stage stage{out};
    segment_reader_setup(reader, settings, stage);
    project_state state;
    for (size_t i = 0; i < c.sources.size(); ++i) {
        SCOPED_TRACE(i);
        std::string in_path = scratch_dir() + "/segment_reader.in";
        write_file(in_path, c.sources[i]);
        zem_file *in = zem_open(in_path.c_str(), "r");
        zem_record first{};
        EXPECT_EQ(read_source_start(reader, in, state, &first), c.starts[i]);
        EXPECT_EQ(reader.z_known ? reader.z_count : -1, c.z_counts[i]);
        if (c.starts[i] == SOURCE_HAS_DATA) {
            EXPECT_EQ(std::string(first.text, first.length), c.first_texts[i]);
        }
        zem_close(in);
    }
    segment_reader_finish(reader);
    segment_reader_release(reader);
    zem_stdout = saved_stdout;
    zem_close(out);   // the standard streams are never closed, this one is
    EXPECT_TRUE(read_file(out_path) == c.output) << read_file(out_path);
}

const start_case start_cases[] = {
    {"data_first", false, {"1 2 3\n4 5 6\n"}, {SOURCE_HAS_DATA}, {1}, "", {"1 2 3"}},
    {"headers_then_data", false, {"> a\n>b\n# note\n1 2 3 4\n"}, {SOURCE_HAS_DATA}, {2}, "> a\n>b\n", {"1 2 3 4"}},
    {"empty", false, {""}, {SOURCE_EMPTY}, {-1}, "", {}},
    {"headers_only", false, {"> only\n"}, {SOURCE_HEADERS_ONLY}, {-1}, "> only\n", {}},
    // Binary output: headers wait for the record width, x z p = 3 values here.
    {"binary_headers_wait",
     true,
     {"> a\n> b\n1 2 7\n"},
     {SOURCE_HAS_DATA},
     {1},
     nan_record(3) + nan_record(3),
     {"1 2 7"}},
    // No record anywhere: the headers are as wide as a record without z.
    {"binary_headers_only", true, {"> a\n"}, {SOURCE_HEADERS_ONLY}, {-1}, nan_record(2), {}},
    // A source of headers alone: they wait for the next source's record.
    {"binary_headers_wait_for_a_later_source",
     true,
     {"> a\n", "> b\n1 2 7\n"},
     {SOURCE_HEADERS_ONLY, SOURCE_HAS_DATA},
     {-1, 1},
     nan_record(3) + nan_record(3),
     {"", "1 2 7"}},
    // The count of the first source holds for the next: its headers need not wait.
    {"count_kept",
     true,
     {"1 2 7 8\n", "> c\n1 2 3 4\n"},
     {SOURCE_HAS_DATA, SOURCE_HAS_DATA},
     {2, 2},
     nan_record(4),
     {"1 2 7 8", "1 2 3 4"}},
    {"empty_after_data", false, {"1 2\n", ""}, {SOURCE_HAS_DATA, SOURCE_EMPTY}, {0, 0}, "", {"1 2"}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SegmentReader, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<start_case> &param_info) { return param_info.param.name; });

}   // namespace

namespace {

// -F names z and the input has none: the start of the source refuses it,
// writing nothing more (not the binary header that was waiting).
TEST(SegmentReaderFailure, ZWithoutDataColumnsIsRefused) {
    static char name[] = "project";
    char *argv[] = {name, nullptr};
    zem_begin(1, argv);
    project_settings settings;
    settings.common.io.multi_segment = 1;
    settings.common.io.binary_out = 1;
    settings.n_outputs = 2;
    settings.output_columns[0] = COLUMN_Z;
    settings.output_columns[1] = COLUMN_P;
    settings.want_z = true;

    std::string out_path = scratch_dir() + "/segment_reader_failure.out";
    std::string in_path = scratch_dir() + "/segment_reader_failure.in";
    write_file(in_path, "> one\n1 2\n3 4\n");
    zem_file *in = zem_open(in_path.c_str(), "r"), *out = zem_open(out_path.c_str(), "w");
    write_stage stage{out};
    segment_reader reader;
    segment_reader_setup(reader, settings, stage);
    project_state state;
    zem_record first{};
    EXPECT_EQ(read_source_start(reader, in, state, &first), SOURCE_FAILED);
    EXPECT_TRUE(reader.failure.failed);
    EXPECT_EQ(reader.failure.message, "project: No data columns, cannot use z flag in -F\n");
    segment_reader_release(reader);
    zem_close(in);
    zem_close(out);
    EXPECT_EQ(read_file(out_path), "");
}

}   // namespace
