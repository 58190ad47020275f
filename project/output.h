// Completing and writing records: r and s of the track point at p, r
// wrapped, p and q in km under -Q, then the -F columns as text or values.
#pragma once

#include "points.h"
#include "zem.h"

// What writing a record needs, fixed once the z count of the input is
// known. Read-only while records are written, so threads share it.
struct output_plan {
    const project_settings *settings;
    const projection_frame *frame;
    zem_io_mode io;
    zem_number_format format;   // compiled from the settings' number format
    int z_count;
    int value_count;   // output_value_count
    bool text_path;    // both ASCII and z columns: the z text goes out as it came in
};

void output_plan_setup(output_plan &plan, const project_settings &settings, const projection_frame &frame, int z_count);
// Values in one output record: the z code counts as z_count values.
int output_value_count(const project_settings &settings, int z_count);
// Width of a segment header in binary output: that of the output records,
// so that a reader of the output keeps its alignment.
int segment_header_width(const output_plan &plan);

// r and s (from p as projected, before km scaling), r wrapped; then -Q.
void complete_point(const output_plan &plan, projected_point &point);
// The same for a point whose r and s were made already (track_positions).
void complete_tracked_point(const output_plan &plan, projected_point &point);
// Appends the completed point's -F columns to `out`.
void put_point(const output_plan &plan, const projected_point &point, zem_buffer *out);
// The column label line, once per run, before the first segment's records:
// appended to `out`.
void put_label_line(const project_settings &settings, project_state &state, zem_buffer *out);
