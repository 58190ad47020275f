// zem: the support layer shared by project and rastplot.
//
// C-style interface: plain records and free functions with the zem_ prefix.
// Angles are in degrees unless a name says radians; page lengths are in
// inches; colours are integer triples 0..255, (-1,-1,-1) is transparent.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- run state

// argv[0] without its directories; "zem" before zem_begin.
extern const char *zem_program_name;
// Set by a bare "-" argument: print only the synopsis of the usage.
extern int zem_quick_usage;

struct zem_paper {
    double width, height;          // points (1/72 inch)
};

struct zem_defaults_record {
    int header;                    // -H: input has header records
    int n_header_recs;             // -H<n>: how many (default 1)
    int verbose;                   // -V
    int xy_toggle;                 // -: input is y x instead of x y
    int timestamp;                 // -U
    const char *timestamp_label;   // -U<label>, or null
    int overlay;                   // -O: continue a page opened with -K
    double x_shift, y_shift;       // -X, -Y origin shifts, inches (default 1)
    char number_format[32];        // printf format for one double
    double earth_radius;           // metres
    int page_setting_1;            // 1 = portrait (-P), 0 = landscape
    double page_setting_2;         // global x scale (-x)
    double page_setting_3;         // global y scale (-y)
    int page_setting_4;            // number of copies (-c)
    int page_setting_5;            // PostScript language level written
    zem_paper page_record_1;       // paper size
    int page_record_2[3];          // page colour (white)
    int page_end_setting;          // 1 = close the page, 0 = leave it open (-K)
};
extern zem_defaults_record zem_defaults;

struct zem_common_seen_record {
    int x_shift_seen, y_shift_seen;
};
extern zem_common_seen_record zem_common_seen;

// Status bits of the last zem_input call.
enum {
    ZEM_IO_SEGMENT_HEADER = 1,
    ZEM_IO_MISMATCH = 2,
    ZEM_IO_EOF = 4,
};

struct zem_io_record {
    int binary_in, binary_out;     // -bi, -bo
    int single_in, single_out;     // -bis, -bos: single precision
    int binary_columns;            // -bi<n>: columns of a binary input record
    int multi_segment;             // -M given
    char segment_marker;           // -M<flag>, default '>'
    int status;                    // ZEM_IO_* bits of the last read
    char *record_text;             // last ASCII record, NUL-terminated, no newline
    size_t record_length;          // its length in characters
    char open_mode[4];             // mode text for zem_open on input files
};
extern zem_io_record zem_io;

int zem_begin(int argc, char **argv);
int zem_parse_common_option(const char *item, double *west, double *east, double *south, double *north);
int zem_parse_binary_option(const char *text);
int zem_parse_segment_option(const char *text);
void zem_report_unknown_option(int letter);
void zem_print_common_usage(int letter);
void zem_options_done(int argc, char **argv);
// Flushes standard output; returns 0, or 1 after a message when output was lost.
int zem_end(int argc, char **argv);

// ------------------------------------------------------------------ numbers

// Decimal degrees from "12.5", "12.5W", "-12:30", "12:30:15N". NaN when the
// text is not such a coordinate.
double zem_parse_degrees(const char *text);
// Length in inches from "3", "3i", "2.5c", "0.1m", "72p". NaN when unreadable.
double zem_parse_length(const char *text, int unit_is_inch);
// Writes `value` formatted with `format` (a printf format for one double)
// into out (NUL-terminated); returns the number of characters. Byte-identical
// to snprintf, fast for the %.<n>g forms. `size` must be at least 64.
int zem_format_double(char *out, size_t size, const char *format, double value);

// ------------------------------------------------------------------- memory

// Grows `old` (or makes a new block when null) to count * size bytes; new
// bytes are zero. Never returns null: on overflow or exhaustion it prints a
// message naming `program` and exits with status 1.
void *zem_memory(void *old, size_t count, size_t size, const char *program);
void zem_free(void *block);

// ------------------------------------------------------------------ streams

struct zem_file;                   // buffered stream, opaque
extern zem_file *zem_stdin;
extern zem_file *zem_stdout;

zem_file *zem_open(const char *name, const char *mode);   // null when it cannot be opened
int zem_close(zem_file *stream);                           // 0, or EOF after a write error
int zem_flush(zem_file *stream);                           // 0, or EOF after a write error
// Reads one line (without its newline) into buffer, at most size-1
// characters; the rest of a longer line is skipped. Null at end of file.
char *zem_read_line(char *buffer, int size, zem_file *stream);
// 0: standard input is about to be read; 1: standard output is about to be written.
void zem_set_stdio_mode(int direction);
size_t zem_write(zem_file *stream, const char *text, size_t length);
int zem_printf(zem_file *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes one double with zem_defaults.number_format.
void zem_write_double(zem_file *stream, double value);
// The same followed by one character (a tab or a newline).
void zem_write_field(zem_file *stream, double value, char terminator);
// Physical line number of the last line read from the stream.
long zem_line_number(const zem_file *stream);

// ------------------------------------------------------------------ records

// Reads the next record. On entry *n_columns is the expected field count
// (5120: take the count of the first record). *values points to the fields.
// Returns the number of fields found; zem_io.status tells what was read.
int zem_input(zem_file *stream, int *n_columns, double **values);
// Writes one record of n values, ASCII (tab-separated) or binary.
int zem_output(zem_file *stream, int n, const double *values);
// Writes the segment header just read (ASCII), or a record of n NaNs (binary).
void zem_write_segment_header(zem_file *stream, int n_columns);

// ----------------------------------------------------------------- vectors

double zem_dot3(const double *a, const double *b);
void zem_cross3(const double *a, const double *b, double *c);
void zem_normalize3(double *a);
// Unit vector of (lat, lon); angles in degrees when `degrees` is 1, else radians.
void zem_geo_to_cart(const double *lat, const double *lon, double *v, int degrees);
// Latitude and longitude (-180..180) of v.
void zem_cart_to_geo(double *lat, double *lon, const double *v, int degrees);
void zem_sincos(double radians, double *sine, double *cosine);
// Sine and cosine of an angle in degrees, reduced exactly first.
void zem_sincosd(double degrees, double *sine, double *cosine);

// --------------------------------------------------------------------- plot

struct zem_pen {
    double width;                  // points
    int rgb[3];
};
extern int zem_no_fill[3];         // fill colour meaning "outline only"

void zem_init_pen(zem_pen *pen, double width);
int zem_parse_pen(const char *text, zem_pen *pen);      // 0 on success
int zem_parse_color(const char *text, int *rgb);        // 0 on success
void zem_pen_syntax(int option);
void zem_color_syntax(int option);
void zem_set_pen(const zem_pen *pen);
const char *zem_plot_title(const char *program);
void zem_plot_preamble(int argc, char **argv);
void zem_timestamp(int argc, char **argv);
// Places a colour image loaded by quillo_load_raster (24-bit RGB buffer).
struct quillo_raster;
void zem_color_image(double x, double y, double width, double height, const quillo_raster *buffer, int nx, int ny);
