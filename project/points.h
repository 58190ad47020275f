// One point in the track frame, and what a run counts and remembers between
// segments and sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry.h"
#include "settings.h"

struct projected_point {
    double x, y, p, q, r, s;   // codes 0..5 of output_columns
    const double *z_values;    // columns beyond x, y when input or output is binary
    const char *z_text;        // text after x, y when both are ASCII (commas not yet blanks)
    size_t z_length;
};

// A column label is cut to 63 characters: header words are names such as
// "lon" or "depth", and a longer one is kept whole enough to recognise.
enum { LABEL_SIZE = 64 };

struct project_state {
    int64_t records_read = 0;                 // data records read, rejected ones included
    int64_t records_used = 0;                 // records retained and written
    char column_labels[7][LABEL_SIZE] = {};   // x, y, "p", "q", "r", "s", z
    bool labels_pending = true;
    bool open_failed = false;   // a named file could not be opened
};
