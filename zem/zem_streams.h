// zem: buffered streams, their failures, and input in blocks.
#pragma once

#include <cstddef>

struct zem_number_format;   // zem_format.h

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
// Writes one double in the number format.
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
