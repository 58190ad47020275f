// Record input and selection: walks the sources, reads their header lines
// and records, keeps the points inside the -L and -W windows, and hands
// every finished segment to flush_segment.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"
#include "record_text.h"
#include "records.h"
#include "z_arena.h"
#include "zem.h"

namespace {

enum { HEADER_LINE_SIZE = 5120, LEARN_COLUMNS = 5120 };

struct reader {
    const project_settings &settings;
    const projection_frame &frame;
    project_state &state;
    int input_column_count;            // kept from source to source
    bool columns_known;                // input_column_count is that of the records
    double *values = nullptr;
    int fields_found = 0;              // result of the last read
    int z_count = 0;
    bool z_known = false;              // z_count fixed for this source
    int pending_headers = 0;           // binary segment headers waiting for the output width
    z_arena z_copies;                  // the z copies of the segment being read

    reader(const project_settings &s, const projection_frame &f, project_state &st)
        : settings(s), frame(f), state(st),
          input_column_count(zem_io.binary_columns ? zem_io.binary_columns : LEARN_COLUMNS),
          columns_known(zem_io.binary_in != 0) {}
};

int read_record(reader &r, zem_file *stream) {
    r.fields_found = zem_input(stream, &r.input_column_count, &r.values);
    int status = zem_io.status;
    if (!(status & (ZEM_IO_SEGMENT_HEADER | ZEM_IO_EOF))) r.columns_known = true;
    return status;
}

// In binary output a segment header is a record of NaNs as wide as the
// output records, so that a reader of the output keeps its alignment.
void write_header_record(reader &r, int z_count) {
    zem_write_segment_header(zem_stdout, output_value_count(r.settings, z_count));
}

void write_segment_header(reader &r) {
    if (!zem_io.binary_out)
        zem_write_segment_header(zem_stdout, r.input_column_count);
    else if (r.z_known)
        write_header_record(r, r.z_count);
    else
        ++r.pending_headers;
}

// z_count is taken from the first read of a source, or, when ASCII input
// begins with segment headers before any record has shown its width, from
// the first read after them.
void settle_z_count(reader &r, int status) {
    if (r.z_known) return;
    if (!r.columns_known) {
        if (!(status & ZEM_IO_EOF)) return;
        // No record anywhere: nothing will be written but the headers.
        r.z_count = r.input_column_count - 2;
        r.z_known = true;
        for (; r.pending_headers > 0; --r.pending_headers) write_header_record(r, 0);
        return;
    }
    r.z_count = r.input_column_count - 2;
    r.z_known = true;
    if (r.z_count == 0 && r.settings.want_z) {
        zem_flush(zem_stdout);         // what earlier segments wrote stays written
        fprintf(stderr, "%s: No data columns, cannot use z flag in -F\n", zem_program_name);
        exit(1);
    }
    for (; r.pending_headers > 0; --r.pending_headers) write_header_record(r, r.z_count);
}

[[noreturn]] void report_mismatch(const reader &r) {
    zem_flush(zem_stdout);
    fprintf(stderr, "%s: Mismatch between actual (%d) and expected (%d) fields near line %" PRId64 "\n",
            zem_program_name, r.fields_found, r.input_column_count, r.state.records_read);
    exit(1);
}

void read_header_lines(zem_file *stream, project_state &state) {
    static char line[HEADER_LINE_SIZE];
    if (!zem_read_line(line, HEADER_LINE_SIZE, stream)) line[0] = '\0';
    scan_column_labels(line, state.column_labels);
    for (int n = 1; n < zem_defaults.n_header_recs; ++n)
        if (!zem_read_line(line, HEADER_LINE_SIZE, stream)) break;
}

void copy_z_columns(reader &r, projected_point &point) {
    point.z_values = nullptr;
    point.z_text = nullptr;
    if (r.z_count <= 0) return;
    if (!r.settings.ascii_io) {
        size_t bytes = static_cast<size_t>(r.z_count) * sizeof(double);
        point.z_values = static_cast<double *>(z_arena_take(r.z_copies, bytes, alignof(double)));
        memcpy(point.z_values, r.values + 2, bytes);
        return;
    }
    size_t length;
    const char *text = trailing_text(zem_io.record_text, &length);
    point.z_text = static_cast<char *>(z_arena_take(r.z_copies, length + 1, 1));
    memcpy(point.z_text, text, length);
    point.z_text[length] = '\0';
}

bool selected(const project_settings &s, double p, double q) {
    if (s.check_length && (p < s.l_min || p > s.l_max)) return false;
    if (s.check_width && (q < s.w_min || q > s.w_max)) return false;
    return true;
}

// One data record: project it, keep it when selected.
void take_record(reader &r) {
    project_state &state = r.state;
    double x = r.values[0], y = r.values[1];
    if (zem_defaults.xy_toggle) x = r.values[1], y = r.values[0];
    ++state.records_read;
    double p, q;
    project_point(r.frame, x, y, &p, &q);
    if (!selected(r.settings, p, q)) return;

    projected_point &point = state.point_store[state.point_count];
    point.x = x;
    point.y = y;
    point.p = p;
    point.q = q;
    copy_z_columns(r, point);
    if (++state.point_count == state.store_capacity) {
        state.store_capacity = state.point_count + STORE_STEP;
        state.point_store = static_cast<projected_point *>(
            zem_memory(state.point_store, state.store_capacity, sizeof(projected_point), zem_program_name));
    }
}

void read_source(reader &r, zem_file *stream) {
    project_state &state = r.state;
    if (zem_defaults.header) read_header_lines(stream, state);

    r.z_known = false;
    r.pending_headers = 0;
    int status = read_record(r, stream);
    settle_z_count(r, status);
    state.point_count = 0;
    if (status & ZEM_IO_EOF) return;

    for (;;) {
        while (status & ZEM_IO_SEGMENT_HEADER) {
            write_segment_header(r);
            status = read_record(r, stream);
            settle_z_count(r, status);
        }
        while (!(status & (ZEM_IO_SEGMENT_HEADER | ZEM_IO_EOF))) {
            if (status & ZEM_IO_MISMATCH) report_mismatch(r);
            take_record(r);
            status = read_record(r, stream);
        }
        flush_segment(r.settings, r.frame, state, r.z_count);
        state.point_count = 0;
        z_arena_reset(r.z_copies);
        if (status & ZEM_IO_EOF) return;
    }
}

} // namespace

void read_sources(int argc, char **argv, const project_settings &settings, const projection_frame &frame,
                  project_state &state) {
    reader r(settings, frame, state);
    if (settings.n_files == 0) {
        zem_set_stdio_mode(0);
        read_source(r, zem_stdin);
        z_arena_release(r.z_copies);
        return;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        zem_file *stream = zem_open(argv[i], zem_io.open_mode);
        if (!stream) {
            fprintf(stderr, "%s: Cannot open file %s\n", zem_program_name, argv[i]);
            continue;
        }
        if (zem_defaults.verbose) fprintf(stderr, "%s: Working on file %s\n", zem_program_name, argv[i]);
        read_source(r, stream);
        zem_close(stream);
    }
    z_arena_release(r.z_copies);
}
