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

// r and s of the track point at p (p as projected, before any km
// scaling), r wrapped; then p and q in km under -Q.
void complete_point(const project_settings &settings, const projection_frame &frame, const track_batch &batch,
                    projected_point &point) {
    if (settings.need_rs) {
        track_position(frame, batch, point.p, &point.r, &point.s);
        point.r = wrap_r(point.r, settings.greenwich, settings.dateline);
    }
    if (settings.map_units) {
        point.p *= settings.km_per_degree;
        point.q *= settings.km_per_degree;
    }
}

// Sorts by p in the order of compare_by_p; equal p in any order.
// std::sort rather than qsort: the same order, without qsort's indirect
// merge sort of 64-byte records and its extra memory.
void sort_by_p(projected_point *points, int count) {
    std::sort(points, points + count, [](const projected_point &a, const projected_point &b) {
        return a.p < b.p || (std::isnan(b.p) && !std::isnan(a.p));   // compare_by_p(a, b) < 0
    });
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
void write_text_record(const project_settings &settings, projected_point &point) {
    const int *codes = settings.output_columns;
    int last = settings.n_outputs - 1;
    for (int k = 0; k <= last; ++k) {
        char terminator = k < last ? '\t' : '\n';
        if (codes[k] != COLUMN_Z) {
            zem_write_field(zem_stdout, point.*coordinate[codes[k]], terminator);
            continue;
        }
        if (point.z_text) write_text(point.z_text);
        zem_write(zem_stdout, &terminator, 1);
    }
    point.z_text = nullptr;            // its arena is reset after the flush
}

void write_value_record(const project_settings &settings, double *values, int value_count, int z_count,
                        projected_point &point) {
    const int *codes = settings.output_columns;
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
    if (settings.sort_output && count > 1) sort_by_p(points, count);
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

    // Each record is completed and written in one visit: the records do not
    // depend on one another, and a store of millions of points is then
    // walked once instead of three times.
    track_batch batch;
    track_batch_setup(frame, batch);
    bool text = z_count > 0 && settings.ascii_io;
    for (int i = 0; i < count; ++i) {
        complete_point(settings, frame, batch, points[i]);
        if (text)
            write_text_record(settings, points[i]);
        else
            write_value_record(settings, state.output_values, value_count, z_count, points[i]);
    }
    state.records_used += count;
}
