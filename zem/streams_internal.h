// The buffered stream behind zem_file, shared by the stream and record
// routines of zem (and by tests, benchmarks and the fuzz target).
#pragma once

#include <cstddef>

#include "zem.h"

enum { ZEM_STREAM_BUFFER = 1 << 20 };

struct zem_file {
    int fd;
    bool writing;            // opened for output
    bool owns_fd;            // zem_close closes fd
    bool at_eof;             // read(2) has returned 0
    char *buffer;            // allocated on first use
    size_t capacity;         // its size in bytes
    size_t head, tail;       // reading: unread bytes are buffer[head, tail)
                             // writing: pending bytes are buffer[0, tail)
    long line_number;        // lines read so far
    int write_error;         // errno of the first failed write, or 0
    zem_file *next_writer;   // chain of output streams flushed at exit
    bool start_seen;         // text reading: a byte order mark at the start was looked for
};

// Wraps an open descriptor; `capacity` is the buffer size (small sizes let
// tests reach the refill paths). Never null.
zem_file *zem_open_fd(int fd, bool writing, bool owns_fd, size_t capacity);

// Next line without its newline (and without a final '\r'), NUL-terminated
// in place; the whole line however long. Valid until the next read.
// False at end of input.
bool zem_next_line(zem_file *stream, char **text, size_t *length);

// Makes at least `count` unread bytes available at buffer + head. False when
// the input ends first; the bytes that are left stay unread.
bool zem_need_bytes(zem_file *stream, size_t count);

// Makes room for at least `count` bytes at buffer + tail; exits through
// zem_report_write_failure when pending output cannot be written.
char *zem_reserve(zem_file *stream, size_t count);

// The one place where lost output is reported: "<program>: Cannot write
// output: <reason>", printed once per run. A closed pipe (EPIPE) is no
// failure to report: the process ends there, killed by SIGPIPE.
void zem_report_write_failure(int error_number);
