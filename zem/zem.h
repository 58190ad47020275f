// zem: the support layer shared by project and rastplot.
//
// C-style interface: plain records and free functions with the zem_ prefix.
// Angles are in degrees unless a name says radians; page lengths are in
// inches; colours are integer triples 0..255, and a triple whose first
// element is below 0, (-1,-1,-1), is transparent.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- run state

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
struct zem_paper {
    double width, height;   // points (1/72 inch)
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
    char number_format[32];        // printf format for one double (no option sets it: "%.12g")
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

// Status bits of a read: of the last zem_input call (zem_input_state), and
// of every zem_record.
enum {
    ZEM_IO_SEGMENT_HEADER = 1,
    ZEM_IO_MISMATCH = 2,
    ZEM_IO_EOF = 4,
    ZEM_IO_NOTHING = 8,   // a blank or comment line (zem_parse_line only)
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
// The end of a run whose output was lost: "<program>: Cannot write output:
// <reason>" on standard error. A closed pipe (EPIPE) is no failure to
// report: the process ends here, killed by SIGPIPE.
void zem_report_write_failure(int error_number);

// ------------------------------------------------------------------ numbers

// Decimal degrees from "12.5", "12.5W", "-12:30", "12:30:15N". NaN when the
// text is not such a coordinate.
double zem_parse_degrees(const char *input);
// Length in inches from "3", "3i", "2.5c", "0.1m", "72p". NaN when unreadable.
double zem_parse_length(const char *input, int unit_is_inch);

// What zem_split_pair returns when a text does not fit its buffer.
enum { ZEM_PAIR_TOO_LONG = -2 };
// Splits "<first>/<second>" as the scan "%[^/]/%s" does, without its
// unbounded copies: the first text runs to the first '/', the second is the
// next word after it. Returns the number of texts found (0, 1 or 2), -1 for
// an empty text, and ZEM_PAIR_TOO_LONG when either text has `size` or more
// characters. first and second hold `size` bytes each.
int zem_split_pair(const char *text, char *first, char *second, size_t size);

// The white space of isspace in the C locale, which the %s scans skip.
constexpr bool zem_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr double zem_radians_per_degree = 0.017453292519943295;   // pi / 180, rounded
constexpr double zem_degrees_per_radian = 57.29577951308232;      // 180 / pi, rounded

// ------------------------------------------------------------------- memory

// Grows `old` (or makes a new block when null) to count * size bytes; new
// bytes are zero. Never returns null: on overflow or exhaustion it hands
// "<program>: Could not allocate memory for <count> items of <size> bytes"
// to the memory failure handler below.
void *zem_memory(void *old, size_t count, size_t size, const char *program);
void zem_free(void *block);
// What becomes of memory that cannot be had. fail(context, message) does
// not return: a program's (zem_begin sets it) prints the message and ends
// the run with status 1; the Python module's leaves std::bad_alloc to be
// thrown, which the interpreter raises as MemoryError. There is one for the
// process and one that a thread may set over it for itself (a worker pool
// hands a worker's failure to the thread that owns the output). With none,
// std::bad_alloc is thrown. Each returns the handler it replaces.
struct zem_memory_failure_handler {
    void (*fail)(void *context, const char *message);
    void *context;
};
zem_memory_failure_handler zem_set_memory_failure_handler(zem_memory_failure_handler handler);
zem_memory_failure_handler zem_set_thread_memory_failure_handler(zem_memory_failure_handler handler);
// Hands `message` (whole lines) to this thread's handler, else the process's.
[[noreturn]] void zem_memory_exhausted(const char *message);
// The same with zem_memory's message, for memory that is not zem_memory's.
[[noreturn]] void zem_out_of_memory(size_t count, size_t size, const char *program);

// ------------------------------------------------------------------ streams

struct zem_file;   // buffered stream, opaque
extern zem_file *zem_stdin;
extern zem_file *zem_stdout;

// The text readers below (lines, records, blocks of lines) pass over a UTF-8
// byte order mark at the start of a stream; binary reads keep every byte.
zem_file *zem_open(const char *name, const char *mode);   // null when it cannot be opened
int zem_close(zem_file *stream);                          // 0, or EOF after a write error
int zem_flush(zem_file *stream);                          // 0, or EOF after a write error
// Reads one line (without its newline) into buffer, at most size-1
// characters; the rest of a longer line is skipped. Null at end of file.
char *zem_read_line(char *buffer, int size, zem_file *stream);
// 0: standard input is about to be read; 1: standard output is about to be written.
void zem_set_stdio_mode(int direction);
// The writers return what they took: 0 (zem_printf -1) once a write has
// failed, after which what is written is dropped. The failure stays with
// the stream: zem_write_error gives its errno (0 while none).
size_t zem_write(zem_file *stream, const char *text, size_t length);
int zem_printf(zem_file *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int zem_write_error(const zem_file *stream);
// Called with the errno of every failed write; none (the default): the
// caller checks zem_write_error. zem_begin sets one on zem_stdout that ends
// the run, for programs that do not check.
void zem_set_write_failure_action(zem_file *stream, void (*action)(int error_number));
// A read that fails ends the input as its end does; then this gives its
// errno (0 at a true end). "Cannot read input: <reason>" is the caller's.
int zem_read_error(const zem_file *stream);
struct zem_number_format;
// Writes one double with the compiled number format.
void zem_write_double(zem_file *stream, const zem_number_format &format, double value);
// The same followed by one character (a tab or a newline).
void zem_write_field(zem_file *stream, const zem_number_format &format, double value, char terminator);
// Physical line number of the last line read from the stream.
long zem_line_number(const zem_file *stream);
// Input in large blocks, for callers that cut it into records themselves.
// Whole lines: about `size` bytes ending just after a newline (more when one
// line is longer), at the end of input what is left. Null at end of input.
// The block stays valid until the next read; the line count does not move.
const char *zem_read_lines(zem_file *stream, size_t size, size_t *length);
// Whole units of `unit` bytes, about `size` bytes of them; at the end of
// input what is left, which may end in a partial unit. Null at end of input.
const char *zem_read_units(zem_file *stream, size_t unit, size_t size, size_t *length);
// The same for input that may come slowly (a pipe, a terminal): they read
// only what is there, and where more is not there yet they return at once
// what they hold of whole lines or units, maybe nothing (*length 0). Null
// at end of input. A file reads as by the forms above.
const char *zem_read_lines_as_ready(zem_file *stream, size_t size, size_t *length);
const char *zem_read_units_as_ready(zem_file *stream, size_t unit, size_t size, size_t *length);
// True when a read would not wait: input, or its end, is there. Waits at
// most wait_ms milliseconds for it (no limit when negative).
bool zem_wait_for_input(const zem_file *stream, int wait_ms);

// ------------------------------------------------------------------ records

// The field count of data records. Until `known`, the first data record
// read sets it; a count given by the user (-bi<n>) is known from the start.
struct zem_record_shape {
    int columns;
    bool known;
};

enum zem_record_fault {
    ZEM_FAULT_NONE,
    ZEM_FAULT_BAD_XY,           // x or y of an ASCII record is not a number
    ZEM_FAULT_PARTIAL_BINARY,   // the input ends inside a binary record
    ZEM_FAULT_LATITUDE,         // the latitude is beyond -90..90 (set by a caller that knows the column)
};

// One record as read: what it is, its fields and where it came from.
struct zem_record {
    int status;   // ZEM_IO_* bits; 0 for a data record
    zem_record_fault fault;
    int count;              // fields found
    const double *fields;   // at least shape.columns values; missing ones NaN
    const char *text;       // ASCII: the line without its newline
    size_t length;          // its length in bytes
    size_t rest_at;         // ASCII data: where the text after x, y and their blanks starts
    long line;              // ASCII: physical line number in its stream; binary: record number, when set
    size_t bytes_left;      // ZEM_FAULT_PARTIAL_BINARY: bytes of the partial record
};

// How records are read and written: what -b and -M set in zem_io_record, as
// values that a caller hands to the functions below.
struct zem_io_mode {
    bool binary_in, binary_out;   // -bi, -bo
    bool single_in, single_out;   // -bis, -bos: single precision
    bool multi_segment;           // -M given
    char segment_marker;          // -M<flag>, default '>'
};
zem_io_mode zem_io_mode_of(const zem_io_record &io);

// Growable array of doubles that keeps its storage between records; one per
// thread that parses.
struct zem_field_buffer {
    double *values;
    size_t capacity;
};

// Reads the next record of the stream, passing over blank and comment
// lines, its fields into `buffer`. Fields and text stay valid until the
// next read from the stream or into the buffer. Faults are returned, not
// reported: see zem_report_record_fault.
zem_record zem_read_record(zem_file *stream, zem_record_shape *shape, zem_field_buffer *buffer,
                           const zem_io_mode &mode);
// One ASCII line (no newline) read as zem_read_record reads it, into
// `fields`; a blank or comment line has the status ZEM_IO_NOTHING. The byte
// after the line must not be a digit (a newline or NUL serves). line is 0.
zem_record zem_parse_line(const char *text, size_t length, zem_record_shape *shape, zem_field_buffer *buffer,
                          const zem_io_mode &mode);
// One binary record of `columns` values at `bytes` (mode.single_in says
// floats or doubles), into `fields`.
zem_record zem_decode_binary(const char *bytes, int columns, zem_field_buffer *buffer, const zem_io_mode &mode);
// What a record's fault says: "<program>: Cannot read x or y in line <n>:
// <start of the line>", the latitude message or the partial binary record
// message, with a hint where the line shows the likely cause (a header line
// without -H, decimal commas); whole lines, into `size` bytes (ample:
// ZEM_MESSAGE_SIZE). Empty for a record without a fault. `binary_in` says
// how the record was read.
enum { ZEM_MESSAGE_SIZE = 1024 };
void zem_record_fault_message(const zem_record &record, bool binary_in, char *buffer, size_t size);
// The same on standard error.
void zem_report_record_fault(const zem_record &record, bool binary_in);
// Width in bytes of one binary input record of `columns` values.
size_t zem_binary_record_size(int columns, const zem_io_mode &mode);

// What zem_input keeps from one call to the next: the last record read
// and the buffers behind it. Zero-initialise; zem_input_state_free ends it.
struct zem_input_state {
    int status;             // ZEM_IO_* bits of the last read
    char *record_text;      // last ASCII record, NUL-terminated, no newline
    size_t record_length;   // its length in characters
    size_t text_capacity;   // of record_text
    zem_field_buffer fields;
    zem_record fault;   // the last record with a fault
};
void zem_input_state_free(zem_input_state *state);

// The record reader of the family: zem_read_record, with the result left in
// `state` (status, record_text). On entry *n_columns is the expected field
// count; 0 or less: take the count of the first record (binary input: 2).
// *values points to the fields. Returns the number of fields found, or -1
// for a record with a fault, which state->fault then holds (until the next
// read).
int zem_input(zem_input_state *state, zem_file *stream, const zem_io_mode &mode, int *n_columns, double **values);
// Writes one record of n values, ASCII (tab-separated) or binary.
int zem_output(zem_file *stream, const zem_io_mode &mode, const zem_number_format &format, int n, const double *values);
// Writes the segment header last read into `state` (ASCII), or a record of
// n NaNs (binary).
void zem_write_segment_header(zem_file *stream, const zem_io_mode &mode, int n_columns, const zem_input_state &state);

// Output made in memory, for callers that format records on several threads
// and write them in order. The bytes are those of the stream writers above.
struct zem_buffer {
    char *data;
    size_t length;
    size_t capacity;
};
// A number format (zem_defaults_record.number_format) looked at once and
// then applied to many values.
enum zem_format_kind {
    ZEM_FORMAT_G,        // "%.<n>g", "%g": to_chars, then printf's %g layout
    ZEM_FORMAT_FIXED,    // "%.<n>f", "%f": to_chars fixed
    ZEM_FORMAT_PRINTF,   // any other format of one double: snprintf
};
struct zem_number_format {
    zem_format_kind kind;
    int precision;      // significant digits (g) or decimals (f)
    const char *text;   // the format for snprintf; must outlive the compiled form
};
// Also checks that `format` converts at most one double and nothing else;
// one that does not (a "%s", "%d", "%n", "*", two conversions) would make
// snprintf read arguments that are not there, so "%.12g" is used instead.
zem_number_format zem_compile_format(const char *format);
// Room for `count` more bytes at data + length. A buffer that cannot grow
// so far hands zem_memory's message to the memory failure handler.
char *zem_buffer_grow(zem_buffer *buffer, size_t count);
inline char *zem_buffer_room(zem_buffer *buffer, size_t count) {
    if (buffer->capacity - buffer->length >= count) return buffer->data + buffer->length;   // most calls
    return zem_buffer_grow(buffer, count);
}
void zem_buffer_free(zem_buffer *buffer);
void zem_put_text(zem_buffer *buffer, const char *text, size_t length);
// One number and a terminator, as zem_write_field.
void zem_put_field(zem_buffer *buffer, const zem_number_format &format, double value, char terminator);
// One record, as zem_output writes it in that mode.
void zem_put_record(zem_buffer *buffer, const zem_io_mode &mode, const zem_number_format &format, int n,
                    const double *values);
// A segment header, as zem_write_segment_header: the header line `text`
// (ASCII output of ASCII input), the marker alone, or n NaNs (binary).
void zem_put_segment_header(zem_buffer *buffer, const zem_io_mode &mode, int n_columns, const char *text,
                            size_t length);

// ----------------------------------------------------------------- vectors

// Inline: they are on every point's path.
inline double zem_dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void zem_cross3(const double *a, const double *b, double *c) {
    // Temporaries so that c may alias a or b.
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}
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
    double width;   // points
    int rgb[3];
};
extern const int zem_no_fill[3];   // fill colour meaning "outline only"

void zem_init_pen(zem_pen *pen, double width);
int zem_parse_pen(const char *text, zem_pen *pen);   // 0 on success
int zem_parse_color(const char *text, int *rgb);     // 0 on success
void zem_pen_syntax(int option);
void zem_color_syntax(int option);
// The page operations that draw with pens are in zemplot/plot.h.
