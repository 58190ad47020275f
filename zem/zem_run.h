// zem: the run's common options, its start and end, and its messages.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "zem_pens.h"

// argv[0] without its directories; "zem" before zem_begin. Set once by
// zem_begin, before any other thread starts; read-only after.
extern const char *zem_program_name;
// `path` without its directories: what follows the last '/'. "zem" when that
// is empty or path is null, so that a message always names someone.
const char *zem_base_name(const char *path);

// The family's one bound on what a user hands over in one piece: a header
// line is read into this many bytes (the rest of a longer one is skipped),
// a file name must be shorter, and -bi<n> counts at most this many columns.
// Ample for any of them, and it keeps a binary record (8 bytes a column)
// and a line buffer small enough to live on the stack.
enum { ZEM_TEXT_LIMIT = 5120 };

struct zem_defaults_record {
    int header;                    // -H: input has header records
    int n_header_recs;             // -H<n>: how many (default 1)
    int verbose;                   // -V
    int xy_toggle;                 // -: input is y x instead of x y
    int timestamp;                 // -U
    const char *timestamp_label;   // -U<label>, or null
    int overlay;                   // -O: continue a page opened with -K
    double x_shift, y_shift;       // -X, -Y origin shifts, inches (default 1)
    char number_format[32];        // %g format of text output (no option sets it: "%.12g")
    double earth_radius;           // metres
    int portrait;                  // -P: 1 portrait, 0 landscape
    double x_scale, y_scale;       // -x, -y: global scale of the drawing
    int copies;                    // -c: copies to print
    zem_paper paper;               // paper size
    int page_rgb[3];               // page colour (white)
    int page_end_setting;          // 1 = close the page, 0 = leave it open (-K)
};

struct zem_common_seen_record {
    int x_shift_seen, y_shift_seen;
};

struct zem_io_record {
    int binary_in, binary_out;   // -bi, -bo
    int single_in, single_out;   // -bis, -bos: single precision
    int binary_columns;          // -bi<n>: columns of a binary input record
    int multi_segment;           // -M given
    char segment_marker;         // -M<flag>, default '>'
    char open_mode[4];           // mode text for zem_open on input files
};

// The options common to the family, as a program's option pass fills them.
// Each program's main holds its own; the library reads them only where a
// caller hands them over.
struct zem_common_options {
    zem_defaults_record defaults;
    zem_io_record io;
    zem_common_seen_record seen;
    int quick_usage;   // a bare "-": print only the synopsis of the usage
};
// The common options before any option is read.
zem_common_options zem_default_common_options();

// Names the program (zem_program_name) and sets the process up for a run:
// write errors come back as errors, exhausted memory ends the run.
int zem_begin(int argc, char **argv);
// The two long options every command-line user tries, beside the family's
// one-letter ones: ZEM_HELP when an argument is "--help", else ZEM_VERSION
// when one is "--version", else ZEM_RUN.
enum { ZEM_RUN, ZEM_HELP, ZEM_VERSION };
int zem_long_option(int argc, char **argv);
// From here on what goes to standard error goes to standard output: where
// --help writes the usage text.
void zem_usage_on_stdout();
// "<program> <version>" on standard output; returns the exit status, 0, or
// 1 after a message when it could not be written.
int zem_print_version(const char *program);
// The option parsers of the family: each reads one argument into `options`
// (or `io`) and returns the count of errors, reported on standard error.
int zem_parse_common_option(zem_common_options &options, const char *item);
int zem_parse_binary_option(zem_io_record &io, const char *text);
int zem_parse_segment_option(zem_io_record &io, const char *text);
void zem_report_unknown_option(int letter);
// The same for a whole argument: one of two dashes ("--verbose") is named
// whole, any other by its letter.
void zem_report_unknown_argument(const char *argument);
// The usage lines of the common options named by `letters`, in their
// order; '.' closes them, with the note on length units when one of the
// lines shown took a length.
void zem_print_common_usage(const char *letters);
void zem_options_done(int argc, char **argv);
// Flushes standard output; returns 0, or 1 after a message when output was lost.
int zem_end(int argc, char **argv);
// printf into a string: a message made whole, for a library function to
// return to the main that prints it.
std::string zem_formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string zem_vformatted(const char *format, va_list args);
// The end of a run whose output was lost: "<program>: Cannot write output:
// <reason>" on standard error. A closed pipe (EPIPE) is no failure to
// report: the process ends here, killed by SIGPIPE.
void zem_report_write_failure(int error_number);
