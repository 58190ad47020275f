// The command line of rastplot: option pass, usage and checks.
// Errors are counted or collected, not raised, so one run reports all of
// them.
#include "settings.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zem_version.h"

// One "%d": blanks, a sign, digits. 1 converted, 0 no number here, -1 end of text.
static int scan_int(const char **at, int *value) {
    const char *p = *at;
    while (zem_is_blank(*p)) p++;
    if (*p == '\0') return -1;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    constexpr long long int_range_end = static_cast<long long>(INT_MAX) + 1;   // -INT_MIN
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (magnitude <= int_range_end) magnitude = magnitude * 10 + (*p - '0');
    // Out-of-range counts stick at the limit instead of wrapping round.
    if (negative)
        *value = magnitude > int_range_end ? INT_MIN : static_cast<int>(-magnitude);
    else
        *value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    *at = p;
    return 1;
}

int scan_int_pair(const char *text, int *first, int *second) {
    const char *at = text;
    int found = scan_int(&at, first);
    if (found <= 0) return found;
    if (*at != '/') return 1;
    at++;
    return scan_int(&at, second) == 1 ? 2 : 1;
}

// A -C position, or with `is_size` a -W size, which may also be 0 (not
// given) but not nearer 0 than the shortest size.
static double read_length(const char *text, int option, bool is_size, int &n_errors) {
    double value = zem_parse_length(text, 1);
    if (!std::isfinite(value)) {
        // The units are named, since "in" or "cm" is the usual slip.
        fprintf(stderr,
                "%s: ZEM SYNTAX ERROR -%c option:  Cannot read length %s; a length is a number with an optional "
                "unit c (cm), i (inch), m (metre) or p (point)\n",
                zem_program_name, option, text);
    } else if (std::fabs(value) > rastplot_longest) {
        fprintf(stderr, "%s: ZEM SYNTAX ERROR -%c option:  Length %s is beyond +-1e10 inches\n", zem_program_name,
                option, text);
    } else if (is_size && value != 0.0 && std::fabs(value) < rastplot_shortest_size) {
        fprintf(stderr, "%s: ZEM SYNTAX ERROR -%c option:  Length %s is smaller than 1e-10 inches\n", zem_program_name,
                option, text);
    } else {
        return value;
    }
    n_errors++;
    return 0.0;
}

// A length text holds 31 characters, ample for any number with its unit; a
// longer one is refused.
enum { LENGTH_TEXT_SIZE = 32 };

// -C and -W: a part that is not given counts as 0.
static void parse_length_pair(const char *text, int option, double &first, double &second, int &n_errors) {
    char first_text[LENGTH_TEXT_SIZE], second_text[LENGTH_TEXT_SIZE];
    int found = zem_split_pair(text, first_text, second_text, LENGTH_TEXT_SIZE);
    first = second = 0.0;
    if (found == ZEM_PAIR_TOO_LONG) {
        fprintf(stderr, "%s: ZEM SYNTAX ERROR -%c option:  Each value must be shorter than %d characters\n",
                zem_program_name, option, LENGTH_TEXT_SIZE);
        n_errors++;
        return;
    }
    bool is_size = option == 'W';
    if (found >= 1) first = read_length(first_text, option, is_size, n_errors);
    if (found >= 2) second = read_length(second_text, option, is_size, n_errors);
}

static void parse_colors(const char *argument, rastplot_settings &settings) {
    settings.colorize = true;
    int *target = settings.foreground;
    const char *text = argument + 2;
    if (argument[2] == 'f' || argument[2] == 'F') {
        text = argument + 3;
    } else if (argument[2] == 'b' || argument[2] == 'B') {
        target = settings.background;
        text = argument + 3;
    }
    if (strcmp(text, "-") == 0) {
        target[0] = target[1] = target[2] = -1;
    } else if (zem_parse_color(text, target)) {
        zem_color_syntax('G');
        settings.n_errors++;
    }
}

static void set_raster_file(const char *name, rastplot_settings &settings) {
    size_t length = strlen(name);
    if (length >= sizeof settings.raster_file) {
        fprintf(stderr, "%s: ZEM SYNTAX ERROR:  Raster file name must be shorter than %d characters\n",
                zem_program_name, ZEM_TEXT_LIMIT);
        settings.n_errors++;
        return;
    }
    memcpy(settings.raster_file, name, length + 1);
}

// The page options that zem reads, within the bounds of the page: 1 after a
// message when the value zem took is beyond them.
static int check_page_option(const zem_defaults_record &page, int option) {
    switch (option) {
    case 'X':
    case 'Y': {
        double shift = option == 'X' ? page.x_shift : page.y_shift;
        if (std::fabs(shift) <= rastplot_longest) return 0;
        fprintf(stderr,
                "%s: ZEM SYNTAX ERROR -%c option.  Correct syntax: -%c<%c_shift>[c|i|m|p], at most 1e10 inches "
                "either way\n",
                zem_program_name, option, option, option == 'X' ? 'x' : 'y');
        return 1;
    }
    case 'x':
    case 'y': {
        double scale = option == 'x' ? page.x_scale : page.y_scale;
        if (scale >= rastplot_smallest_scale && scale <= rastplot_largest_scale) return 0;
        fprintf(stderr, "%s: ZEM SYNTAX ERROR -%c option.  Correct syntax: -%c<%cscale>, a number from 1e-10 to 1e10\n",
                zem_program_name, option, option, option);
        return 1;
    }
    default: return 0;
    }
}

static void parse_option(const char *argument, rastplot_settings &settings) {
    switch (argument[1]) {
    case '\0':
    case ':':
    case 'K':
    case 'O':
    case 'P':
    case 'U':
    case 'V':
    case 'X':
    case 'Y':
    case 'c':
    case 'x':
    case 'y': {
        int errors = zem_parse_common_option(settings.common, argument);
        settings.n_errors += errors ? errors : check_page_option(settings.common.defaults, argument[1]);
        break;
    }
    case 'C': parse_length_pair(argument + 2, 'C', settings.xpos, settings.ypos, settings.n_errors); break;
    case 'E': {
        // A text that is no finite number leaves no resolution, as atof's 0 would.
        double dpi = strtod(argument + 2, nullptr);
        settings.dpi = std::isfinite(dpi) ? dpi : 0.0;
        break;
    }
    case 'F':
        if (argument[2] != '\0' && zem_parse_pen(argument + 2, &settings.frame_pen)) {
            zem_pen_syntax('F');
            settings.n_errors++;
        }
        settings.frame = true;
        break;
    case 'G': parse_colors(argument, settings); break;
    case 'I': settings.polarity = 0; break;
    case 'M': settings.monochrome = true; break;
    case 'N':
        settings.replicate_given = true;
        settings.replicate_scan = scan_int_pair(argument + 2, &settings.nx, &settings.ny);
        break;
    case 'W': parse_length_pair(argument + 2, 'W', settings.xlength, settings.ylength, settings.n_errors); break;
    default:
        // "--verbose" said as "--" would leave the user guessing which word.
        if (argument[1] == '-')
            fprintf(stderr, "ZEM SYNTAX ERROR:  Unrecognized option %s\n", argument);
        else
            fprintf(stderr, "ZEM SYNTAX ERROR:  Unrecognized option -%c\n", argument[1]);
        settings.n_errors++;
        break;
    }
}

void rastplot_parse_options(int argc, char **argv, rastplot_settings &settings) {
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-')
            parse_option(argv[i], settings);
        else
            set_raster_file(argv[i], settings);
    }
}

// The lines stand as users' scripts and habits know them, slips such as
// "-Gf and -Gb sets" included.
void rastplot_usage(bool quick) {
    fprintf(stderr, "rastplot %s - To plot SUN rasterfiles on maps\n\n", zem_version);
    fprintf(stderr, "usage: rastplot <rasterfile> [-E<dpi> or -W<xlength>[/<ylength>]] [-C<xpos>/<ypos>]\n");
    fprintf(stderr, "\t[-F<pen>] [-G[f|b]<rgb>] [-I] [-K] [-M] [-N<nx/ny>] [-O] [-P] [-U[label]]\n");
    fprintf(stderr, "\t[-V] [-X<x_shift>] [-Y<y_shift>] [-c<ncopies>]\n\n");
    if (quick) return;
    fprintf(stderr, "\t<rasterfile> is a 1, 8, 24, or 32-bit Sun rasterfile.\n");
    fprintf(stderr, "\t   It may also be a PNG, JPEG, TIFF or PNM image, told by its first bytes.\n");
    fprintf(stderr, "\t-E sets image dpi (dots per inch), OR\n");
    fprintf(stderr, "\t-W sets the size of the image.  If <ylength> = 0, it is\n");
    fprintf(stderr, "\t   assumed to be <xlength> * (ny / nx).\n");
    fprintf(stderr, "\n\tOPTIONS:\n");
    fprintf(stderr, "\t-C sets the lower left position on the map for raster image [0/0].\n");
    fprintf(stderr, "\t-F draws a frame around the image with the given pen.\n");
    fprintf(stderr, "\t-Gf and -Gb sets the foreground and background color, respectively,\n");
    fprintf(stderr, "\t   for 1-bit images to be colorized [Default is black and white]\n");
    fprintf(stderr, "\t   Set <rgb> = - for transparency\n");
    fprintf(stderr, "\t-I invert 1-bit images (does not affect 8 or 24-bit images).\n");
    zem_print_common_usage("K");
    fprintf(stderr, "\t-M Force color -> monochrome image using YIQ-transformation.\n");
    fprintf(stderr, "\t-N Replicate image nx by ny times [Default is no replication]\n");
    zem_print_common_usage("OPUVXc.");
}

std::vector<std::string> rastplot_validate(const rastplot_settings &settings) {
    std::vector<std::string> messages;
    if (settings.raster_file[0] == '\0')
        messages.push_back(zem_formatted("%s: ZEM SYNTAX ERROR:  Must specify input raster file\n", zem_program_name));
    if (settings.xlength <= 0.0 && settings.dpi <= 0.0)
        messages.push_back(zem_formatted("%s: Must specify image width (-W) or dpi (-E)\n", zem_program_name));
    if ((settings.replicate_given && settings.replicate_scan < 0) || settings.nx < 1 || settings.ny < 1) {
        messages.push_back(zem_formatted(
            "%s: ZEM SYNTAX ERROR -N option:  Must specify positive values for replication\n", zem_program_name));
    } else if (static_cast<long long>(settings.nx) * settings.ny > rastplot_most_copies) {
        // Each copy is written out in full: a count no page can show would
        // write without end.
        messages.push_back(zem_formatted("%s: ZEM SYNTAX ERROR -N option:  At most %lld copies in all (nx times ny)\n",
                                         zem_program_name, rastplot_most_copies));
    }
    if (settings.foreground[0] < 0 && settings.background[0] < 0) {
        // "transpacent for1-bit" is kept as it stands: users' scripts know the message.
        messages.push_back(zem_formatted(
            "%s: ZEM SYNTAX ERROR -G option:  Only one of fore/back-ground can be transpacent for1-bit images\n",
            zem_program_name));
    }
    return messages;
}
