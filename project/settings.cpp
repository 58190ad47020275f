// The option pass and the validation of project's command line. Every
// error is reported and counted; the caller stops after validation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings.h"
#include "zem.h"

namespace {

enum { PART_SIZE = 32 };   // a coordinate text holds 31 characters

// Splits "<first>/<second>" as the scan "%[^/]/%s" does: the first text runs
// to the first '/', the second is the next word after it. Returns the number
// of texts found, -1 for an empty argument. A text longer than 31
// characters counts as not found, so that the option is reported.
int scan_pair(const char *text, char first[PART_SIZE], char second[PART_SIZE]) {
    if (*text == '\0') return -1;
    size_t first_length = strcspn(text, "/");
    if (first_length == 0 || first_length >= PART_SIZE) return 0;
    memcpy(first, text, first_length);
    first[first_length] = '\0';
    if (text[first_length] != '/') return 1;
    const char *word = text + first_length + 1;
    word += strspn(word, " \t\n\v\f\r");
    size_t second_length = strcspn(word, " \t\n\v\f\r");
    if (second_length == 0 || second_length >= PART_SIZE) return 1;
    memcpy(second, word, second_length);
    second[second_length] = '\0';
    return 2;
}

int read_pair(const char *text, double *x, double *y) {
    char first[PART_SIZE], second[PART_SIZE];
    int found = scan_pair(text, first, second);
    if (found == 2) {
        *x = zem_parse_degrees(first);
        *y = zem_parse_degrees(second);
    }
    return found;
}

void read_columns(const char *letters, project_settings &s) {
    // A repeated -F extends the list: -Fxy -Fpq is -Fxypq.
    for (const char *c = letters; *c; ++c) {
        int code;
        switch (*c) {
        case 'x': code = COLUMN_X; break;
        case 'y': code = COLUMN_Y; break;
        case 'z': code = COLUMN_Z; s.want_z = true; break;
        case 'p': code = COLUMN_P; break;
        case 'q': code = COLUMN_Q; break;
        case 'r': code = COLUMN_R; s.need_rs = true; break;
        case 's': code = COLUMN_S; s.need_rs = true; break;
        default:
            fprintf(stderr, "%s: ZEM SYNTAX ERROR -F option:  Unrecognized choice %c\n", zem_program_name, *c);
            s.n_errors++;
            code = COLUMN_X;
            break;
        }
        if (s.n_outputs < MAX_OUTPUT_COLUMNS) s.output_columns[s.n_outputs] = code;
        s.n_outputs++;
    }
}

bool pair_read(int scan, double x, double y) { return scan == 2 && !std::isnan(x) && !std::isnan(y); }

void report(project_settings &s, const char *format) {
    fprintf(stderr, format, zem_program_name);
    s.n_errors++;
}

} // namespace

void parse_project_options(int argc, char **argv, project_settings &s) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            s.n_files++;
            continue;
        }
        const char *text = arg + 2;
        switch (arg[1]) {
        case '\0': case 'H': case 'V': case ':':
            s.n_errors += zem_parse_common_option(arg, nullptr, nullptr, nullptr, nullptr);
            break;
        case 'b':
            s.n_errors += zem_parse_binary_option(text);
            break;
        case 'M':
            zem_parse_segment_option(text);
            break;
        case 'A':
            s.azimuth = atof(text);
            s.n_definitions++;
            break;
        case 'C':
            s.centre_scan = read_pair(text, &s.ox, &s.oy);
            break;
        case 'D':
            if (*text == 'd' || *text == 'D') s.dateline = true;
            else if (*text == 'g' || *text == 'G') s.greenwich = true;
            else if (*text) {
                fprintf(stderr, "%s: ZEM SYNTAX ERROR -D option:  Unrecognized modifier %c\n", zem_program_name, *text);
                s.n_errors++;
            }
            break;
        case 'E':
            s.end_scan = read_pair(text, &s.bx, &s.by);
            s.end_given = true;
            s.n_definitions++;
            break;
        case 'F':
            read_columns(text, s);
            break;
        case 'G':
            s.generate = true;
            s.dist = atof(text);
            break;
        case 'L':
            s.check_length = true;
            if (*text == 'w' || *text == 'W') s.within_span = true;
            else s.length_scan = sscanf(text, "%lf/%lf", &s.l_min, &s.l_max);
            break;
        case 'N':
            s.flat_earth = true;
            break;
        case 'Q':
            s.map_units = true;
            break;
        case 'S':
            s.sort_output = true;
            break;
        case 'T':
            s.pole_scan = read_pair(text, &s.px, &s.py);
            s.pole_given = true;
            s.n_definitions++;
            break;
        case 'W':
            s.check_width = true;
            s.width_scan = sscanf(text, "%lf/%lf", &s.w_min, &s.w_max);
            break;
        default:
            zem_report_unknown_option(arg[1]);
            s.n_errors++;
            break;
        }
    }
}

void validate_project_settings(project_settings &s) {
    if (!pair_read(s.centre_scan, s.ox, s.oy))
        report(s, "%s: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>\n");
    if (s.end_given && !pair_read(s.end_scan, s.bx, s.by))
        report(s, "%s: ZEM SYNTAX ERROR -E option.  Correct syntax: -E<lon1>/<lat1>\n");
    if (s.pole_given && !pair_read(s.pole_scan, s.px, s.py))
        report(s, "%s: ZEM SYNTAX ERROR -T option.  Correct syntax: -T<lonp>/<latp>\n");
    // No p compares below or above a NaN bound: it would let every p pass.
    if (s.check_length && !s.within_span && (s.length_scan != 2 || std::isnan(s.l_min) || std::isnan(s.l_max)))
        report(s, "%s: ZEM SYNTAX ERROR -L option.  Correct syntax: -L[w | <min>/<max>]\n");
    if (s.check_width && (s.width_scan != 2 || !(s.w_min < s.w_max)))
        report(s, "%s: ZEM SYNTAX ERROR -W option.  Correct syntax: -W<w_min>/<w_max>, with w_min < w_max\n");
    // A NaN azimuth would make every result NaN.
    if (!(s.azimuth >= 0 && s.azimuth < 360))
        report(s, "%s: ZEM SYNTAX ERROR -A option.  Must specify azimuth in 0-360 degree range\n");
    if (s.n_definitions != 1)
        report(s, "%s: ZEM SYNTAX ERROR: Specify only one of -A, -E, and -T\n");
    if (s.end_given && s.bx == s.ox && s.by == s.oy)
        report(s, "%s: ZEM SYNTAX ERROR -E option: Second point must differ from origin!\n");
    if (s.generate && s.l_min == s.l_max && !s.end_given)
        report(s, "%s: ZEM SYNTAX ERROR -G option: Must also specify -Lmin/max or use -E instead\n");
    if (s.generate && !(s.dist > 0))
        report(s, "%s: ZEM SYNTAX ERROR -G option: Must specify a positive increment\n");
    if (s.within_span && !s.end_given)
        report(s, "%s: ZEM SYNTAX ERROR -L option: Must specify -Lmin/max or use -E instead\n");
    if (s.n_outputs > MAX_OUTPUT_COLUMNS) {
        fprintf(stderr, "%s: ZEM SYNTAX ERROR -F option: Too many output columns selected (%d)\n", zem_program_name,
                s.n_outputs);
        s.n_errors++;
    }
    if (zem_io.binary_in && zem_defaults.header)
        report(s, "%s: ZEM SYNTAX ERROR.  Binary input data cannot have header -H\n");
    if (zem_io.binary_in) {
        if (zem_io.binary_columns == 0) zem_io.binary_columns = 2;
        if (zem_io.binary_columns < 2)
            report(s, "%s: ZEM SYNTAX ERROR.  Binary input data (-bi) must have at least 2 columns\n");
    }
}

void complete_project_settings(project_settings &s) {
    s.ascii_io = !zem_io.binary_in && !zem_io.binary_out;
    if (s.n_outputs == 0 && !s.generate) {
        const int all_columns[MAX_OUTPUT_COLUMNS] = {COLUMN_X, COLUMN_Y, COLUMN_Z, COLUMN_P,
                                                     COLUMN_Q, COLUMN_R, COLUMN_S};
        memcpy(s.output_columns, all_columns, sizeof all_columns);
        s.n_outputs = MAX_OUTPUT_COLUMNS;
        s.need_rs = true;
    }
    // 2 pi / 1000: kilometres per degree for a radius in metres.
    s.km_per_degree = (0.006283185307179587 * zem_defaults.earth_radius) / 360;
    if (s.generate && s.end_given && s.l_min == s.l_max) s.within_span = true;
}
