// The stored points of one segment, the run counters, and the three stages
// that fill and empty the store: record input, track generation, output.
#pragma once

#include <cstdint>

#include "geometry.h"
#include "settings.h"

struct projected_point {
    double x, y, p, q, r, s;           // codes 0..5 of output_columns
    double *z_values;                  // columns beyond x, y when input or output is binary
    char *z_text;                      // text after x, y when both are ASCII
};

enum { STORE_STEP = 2000, LABEL_SIZE = 64 };

struct project_state {
    projected_point *point_store = nullptr;
    int store_capacity = STORE_STEP;
    int point_count = 0;
    int64_t records_read = 0;          // data records read, rejected ones included
    int64_t records_used = 0;          // records retained and written
    double *output_values = nullptr;   // one output record
    int output_values_size = 0;        // doubles it has room for
    char column_labels[7][LABEL_SIZE] = {};  // x, y, "p", "q", "r", "s", z
    bool labels_pending = true;
};

// Reads every source (the named files, or standard input) and flushes each
// segment.
void read_sources(int argc, char **argv, const project_settings &settings, const projection_frame &frame,
                  project_state &state);
// Sorts, completes, scales and writes the stored segment of state.point_count points.
void flush_segment(const project_settings &settings, const projection_frame &frame, project_state &state,
                   int z_count);
// -G: generates and writes r, s, p along the track.
void generate_track(project_settings &settings, const projection_frame &frame, project_state &state);
