// What the command line of rastplot sets, and the pass that fills it.
#pragma once

#include "zem.h"

struct rastplot_settings {
    char raster_file[5120];        // last argument not starting with '-'
    double dpi;                    // -E; used only when > 0
    double xlength, ylength;       // -W, inches; ylength 0 = from the image's shape
    double xpos, ypos;             // -C, inches: lower left corner
    int frame;                     // -F
    zem_pen frame_pen;
    int colorize;                  // any -G
    int foreground[3];             // 1-bit colours; first element < 0 = transparent
    int background[3];
    int polarity;                  // 1 normal, 0 inverted (-I)
    int monochrome;                // -M
    int replicate_given;           // -N seen
    int replicate_scan;            // conversions the -N scan made, -1 for an empty text
    int nx, ny;                    // -N copies per row, rows
    int n_errors;
};

// Bounds that keep every number on the page well inside what PostScript
// interpreters hold (single-precision reals): the farthest coordinate is a
// shift plus a scale times (a position plus the copies times a size), at
// most 72 * (1e10 + 1e10 * (1e10 + 1e6 * 1e10)) points, about 7e27, and the
// smallest size drawn, 72 * 1e-10 * 1e-10 points, is far from underflow.
// The messages spell these values out.
constexpr double rastplot_longest = 1e10;          // inches: positions, sizes, shifts
constexpr double rastplot_shortest_size = 1e-10;   // inches: a size that is not 0
constexpr double rastplot_smallest_scale = 1e-10, rastplot_largest_scale = 1e10;   // -x, -y
constexpr long long rastplot_most_copies = 1000000;   // nx * ny

// Fills the defaults; runs before zem_begin.
void rastplot_defaults(rastplot_settings *settings);
// The option loop over argv[1..argc-1].
void rastplot_parse_options(int argc, char **argv, rastplot_settings *settings);
// Usage text on standard error: the synopsis only when `quick` is nonzero.
void rastplot_usage(int quick);
// The four checks, each with its message; returns the total error count.
int rastplot_validate(rastplot_settings *settings);

// Pieces of the option loop, exposed for testing.
// "%[^/]/%s" into two texts of `size` bytes: the conversions made (-1 when
// the text is empty), or -2 when a part would not fit.
int split_pair(const char *text, char *first, char *second, int size);
// "%d/%d" with values clamped to the int range: the conversions made, -1
// when the text holds nothing but blanks.
int scan_int_pair(const char *text, int *first, int *second);
