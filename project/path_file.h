// The vertices of a path (-I): read from a file of x y lines, or handed
// over as arrays, then made a path: consecutive equal vertices merged, at
// least two distinct ones, no segment between antipodes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run_failure.h"

struct path_vertices {
    std::vector<double> x, y;
    std::vector<long> line;   // where each came from: its file line, or its index + 1
    std::string name;         // the file, or empty for arrays
};

// Reads x and y of every line of `text` as data lines are read (blank and
// '#' lines skipped, columns after the second ignored). `geographic`: y is
// a latitude and must lie within -90..90. Fails naming `name` and the line.
run_failure read_path_text(const char *text, size_t length, const char *name, bool geographic, path_vertices &out);
// The same for the file `name`.
run_failure read_path_file(const char *name, bool geographic, path_vertices &out);
// Vertices given as arrays; vertex k is named by k + 1.
run_failure read_path_arrays(const double *x, const double *y, size_t n, bool geographic, path_vertices &out);
// Merges consecutive vertices at one place (on the sphere also the poles'
// longitudes, and longitudes 360 apart) and refuses a path of fewer than
// two places or with a segment between antipodes (`geographic`).
run_failure settle_path(path_vertices &vertices, bool geographic);
