// The option pass and the validation of project's command line. The option
// pass reports and counts its errors; validation returns its messages. The
// caller stops after validation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings.h"
#include "zem.h"

// a from 1 m to 1e12 m (GeographicLib's own tolerances lose digits on
// bodies below a millimetre), 1/f 0 (a sphere) or a flattening within the
// 1/100 for which its series keep full accuracy.
bool ellipsoid_is_sound(double a, double inverse_flattening) {
    // A NaN `a` fails the comparisons by itself, but an infinite 1/f would pass the last test,
    // hence isfinite. An inverse flattening of 298.257 or -100 is accepted, 50 is not.
    return a >= 1 && a <= 1e12 && std::isfinite(inverse_flattening) &&
           (inverse_flattening == 0 || std::fabs(inverse_flattening) >= 100);
}

namespace {

// A coordinate text holds 31 characters, ample for "ddd:mm:ss.sss..."; a
// longer one is refused with the option's syntax message.
enum { PART_SIZE = 32 };

// Returns the number of parts found, which callers store and validation judges later. x and y are
// written when it is 2 and otherwise keep their earlier values.
int read_pair(const char *text, double *x, double *y) {
    char first[PART_SIZE], second[PART_SIZE];
    int found = zem_split_pair(text, first, second, PART_SIZE);
    if (found == 2) {
        *x = zem_parse_degrees(first);
        *y = zem_parse_degrees(second);
    }
    return found;
}

void read_columns(const char *letters, project_settings &settings) {
    // A repeated -F extends the list: -Fxy -Fpq is -Fxypq.
    for (const char *c = letters; *c; ++c) {
        int code;
        switch (*c) {
        case 'x': code = COLUMN_X; break;
        case 'y': code = COLUMN_Y; break;
        case 'z':
            code = COLUMN_Z;
            settings.want_z = true;
            break;
        case 'p': code = COLUMN_P; break;
        case 'q': code = COLUMN_Q; break;
        case 'r':
            code = COLUMN_R;
            // take_batch makes r and s when need_rs is set, so either letter has to set it.
            settings.need_rs = true;
            break;
        case 's':
            code = COLUMN_S;
            settings.need_rs = true;
            break;
        default:
            fprintf(stderr, "%s: ZEM SYNTAX ERROR -F option:  Unrecognized choice %c\n", zem_program_name, *c);
            settings.n_errors++;
            // A valid code lets the loop go on, so further bad letters in the same list are
            // reported too; the counted error marks the run as wrong.
            code = COLUMN_X;
            break;
        }
        // Storing stops at the array's end while the count runs on. Validation sees from the
        // larger count that too many columns were asked for, and can name the number.
        if (settings.n_outputs < MAX_OUTPUT_COLUMNS) settings.output_columns[settings.n_outputs] = code;
        settings.n_outputs++;
    }
}

// -e<a>/<1/f>: two whole numbers, within ellipsoid_is_sound.
bool read_ellipsoid(const char *text, double *a, double *inverse_flattening) {
    // A bare -e selects the WGS 84 ellipsoid.
    if (!*text) {
        *a = wgs84_equatorial_radius;
        *inverse_flattening = wgs84_inverse_flattening;
        return true;
    }
    char *end;
    double radius = strtod(text, &end);
    // No number before the slash, or something other than a slash after it, refuses the text; the
    // second number must then reach the end of the text. So "6378137/298.257" is read and
    // "6378137/298.257m" is not. The outputs are written after the last check, and a refused text
    // leaves them as they were.
    if (end == text || *end != '/') return false;
    const char *second = end + 1;
    double inverse = strtod(second, &end);
    if (end == second || *end) return false;
    if (!ellipsoid_is_sound(radius, inverse)) return false;
    *a = radius;
    *inverse_flattening = inverse;
    return true;
}

// Two parts alone are not enough: a part that came out as NaN makes the pair unread, and the user
// gets the syntax message.
bool pair_read(int scan, double x, double y) { return scan == 2 && !std::isnan(x) && !std::isnan(y); }

// What the scan of a pair of bounds returns when both numbers were read and
// text follows them: "-W-100/100m" is no pair of bounds in the units of p.
enum { TEXT_AFTER_BOUNDS = 3 };

// Blanks after a number are accepted, as in a quoted argument; an empty rest counts as blank.
bool blank_to_end(const char *text) {
    while (zem_is_blank(*text)) ++text;
    return *text == '\0';
}

int read_bounds(const char *text, double *low, double *high) {
    int used = 0;
    // %n is not counted in the result, and it sets `used` just when both numbers matched, which is
    // why `used` is looked at for a result of 2. "0/100" gives 2, "0/100m" gives
    // TEXT_AFTER_BOUNDS, and "0" gives 1 with `high` untouched. Validation accepts nothing but 2.
    int found = sscanf(text, "%lf/%lf%n", low, high, &used);
    return found == 2 && !blank_to_end(text + used) ? TEXT_AFTER_BOUNDS : found;
}

// A number as strtod (and so atof) reads it; `whole` is false when text
// follows it ("45abc", "100km").
double read_leading_number(const char *text, bool *found, bool *whole) {
    char *end;
    // "45" sets both flags, "45abc" sets `found` alone, and "abc" sets neither and returns 0.
    double value = strtod(text, &end);
    *found = end != text;
    *whole = *found && blank_to_end(end);
    return value;
}

// Latitudes beyond the poles are no place on the sphere or the ellipsoid;
// most are a longitude and a latitude swapped.
bool latitude_beyond_poles(const project_settings &settings, double latitude) {
    // A NaN compares false and passes here; check_pair has already refused it through pair_read.
    return !settings.flat_earth && std::fabs(latitude) > 90;
}

// A pair's syntax error: its form, or its latitude.
void check_pair(const project_settings &settings, std::vector<std::string> &messages, bool given, int scan, double x,
                double y, const char *syntax, const char *latitude) {
    // A pair yields at most one message, since its latitude is looked at once both numbers are
    // known to be good.
    if (!given) return;
    if (!pair_read(scan, x, y))
        messages.push_back(zem_formatted("%s: ZEM SYNTAX ERROR %s\n", zem_program_name, syntax));
    else if (latitude_beyond_poles(settings, y))
        messages.push_back(
            zem_formatted("%s: ZEM SYNTAX ERROR %s, with %s from -90 to 90\n", zem_program_name, syntax, latitude));
}

// `format` holds one %s, the program's name.
void report(std::vector<std::string> &messages, const char *format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    messages.push_back(zem_formatted(format, zem_program_name));
#pragma GCC diagnostic pop
}

}   // namespace

// One pass in argument order, storing values together with how their scan went. Options may come
// in any order, so whatever depends on several of them is left to validate_project_settings.
// Errors found here go to stderr and into n_errors.
void parse_project_options(int argc, char **argv, project_settings &settings) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            settings.n_files++;
            continue;
        }
        // For a lone "-" this points past the terminating NUL, so the '\0' case must not read
        // `text`; it hands on `arg` instead.
        const char *text = arg + 2;
        switch (arg[1]) {
        case '\0':
        case 'H':
        case 'V':
        case ':': settings.n_errors += zem_parse_common_option(settings.common, arg); break;
        case 'b': settings.n_errors += zem_parse_binary_option(settings.common.io, text); break;
        case 'M': zem_parse_segment_option(settings.common.io, text); break;
        case 'A': {
            bool found;
            // Validation tests azimuth_read even when -A is absent, so it has to be true before
            // this pass. A text that is not wholly a number clears it and leaves the azimuth
            // unchanged.
            double azimuth = read_leading_number(text, &found, &settings.azimuth_read);
            if (settings.azimuth_read) settings.azimuth = azimuth;
            // -A, -E and -T share this count, and repeats add to it: -A given twice makes 2 and is
            // refused like -A with -E.
            settings.n_definitions++;
            break;
        }
        case 'C':
            settings.centre_scan = read_pair(text, &settings.ox, &settings.oy);
            settings.centre_given = true;
            break;
        case 'D':
            // Just the first letter after -D is examined, and a bare -D changes nothing.
            if (*text == 'd' || *text == 'D')
                settings.dateline = true;
            else if (*text == 'g' || *text == 'G')
                settings.greenwich = true;
            else if (*text) {
                fprintf(stderr, "%s: ZEM SYNTAX ERROR -D option:  Unrecognized modifier %c\n", zem_program_name, *text);
                settings.n_errors++;
            }
            break;
        case 'E':
            settings.end_scan = read_pair(text, &settings.bx, &settings.by);
            settings.end_given = true;
            settings.n_definitions++;
            break;
        case 'F': read_columns(text, settings); break;
        case 'G': {
            settings.generate = true;
            // No number at all is a dist of 0, which validation refuses.
            bool found;
            settings.dist = read_leading_number(text, &found, &settings.dist_read);
            // "-G10km" has a number with text behind it, so dist_read stays false and the syntax
            // message follows. "-Gkm" has none: it counts as read with a dist of 0 and gets the
            // message about a positive increment.
            settings.dist_read = settings.dist_read || !found;
            break;
        }
        case 'L':
            settings.check_length = true;
            // With w the bounds come from the span of the track, so length_scan is not set and
            // validation skips its test of the numbers.
            if (*text == 'w' || *text == 'W')
                settings.within_span = true;
            else
                settings.length_scan = read_bounds(text, &settings.l_min, &settings.l_max);
            break;
        case 'I':
            settings.path_given = true;
            settings.path_file = text;
            break;
        case 'N': settings.flat_earth = true; break;
        case 'e':
            settings.ellipsoid = true;
            settings.ellipsoid_read =
                read_ellipsoid(text, &settings.ellipsoid_a, &settings.ellipsoid_inverse_flattening);
            break;
        case 'Q': settings.map_units = true; break;
        case 'S': settings.sort_output = true; break;
        case 'T':
            settings.pole_scan = read_pair(text, &settings.px, &settings.py);
            settings.pole_given = true;
            settings.n_definitions++;
            break;
        case 'W':
            settings.check_width = true;
            settings.width_scan = read_bounds(text, &settings.w_min, &settings.w_max);
            break;
        default:
            zem_report_unknown_argument(arg);
            settings.n_errors++;
            break;
        }
    }
}

// Collects its messages instead of stopping at the first, so one run shows several mistakes; an
// empty result means none was found here. n_errors from the option pass is not consulted, so the
// caller has to look at both.
std::vector<std::string> validate_project_settings(const project_settings &settings) {
    std::vector<std::string> messages;
    // The path takes the place of C with A, E or T.
    const bool path = settings.path_given;
    if (path && (settings.centre_given || settings.n_definitions != 0))
        report(messages, "%s: ZEM SYNTAX ERROR -I option: A path replaces -C with -A, -E or -T; give only one of "
                         "them\n");
    // Points already present in path_x stand in for a file, so an empty file name is an error just
    // when there are none.
    if (path && settings.path_file.empty() && settings.path_x.empty())
        report(messages, "%s: ZEM SYNTAX ERROR -I option.  Correct syntax: -I<pathfile>\n");
    // Without a path, -C is checked whether or not it was given, while -E and -T are checked when
    // given.
    check_pair(settings, messages, !path, settings.centre_scan, settings.ox, settings.oy,
               "-C option.  Correct syntax: -C<lon0>/<lat0>", "<lat0>");
    check_pair(settings, messages, settings.end_given, settings.end_scan, settings.bx, settings.by,
               "-E option.  Correct syntax: -E<lon1>/<lat1>", "<lat1>");
    check_pair(settings, messages, settings.pole_given, settings.pole_scan, settings.px, settings.py,
               "-T option.  Correct syntax: -T<lonp>/<latp>", "<latp>");
    // No p compares below or above a NaN bound: it would let every p pass.
    if (settings.check_length && !settings.within_span &&
        (settings.length_scan != 2 || std::isnan(settings.l_min) || std::isnan(settings.l_max)))
        report(messages, "%s: ZEM SYNTAX ERROR -L option.  Correct syntax: -L[w | <min>/<max>]\n");
    // Written as a negated comparison so that a NaN bound is refused as well; equal bounds such as
    // -W5/5 fail too.
    if (settings.check_width && (settings.width_scan != 2 || !(settings.w_min < settings.w_max)))
        report(messages, "%s: ZEM SYNTAX ERROR -W option.  Correct syntax: -W<w_min>/<w_max>, with w_min < w_max\n");
    // A NaN azimuth would make every result NaN.
    if (!settings.azimuth_read)
        report(messages, "%s: ZEM SYNTAX ERROR -A option.  Correct syntax: -A<azimuth>\n");
    else if (!(settings.azimuth >= 0 && settings.azimuth < 360))
        report(messages, "%s: ZEM SYNTAX ERROR -A option.  Must specify azimuth in 0-360 degree range\n");
    // Both none and more than one are errors: the track needs a single direction from its centre.
    if (!path && settings.n_definitions != 1)
        report(messages, "%s: ZEM SYNTAX ERROR: Specify only one of -A, -E, and -T\n");
    if (settings.end_given && settings.bx == settings.ox && settings.by == settings.oy)
        report(messages, "%s: ZEM SYNTAX ERROR -E option: Second point must differ from origin!\n");
    if (settings.generate && !settings.dist_read)
        report(messages, "%s: ZEM SYNTAX ERROR -G option.  Correct syntax: -G<dist>\n");
    // Equal bounds leave no length to generate points over, so the range must come from an end
    // point or a path. complete_project_settings uses the same equality to choose the span.
    if (settings.generate && settings.l_min == settings.l_max && !settings.end_given && !path)
        report(messages, "%s: ZEM SYNTAX ERROR -G option: Must also specify -Lmin/max or use -E instead\n");
    // The negated test also catches a NaN increment, which `dist <= 0` would let through.
    if (settings.generate && !(settings.dist > 0))
        report(messages, "%s: ZEM SYNTAX ERROR -G option: Must specify a positive increment\n");
    if (settings.within_span && !settings.end_given && !path)
        report(messages, "%s: ZEM SYNTAX ERROR -L option: Must specify -Lmin/max or use -E instead\n");
    // read_columns stored no more than the array holds, so this count is the one sign that letters
    // were dropped.
    if (settings.n_outputs > MAX_OUTPUT_COLUMNS) {
        messages.push_back(zem_formatted("%s: ZEM SYNTAX ERROR -F option: Too many output columns selected (%d)\n",
                                         zem_program_name, settings.n_outputs));
    }
    if (settings.ellipsoid && !settings.ellipsoid_read)
        report(messages, "%s: ZEM SYNTAX ERROR -e option.  Correct syntax: -e[<a>/<1/f>], a from 1 to 1e12 (m), 1/f "
                         "= 0 (a sphere) or |1/f| >= 100\n");
    if (settings.ellipsoid && settings.pole_given)
        report(messages, "%s: ZEM SYNTAX ERROR -e and -T options: A rotation pole has no meaning on the ellipsoid; "
                         "use -A or -E\n");
    if (settings.ellipsoid && settings.flat_earth)
        report(messages, "%s: ZEM SYNTAX ERROR -e and -N options: The ellipsoid and the flat projection exclude each "
                         "other\n");
    const zem_io_record &io = settings.common.io;
    if (io.binary_in && settings.common.defaults.header)
        report(messages, "%s: ZEM SYNTAX ERROR.  Binary input data cannot have header -H\n");
    // No count given (0) is x, y: complete_project_settings says so.
    if (io.binary_in && io.binary_columns != 0 && io.binary_columns < 2)
        report(messages, "%s: ZEM SYNTAX ERROR.  Binary input data (-bi) must have at least 2 columns\n");
    return messages;
}

void complete_project_settings(project_settings &settings) {
    zem_io_record &io = settings.common.io;
    if (io.binary_in && io.binary_columns == 0) io.binary_columns = 2;
    // One binary side is enough to make this false. The z columns then travel as numbers; with
    // ASCII on both sides their text is carried along instead.
    settings.ascii_io = !io.binary_in && !io.binary_out;
    if (settings.n_outputs == 0 && !settings.generate) {
        const int all_columns[MAX_OUTPUT_COLUMNS] = {COLUMN_X, COLUMN_Y, COLUMN_Z, COLUMN_P,
                                                     COLUMN_Q, COLUMN_R, COLUMN_S};
        // The default list includes z without setting want_z, so input of just x and y is
        // accepted, whereas an explicit -Fz on such input ends the run in settle_z_count. need_rs
        // must be set by hand because read_columns is bypassed.
        memcpy(settings.output_columns, all_columns, sizeof all_columns);
        settings.n_outputs = MAX_OUTPUT_COLUMNS;
        settings.need_rs = true;
    }
    settings.earth_radius = settings.common.defaults.earth_radius;
    // Generating towards an end point or along a path without a length range covers the whole
    // span. With -L0/100 the bounds differ and stay in force.
    if (settings.generate && (settings.end_given || settings.path_given) && settings.l_min == settings.l_max)
        settings.within_span = true;
}
