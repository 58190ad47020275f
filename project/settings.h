// Everything the command line of project sets, and its validation.
#pragma once

#include <string>
#include <vector>

#include "wgs84.h"
#include "zem.h"

// Output column codes: positions of the doubles of a projected_point, and
// the z columns.
enum { COLUMN_X = 0, COLUMN_Y = 1, COLUMN_P = 2, COLUMN_Q = 3, COLUMN_R = 4, COLUMN_S = 5, COLUMN_Z = -1 };
enum { MAX_OUTPUT_COLUMNS = 7 };

struct project_settings {
    zem_common_options common = zem_default_common_options();   // -H -V -: -b -M
    double ox = 0, oy = 0;                                      // centre C
    bool centre_given = false;                                  // -C was given
    int centre_scan = 0;        // texts found by the scan of the last -C (2 = well formed)
    double azimuth = 0;         // -A, degrees clockwise from North
    bool azimuth_read = true;   // the last -A was a number and nothing else
    double bx = 0, by = 0;      // end point E
    int end_scan = 0;
    bool end_given = false;
    double px = 0, py = 0;   // rotation pole T
    int pole_scan = 0;
    bool pole_given = false;
    int n_definitions = 0;   // occurrences of -A, -E, -T
    // -I<file>: the track is the path through the file's vertices; or,
    // from the Python module, through path_x, path_y (no file named).
    bool path_given = false;
    std::string path_file;
    std::vector<double> path_x, path_y;
    bool dateline = false;    // -Dd: r within -180..180
    bool greenwich = false;   // -Dg: r within 0..360
    bool generate = false;    // -G
    double dist = 0;
    bool dist_read = true;       // no text after the number of the last -G
    bool check_length = false;   // -L
    bool within_span = false;    // -Lw, or -G with -E
    double l_min = 0, l_max = 0;
    int length_scan = 0;        // 2: both bounds read, and nothing after them
    bool check_width = false;   // -W
    double w_min = 0, w_max = 0;
    int width_scan = 0;
    bool flat_earth = false;                        // -N
    bool ellipsoid = false;                         // -e: geodesics on an ellipsoid (WGS 84 unless given)
    double ellipsoid_a = wgs84_equatorial_radius;   // equatorial radius, m
    double ellipsoid_inverse_flattening = wgs84_inverse_flattening;   // 0: a sphere
    bool ellipsoid_read = true;                                       // the last -e could be read
    bool map_units = false;                                           // -Q
    bool sort_output = false;                                         // -S
    int output_columns[MAX_OUTPUT_COLUMNS] = {0, 0, 0, 0, 0, 0, 0};
    int n_outputs = 0;
    bool want_z = false;    // z named in -F
    bool need_rs = false;   // r or s wanted
    int n_files = 0;
    int n_errors = 0;          // of the option pass
    bool ascii_io = false;     // neither -bi nor -bo
    double earth_radius = 0;   // m: the run's, for -Q on surfaces measured in degrees
};

// Reads every option; a word without '-' counts as a file. What cannot be
// read is reported on standard error and counted in n_errors.
void parse_project_options(int argc, char **argv, project_settings &settings);
// All validation checks in order: the messages of those that fail, each a
// whole line as the command line prints it ("project: ZEM SYNTAX ERROR
// ...\n"), in order; none when the settings are sound. Changes nothing.
std::vector<std::string> validate_project_settings(const project_settings &settings);
// Whether -e<a>/<1/f> names an ellipsoid that project takes.
bool ellipsoid_is_sound(double a, double inverse_flattening);
// Set-up steps after validation: I/O modes, default columns, the Earth's radius, -G span.
void complete_project_settings(project_settings &settings);
