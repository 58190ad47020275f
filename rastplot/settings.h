// What the command line of rastplot sets, and the pass that fills it.
#pragma once

#include <string>
#include <vector>

#include "zem.h"

// The frame's pen before -F names one.
inline zem_pen rastplot_initial_pen() {
    zem_pen pen;
    zem_init_pen(&pen, 0.25);
    return pen;
}

struct rastplot_settings {
    zem_common_options common = zem_default_common_options();   // the page options and -V
    char raster_file[ZEM_TEXT_LIMIT] = {};                      // last argument not starting with '-'
    double dpi = 0;                                             // -E; used only when > 0
    double xlength = 0, ylength = 0;                            // -W, inches; ylength 0 = from the image's shape
    double xpos = 0, ypos = 0;                                  // -C, inches: lower left corner
    bool frame = false;                                         // -F
    zem_pen frame_pen = rastplot_initial_pen();
    bool colorize = false;           // any -G
    int foreground[3] = {0, 0, 0};   // 1-bit colours; first element < 0 = transparent
    int background[3] = {255, 255, 255};
    int polarity = 1;               // 1 normal, 0 inverted (-I)
    bool monochrome = false;        // -M
    bool replicate_given = false;   // -N seen
    int replicate_scan = -1;        // conversions the -N scan made, -1 for an empty text
    int nx = 1, ny = 1;             // -N copies per row, rows
    int n_errors = 0;               // of the option pass
    int threads = 1;                // ZEM_THREADS: threads that compress the image data
};

// Bounds that keep every number on the page well inside what PostScript
// interpreters hold (single-precision reals): the farthest coordinate is a
// shift plus a scale times (a position plus the copies times a size), at
// most 72 * (1e10 + 1e10 * (1e10 + 1e6 * 1e10)) points, about 7e27, and the
// smallest size drawn, 72 * 1e-10 * 1e-10 points, is far from underflow.
// The messages spell these values out.
constexpr double rastplot_longest = 1e10;                                          // inches: positions, sizes, shifts
constexpr double rastplot_shortest_size = 1e-10;                                   // inches: a size that is not 0
constexpr double rastplot_smallest_scale = 1e-10, rastplot_largest_scale = 1e10;   // -x, -y
constexpr long long rastplot_most_copies = 1000000;                                // nx * ny
static_assert(72 * (rastplot_longest +
                    rastplot_largest_scale * (rastplot_longest + rastplot_most_copies * rastplot_longest)) <
                  1e30,
              "the farthest coordinate must stay within the numbers quillo writes");

// Reads every argument after the program's name; a word without '-' names
// the raster file. What cannot be read is reported and counted in n_errors.
void rastplot_parse_options(int argc, char **argv, rastplot_settings &settings);
// Usage text on standard error: the synopsis only when `quick`.
void rastplot_usage(bool quick);
// The four checks: the messages of those that fail, each a whole line as
// the command line prints it, in order; none when the settings are sound.
std::vector<std::string> rastplot_validate(const rastplot_settings &settings);

// "%d/%d" with values clamped to the int range: the conversions made, -1
// when the text holds nothing but blanks.
int scan_int_pair(const char *text, int *first, int *second);
