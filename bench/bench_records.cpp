// Throughput of the record layer: ASCII and binary input through zem_input,
// ASCII and binary output through zem_output, and the number formatting,
// each beside the stdio way of doing the same work; then the floors of
// project's own block path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "format_internal.h"
#include "records_internal.h"
#include "streams_internal.h"

namespace {

// The options of the run and the reader's state, as a program holds them.
zem_common_options options = zem_default_common_options();
// These two are references into options, so a change through them changes options itself. They
// must stay below it, since globals of a file are initialized from top to bottom.
zem_io_record &zem_io = options.io;
zem_defaults_record &zem_defaults = options.defaults;
// One reader state for all calls of the wrapper below; reset_io does not touch it.
zem_input_state input;

// Both helpers take a snapshot of the settings as they are now. A benchmark has to change zem_io
// or the number format before it calls them, or the change has no effect on its loop.
zem_io_mode current_io_mode() { return zem_io_mode_of(zem_io); }
zem_number_format current_number_format() { return zem_compile_format(zem_defaults.number_format); }

// Supplies the shared state and a mode worked out anew on each call, so that small cost is part of
// the input timings. The leading :: picks the library's function over this one of the same name.
int zem_input(zem_file *stream, int *n_columns, double **values) {
    return ::zem_input(&input, stream, current_io_mode(), n_columns, values);
}

constexpr int n_records = 200000;

// Coordinates as they come from instruments: lon, lat, depth.
std::string ascii_sample() {
    // The fixed seed makes every benchmark that calls this read the same text.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), depth(-11000, 0);
    std::string text = "# lon lat depth\n";
    // The longest line, -180.000000, -90.000000 and -11000.0 with two tabs and a newline, takes 32
    // characters.
    char line[96];
    for (int i = 0; i < n_records; i++) {
        snprintf(line, sizeof line, "%.6f\t%.6f\t%.1f\n", lon(random), lat(random), depth(random));
        text += line;
    }
    return text;
}

// Values as project computes them: all 17 significant digits busy.
std::vector<double> computed_values(size_t count) {
    // Seeded alike on each call, so a longer request begins with the same values as a shorter one.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-400, 400);
    std::vector<double> values(count);
    for (double &v : values) v = value(random);
    return values;
}

// Puts the bytes in a file held in memory, so no disk is timed. The position is left at the end:
// readers must seek to 0 or use pread. The caller closes the descriptor.
int memory_file(const std::string &bytes) {
    int fd = memfd_create("bench_records", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
    return fd;
}

// Returns the shared settings to plain ASCII with %.12g. Benchmarks run one after another in one
// process, so those that switch to binary or to another format call this again at their end.
void reset_io() {
    zem_io = {};
    zem_io.segment_marker = '>';
    strcpy(zem_defaults.number_format, "%.12g");
}

void BM_ascii_input(benchmark::State &state) {
    reset_io();
    std::string text = ascii_sample();
    int fd = memory_file(text);
    double sum = 0;
    for (auto _ : state) {
        // Needed on the first pass too, as writing the sample left the position at its end.
        lseek(fd, 0, SEEK_SET);
        // The descriptor has to outlive the stream: the next pass rewinds it, and it is closed
        // only after the loop.
        zem_file *stream = zem_open_fd(fd, false, false, ZEM_STREAM_BUFFER);
        int n_columns = 0;
        double *values;
        while (zem_input(stream, &n_columns, &values) > 0) sum += values[0];
        zem_close(stream);
    }
    // Uses the sum, so that the compiler cannot drop the reads as dead work.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n_records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    close(fd);
}
BENCHMARK(BM_ascii_input)->Unit(benchmark::kMillisecond);

// The stdio way: fgets and sscanf.
void BM_ascii_input_stdio(benchmark::State &state) {
    std::string text = ascii_sample();
    int fd = memory_file(text);
    double sum = 0;
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        // fclose closes the duplicate and leaves fd open for the next pass. Both share one file
        // position, so the lseek on fd rewinds this one as well.
        FILE *file = fdopen(dup(fd), "r");
        char line[256];
        double x, y, z;
        // The heading line converts no number, so the test for three values skips it, and the
        // items count only data records.
        while (fgets(line, sizeof line, file))
            if (sscanf(line, "%lf %lf %lf", &x, &y, &z) == 3) sum += x;
        fclose(file);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n_records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    close(fd);
}
BENCHMARK(BM_ascii_input_stdio)->Unit(benchmark::kMillisecond);

void BM_binary_input(benchmark::State &state) {
    reset_io();
    std::vector<double> values = computed_values(3 * n_records);
    // The doubles in the machine's own byte order: 3 * 200,000 * 8 = 4,800,000 bytes.
    int fd = memory_file(std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(double)));
    // Must follow reset_io, which would clear it, and precede the first read, where the wrapper
    // looks at the mode.
    zem_io.binary_in = 1;
    double sum = 0;
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        zem_file *stream = zem_open_fd(fd, false, false, ZEM_STREAM_BUFFER);
        // Raw doubles carry no line ends to show where a record stops, so the count is given
        // beforehand, where the ASCII benchmark starts from 0.
        int n_columns = 3;
        double *record;
        while (zem_input(stream, &n_columns, &record) > 0) sum += record[0];
        zem_close(stream);
    }
    reset_io();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n_records);
    close(fd);
}
BENCHMARK(BM_binary_input)->Unit(benchmark::kMillisecond);

// project's default output: x y p q r s, seven columns with z.
void BM_ascii_output(benchmark::State &state) {
    reset_io();
    // Has to come before the format is compiled below.
    if (state.range(0)) strcpy(zem_defaults.number_format, "%.17g");
    // 7 * 4096 = 28,672 values. The length must be a multiple of seven: next then runs 0, 7, up to
    // 28,665 and back to exactly 0, and seven values always follow it.
    std::vector<double> values = computed_values(7 * 4096);
    zem_file *stream = zem_open_fd(open("/dev/null", O_WRONLY | O_CLOEXEC), true, true, ZEM_STREAM_BUFFER);
    size_t next = 0;
    const zem_io_mode mode = current_io_mode();
    // Mode and format are settled once, outside the loop, so only the output call itself is timed.
    const zem_number_format format = current_number_format();
    for (auto _ : state) {
        zem_output(stream, mode, format, 7, &values[next]);
        next = (next + 7) % values.size();
    }
    zem_close(stream);
    reset_io();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "%.17g" : "%.12g");
}
BENCHMARK(BM_ascii_output)->Arg(0)->Arg(1);

// The stdio way: fprintf of each value.
void BM_ascii_output_stdio(benchmark::State &state) {
    std::vector<double> values = computed_values(7 * 4096);
    FILE *file = fopen("/dev/null", "w");
    size_t next = 0;
    for (auto _ : state) {
        // A tab follows the first six values and a newline the seventh.
        for (int i = 0; i < 7; i++)
            fprintf(file, "%.12g%c", values[next + static_cast<size_t>(i)], i < 6 ? '\t' : '\n');
        next = (next + 7) % values.size();
    }
    fclose(file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ascii_output_stdio);

void BM_binary_output(benchmark::State &state) {
    reset_io();
    // Set before current_io_mode() is called, since the mode does not follow later changes.
    zem_io.binary_out = 1;
    std::vector<double> values = computed_values(7 * 4096);
    zem_file *stream = zem_open_fd(open("/dev/null", O_WRONLY | O_CLOEXEC), true, true, ZEM_STREAM_BUFFER);
    size_t next = 0;
    const zem_io_mode mode = current_io_mode();
    const zem_number_format format = current_number_format();
    for (auto _ : state) {
        zem_output(stream, mode, format, 7, &values[next]);
        next = (next + 7) % values.size();
    }
    zem_close(stream);
    reset_io();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_binary_output);

void BM_format_double(benchmark::State &state) {
    // Indexed by the benchmark argument; DenseRange(0, 2) includes both ends and must grow with
    // this list.
    const char *formats[] = {"%.12g", "%.17g", "%g"};
    const char *format = formats[state.range(0)];
    // Compiled once before timing, whereas snprintf in the counterpart below interprets its format
    // on every call.
    zem_number_format compiled = zem_compile_format(format);
    std::vector<double> values = computed_values(4096);
    char out[zem_number_room];
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zem_format_g(out, compiled, values[next]));
        next = (next + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(format);
}
BENCHMARK(BM_format_double)->DenseRange(0, 2);

void BM_format_double_snprintf(benchmark::State &state) {
    std::vector<double> values = computed_values(4096);
    char out[64];
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(out, sizeof out, "%.12g", values[next]));
        next = (next + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_format_double_snprintf);

// ------------------------------------------------- floors of project's path
//
// The least each stage of project's block path can cost, per record of the
// instrument sample: the bytes read into a block, every line found and
// parsed as a job parses it, and the seven default columns laid out as
// project lays them out (x and y as read, z's text copied, p q r s with all
// their digits) into a block that is not written. bench/project_bench.sh
// adds them to the math's floor.

void BM_floor_read(benchmark::State &state) {
    std::string text = ascii_sample();
    int fd = memory_file(text);
    std::vector<char> block(size_t(4) << 20);
    for (auto _ : state) {
        // pread takes its own offset, so the file position left by memory_file does not matter and
        // no rewind is needed. The loop ends on 0 at the end of the file, or on -1.
        off_t at = 0;
        for (ssize_t got; (got = pread(fd, block.data(), block.size(), at)) > 0;) at += got;
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * n_records);
    close(fd);
}
BENCHMARK(BM_floor_read)->Unit(benchmark::kMillisecond);

void BM_floor_parse(benchmark::State &state) {
    reset_io();
    std::string text = ascii_sample();
    zem_io_mode mode = current_io_mode();
    // Starts empty and is kept across lines and passes; its values are released once, with
    // zem_free, after the loop.
    zem_field_buffer fields = {nullptr, 0};
    double sum = 0;
    for (auto _ : state) {
        // Fresh for each pass, so that every pass begins as at the start of an input.
        zem_record_shape shape = {0, false};
        const char *line = text.data(), *end = line + text.size();
        while (line < end) {
            // Relies on each line ending in a newline, the last one included, as ascii_sample
            // writes them; memchr would return null otherwise.
            const char *newline = static_cast<const char *>(memchr(line, '\n', size_t(end - line)));
            zem_record record = zem_parse_line(line, size_t(newline - line), &shape, &fields, mode);
            // Lines with another status add nothing to the sum.
            if (record.status == 0) sum += record.fields[0] + record.fields[1];
            line = newline + 1;
        }
    }
    zem_free(fields.values);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_floor_parse)->Unit(benchmark::kMillisecond);

void BM_floor_format(benchmark::State &state) {
    reset_io();
    zem_number_format format = zem_compile_format("%.12g");
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), depth(-11000, 0);
    // z stays text because it is copied, not formatted; its longest form, -11000.0, fits z with
    // room for the terminator.
    struct input_point {
        double x, y;
        char z[16];
        size_t z_length;
    };
    std::vector<input_point> points(4096);
    for (input_point &point : points) {
        char line[64];
        // Printed to six decimals and read back, so that x and y are the doubles an input file
        // would give: 12.3456781 becomes 12.345678, and %.12g then has few digits to write. A raw
        // random value would fill all twelve.
        snprintf(line, sizeof line, "%.6f %.6f", lon(random), lat(random));
        point.x = strtod(line, nullptr);
        // The first strtod stops at the space; this one starts just after it.
        point.y = strtod(strchr(line, ' ') + 1, nullptr);
        point.z_length = size_t(snprintf(point.z, sizeof point.z, "%.1f", depth(random)));
    }
    std::vector<double> computed = computed_values(4 * points.size());
    std::vector<char> block(size_t(1) << 20);
    size_t used = 0, next = 0;
    for (auto _ : state) {
        // A line holds six formatted numbers, so eight rooms leave two for z's text, six tabs and
        // the newline. When less is left, writing starts over at the front of the block and
        // overwrites old lines.
        if (block.size() - used < 8 * zem_number_room) used = 0;
        char *at = block.data() + used;
        const input_point &point = points[next];
        at += zem_format_g(at, format, point.x);
        *at++ = '\t';
        at += zem_format_g(at, format, point.y);
        *at++ = '\t';
        memcpy(at, point.z, point.z_length);
        at += point.z_length;
        for (size_t k = 0; k < 4; k++) {
            *at++ = '\t';
            // Each point owns four computed values in a row: point 10 uses 40 to 43.
            at += zem_format_g(at, format, computed[4 * next + k]);
        }
        *at++ = '\n';
        // The next line continues here, so the output moves through the block as in real use
        // instead of hitting the same few bytes.
        used = size_t(at - block.data());
        next = (next + 1) % points.size();
    }
    benchmark::DoNotOptimize(block.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_floor_format);

}   // namespace
