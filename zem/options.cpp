// The run of a zem program: its start and end, the options common to the
// family, and the records that keep their effect.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "program_end.h"
#include "streams_internal.h"
#include "zem.h"
#include "zem_version.h"

// Keeps the program's name and turns command-line words into settings in a record the caller owns.
// zem_begin sets the name that the messages print, so it belongs before any parsing. A record
// starts from zem_default_common_options, and the option parsers then write into it, returning 0
// when they accept a word and 1 after a message on stderr. zem_end flushes the output and returns
// 1 when that fails.
const char *zem_program_name = "zem";

namespace {

// Copied into each new options record; the parsers change the copy, never this.
const zem_defaults_record default_settings = {
    .header = 0,
    .n_header_recs = 1,
    .verbose = 0,
    .xy_toggle = 0,
    .timestamp = 0,
    .timestamp_label = nullptr,
    .overlay = 0,
    .x_shift = 1.0,
    .y_shift = 1.0,
    .number_format = "%.12g",
    .earth_radius = 6371008.8,   // IUGG mean radius R1 = (2a + b) / 3 of GRS80
    .portrait = 0,
    .x_scale = 1.0,
    .y_scale = 1.0,
    .copies = 1,
    .paper = zem_a4_paper,
    .page_rgb = {255, 255, 255},
    .page_end_setting = 1,
};

int syntax_error(const char *option, const char *syntax) {
    fprintf(stderr, "%s: ZEM SYNTAX ERROR %s option.  Correct syntax: %s\n", zem_program_name, option, syntax);
    return 1;
}

// A whole-text integer; false for anything else.
bool parse_int(const char *text, int *value) {
    const char *end = text + strlen(text);
    int parsed;
    // from_chars skips no blanks and takes no plus sign. "12x" stops at the x, leaving ptr short
    // of end; an empty text or an overflow sets ec.
    auto [ptr, ec] = std::from_chars(text, end, parsed);
    if (ec != std::errc() || ptr != end) return false;
    *value = parsed;
    return true;
}

// A whole-text positive scale; the setting keeps its value when refused.
bool parse_positive_double(const char *text, double *setting) {
    const char *end = text + strlen(text);
    double value;
    auto [ptr, ec] = std::from_chars(text, end, value);
    // The range is tested in the positive and then negated so that NaN, which from_chars reads
    // from "nan", fails it too; the upper bound also keeps out infinity.
    if (ec != std::errc() || ptr != end || !(value > 0 && value < 1e300)) return false;
    *setting = value;
    return true;
}

// Returns 1 for a refused text, the opposite sense of the two parsers above, and then leaves both
// shift and seen untouched.
int parse_shift(const char *text, double *shift, int *seen) {
    // The 1 makes a bare number inches: "5" gives 5, while "72p" gives about 1.
    double value = zem_parse_length(text, 1);
    // Only NaN differs from itself, and zem_parse_length returns it for a text it refuses.
    if (value != value) return 1;
    *shift = value;
    *seen = 1;
    return 0;
}

}   // namespace

const char *zem_base_name(const char *path) {
    if (!path) return "zem";
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    // A path that ends in a slash leaves an empty name here.
    return *name ? name : "zem";
}

zem_common_options zem_default_common_options() {
    zem_common_options options{};
    options.defaults = default_settings;
    options.io.segment_marker = '>';
    strcpy(options.io.open_mode, "r");
    return options;
}

int zem_begin(int argc, char **argv) {
    // The name points into argv[0] rather than to a copy, so that string must stay in place as
    // long as messages can be printed.
    zem_program_name = zem_base_name(argc > 0 && argv ? argv[0] : nullptr);
    zem_install_program_ends();
    return argc;
}

// --help wins wherever it stands, so it returns at once while --version keeps the loop looking:
// "--version --help" gives ZEM_HELP.
int zem_long_option(int argc, char **argv) {
    int asked = ZEM_RUN;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) return ZEM_HELP;
        if (strcmp(argv[i], "--version") == 0) asked = ZEM_VERSION;
    }
    return asked;
}

void zem_usage_on_stdout() {
    // Anything still buffered must leave before dup2, or it would come out on standard output with
    // the usage text.
    fflush(stderr);
    dup2(STDOUT_FILENO, STDERR_FILENO);
}

int zem_print_version(const char *program) {
    printf("%s %s\n", program, zem_version);
    // printf may only fill the buffer, so a full disk or closed pipe can first show at the flush;
    // ferror also catches a failure before it.
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    if (errno == EPIPE) zem_report_write_failure(EPIPE);   // the reader has gone: no message
    fprintf(stderr, "%s: Cannot write output: %s\n", program, strerror(errno));
    return 1;
}

int zem_parse_common_option(zem_common_options &options, const char *item) {
    zem_defaults_record &zem_defaults = options.defaults;
    zem_common_seen_record &zem_common_seen = options.seen;
    // For a lone "-" this points past the terminator and must not be read; the '\0' case returns
    // without using it.
    const char *text = item + 2;
    switch (item[1]) {
    case '\0': options.quick_usage = 1; return 0;
    case 'H':
        zem_defaults.header = 1;
        // A bare -H keeps the record count already set, 1 by default.
        if (*text) {
            int n;
            if (!parse_int(text, &n) || n < 0) return syntax_error("-H", "-H[<nrec>]");
            zem_defaults.n_header_recs = n;
        }
        return 0;
    case 'V': zem_defaults.verbose = 1; return 0;
    case ':': zem_defaults.xy_toggle = 1; return 0;
    case 'K': zem_defaults.page_end_setting = 0; return 0;
    case 'O': zem_defaults.overlay = 1; return 0;
    case 'P': zem_defaults.portrait = 1; return 0;
    case 'U':
        zem_defaults.timestamp = 1;
        // The label is not copied: the argument must outlive the record.
        zem_defaults.timestamp_label = *text ? text : nullptr;
        return 0;
    case 'X':
        if (parse_shift(text, &zem_defaults.x_shift, &zem_common_seen.x_shift_seen))
            return syntax_error("-X", "-X<x_shift>[c|i|m|p]");
        return 0;
    case 'Y':
        if (parse_shift(text, &zem_defaults.y_shift, &zem_common_seen.y_shift_seen))
            return syntax_error("-Y", "-Y<y_shift>[c|i|m|p]");
        return 0;
    case 'c': {
        int n;
        if (!parse_int(text, &n) || n < 1) return syntax_error("-c", "-c<ncopies>, a positive integer");
        zem_defaults.copies = n;
        return 0;
    }
    case 'x':
        if (!parse_positive_double(text, &zem_defaults.x_scale))
            return syntax_error("-x", "-x<xscale>, a positive number");
        return 0;
    case 'y':
        if (!parse_positive_double(text, &zem_defaults.y_scale))
            return syntax_error("-y", "-y<yscale>, a positive number");
        return 0;
    default: zem_report_unknown_argument(item); return 1;
    }
}

int zem_parse_binary_option(zem_io_record &io, const char *text) {
    const char *syntax = "-bi[s][<n>] or -bo[s]";
    bool input = text[0] == 'i';
    if (!input && text[0] != 'o') return syntax_error("-b", syntax);
    const char *rest = text + 1;
    // "is3" gives single_in 1 and 3 columns; "id3" and "i3" both give single_in 0 and 3 columns.
    bool single = *rest == 's';
    if (single || *rest == 'd') ++rest;
    int columns = 0;
    if (*rest) {
        // Only input records have a column count; output records are as wide as they come.
        if (!input || !parse_int(rest, &columns) || columns < 0 || columns > ZEM_TEXT_LIMIT)
            return syntax_error("-b", syntax);
    }
    // The record is changed only from here on, once the whole text has been accepted.
    if (input) {
        io.binary_in = 1;
        io.single_in = single;
        io.binary_columns = columns;
        strcpy(io.open_mode, "rb");
    } else {
        io.binary_out = 1;
        io.single_out = single;
    }
    return 0;
}

int zem_parse_segment_option(zem_io_record &io, const char *text) {
    io.multi_segment = 1;
    // An empty text keeps the marker already set; of a longer one only the first character counts.
    if (text[0]) io.segment_marker = text[0];
    return 0;
}

void zem_report_unknown_option(int letter) {
    fprintf(stderr, "%s: ZEM SYNTAX ERROR:  Unrecognized option -%c\n", zem_program_name, letter);
}

void zem_report_unknown_argument(const char *argument) {
    // "--verbose" said as "--" would leave the user guessing which word.
    if (argument[0] == '-' && argument[1] == '-') {
        fprintf(stderr, "%s: ZEM SYNTAX ERROR:  Unrecognized option %s\n", zem_program_name, argument);
        return;
    }
    // Only the letter is named: "-qfoo" is reported as -q.
    zem_report_unknown_option(argument[1]);
}

void zem_options_done(int, char **) {}

int zem_end(int, char **) {
    if (zem_flush(zem_stdout) != 0) {
        // Should the flush fail with errno still 0, EIO gives the report an error to name.
        zem_report_write_failure(errno ? errno : EIO);
        return 1;
    }
    return 0;
}
