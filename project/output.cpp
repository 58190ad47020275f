// Sorting and output of one segment: sort by p, complete r and s, wrap r,
// scale to km, write the label line once, then the records as text or
// through the record writer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "output.h"
#include "records.h"
#include "zem.h"

namespace {

// The doubles of a point by output column code.
constexpr double projected_point::*coordinate[6] = {&projected_point::x, &projected_point::y, &projected_point::p,
                                                    &projected_point::q, &projected_point::r, &projected_point::s};

void complete_track_positions(const project_settings &settings, const projection_frame &frame,
                              projected_point *points, int count) {
    track_batch batch;
    track_batch_setup(frame, batch);
    for (int i = 0; i < count; ++i) {
        track_position(frame, batch, points[i].p, &points[i].r, &points[i].s);
        points[i].r = wrap_r(points[i].r, settings.greenwich, settings.dateline);
    }
}

void write_text(const char *text) { zem_write(zem_stdout, text, strlen(text)); }

void write_label_line(const project_settings &settings, const project_state &state) {
    for (int i = 0; i < settings.n_outputs; ++i) {
        int code = settings.output_columns[i];
        write_text(state.column_labels[code == COLUMN_Z ? 6 : code]);
        write_text(i + 1 < settings.n_outputs ? "\t" : "\n");
    }
}

// Both input and output are ASCII: the z text goes out as it came in.
void write_text_records(const project_settings &settings, projected_point *points, int count) {
    const int *codes = settings.output_columns;
    int last = settings.n_outputs - 1;
    for (int i = 0; i < count; ++i) {
        projected_point &point = points[i];
        for (int k = 0; k <= last; ++k) {
            char terminator = k < last ? '\t' : '\n';
            if (codes[k] != COLUMN_Z) {
                zem_write_field(zem_stdout, point.*coordinate[codes[k]], terminator);
                continue;
            }
            if (point.z_text) write_text(point.z_text);
            zem_write(zem_stdout, &terminator, 1);
        }
        point.z_text = nullptr;        // its arena is reset after the flush
    }
}

void write_value_records(const project_settings &settings, project_state &state, int z_count, int value_count) {
    const int *codes = settings.output_columns;
    double *values = state.output_values;
    for (int i = 0; i < state.point_count; ++i) {
        projected_point &point = state.point_store[i];
        int n = 0;
        for (int k = 0; k < settings.n_outputs; ++k) {
            if (codes[k] != COLUMN_Z)
                values[n++] = point.*coordinate[codes[k]];
            else
                for (int j = 0; j < z_count; ++j) values[n++] = point.z_values[j];
        }
        zem_output(zem_stdout, value_count, values);
        point.z_values = nullptr;
    }
}

} // namespace

// A NaN p sorts after every number and equal to other NaNs: a comparison
// that calls NaN equal to everything is no ordering, and a sort must be
// given one.
int compare_by_p(const void *a, const void *b) {
    double pa = static_cast<const projected_point *>(a)->p;
    double pb = static_cast<const projected_point *>(b)->p;
    if (pa < pb) return -1;
    if (pa > pb) return 1;
    return int(std::isnan(pa)) - int(std::isnan(pb));
}

int output_value_count(const project_settings &settings, int z_count) {
    int count = 0;
    for (int i = 0; i < settings.n_outputs && i < MAX_OUTPUT_COLUMNS; ++i)
        count += settings.output_columns[i] == COLUMN_Z ? (z_count > 0 ? z_count : 0) : 1;
    return count;
}

void flush_segment(const project_settings &settings, const projection_frame &frame, project_state &state,
                   int z_count) {
    projected_point *points = state.point_store;
    int count = state.point_count;
    // std::sort with the order of compare_by_p: the same result as qsort,
    // without its indirect merge sort of 64-byte records.
    if (settings.sort_output && count > 1)
        std::sort(points, points + count,
                  [](const projected_point &a, const projected_point &b) { return compare_by_p(&a, &b) < 0; });
    if (settings.need_rs) complete_track_positions(settings, frame, points, count);
    if (settings.map_units)
        for (int i = 0; i < count; ++i) {
            points[i].p *= settings.km_per_degree;
            points[i].q *= settings.km_per_degree;
        }

    if (!zem_io.binary_out && zem_defaults.header && state.labels_pending) {
        write_label_line(settings, state);
        state.labels_pending = false;
    }

    int value_count = output_value_count(settings, z_count);
    if (state.output_values_size < value_count || !state.output_values) {
        int size = value_count > 0 ? value_count : 1;
        state.output_values =
            static_cast<double *>(zem_memory(state.output_values, size, sizeof(double), zem_program_name));
        state.output_values_size = size;
    }

    if (z_count > 0 && settings.ascii_io)
        write_text_records(settings, points, count);
    else
        write_value_records(settings, state, z_count, value_count);
    state.records_used += count;
}
