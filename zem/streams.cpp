// Buffered streams over file descriptors: large buffers filled and drained
// with read(2) and write(2), no locks, no locale.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "streams_internal.h"

static zem_file standard_input = {0, false, false, false, nullptr, 0, 0, 0, 0, 0, nullptr, false};
static zem_file standard_output = {1, true, false, false, nullptr, 0, 0, 0, 0, 0, nullptr, false};
zem_file *zem_stdin = &standard_input;
zem_file *zem_stdout = &standard_output;

static zem_file *writers = nullptr;   // output streams with a buffer
static bool exiting = false;          // inside the exit-time flush

static void flush_writers_at_exit();

// The reader of a pipe has gone: it has what it wanted, as `head` has. End
// at once and without a message, with the status a filter killed by SIGPIPE
// gives, which the shell's pipefail and callers that check signals expect.
[[noreturn]] static void end_by_closed_pipe() {
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);   // not reached
}

void zem_report_write_failure(int error_number) {
    if (error_number == EPIPE) end_by_closed_pipe();
    static bool reported = false;
    if (reported) return;
    reported = true;
    fprintf(stderr, "%s: Cannot write output: %s\n", zem_program_name, strerror(error_number));
}

// No point going on when the output is lost: stop before reading more input.
[[noreturn]] static void fail_write(int error_number) {
    zem_report_write_failure(error_number);
    if (exiting) _exit(1);   // exit() again from an atexit handler is undefined
    exit(1);
}

[[noreturn]] static void fail_read(int error_number) {
    fprintf(stderr, "%s: Cannot read input: %s\n", zem_program_name, strerror(error_number));
    exit(1);
}

// Allocates the buffer on first use and enrols output streams for the
// exit-time flush, so that output written before exit(1) is not lost.
static void make_ready(zem_file *stream) {
    if (stream->buffer) return;
    if (stream->capacity < 2) stream->capacity = ZEM_STREAM_BUFFER;
    stream->buffer = static_cast<char *>(zem_memory(nullptr, stream->capacity, 1, zem_program_name));
    if (!stream->writing) return;
    static bool registered = false;
    if (!registered) {
        atexit(flush_writers_at_exit);
        registered = true;
    }
    stream->next_writer = writers;
    writers = stream;
}

static void grow(zem_file *stream, size_t at_least) {
    size_t capacity = stream->capacity * 2;
    if (capacity < at_least) capacity = at_least;
    stream->buffer = static_cast<char *>(zem_memory(stream->buffer, capacity, 1, zem_program_name));
    stream->capacity = capacity;
}

// ------------------------------------------------------------------ reading

// Reads more input behind the unread bytes, first making room for at least
// `wanted` unread bytes plus the spare byte that lets a last line without
// newline be NUL-terminated in place. False when no byte was added.
static bool fill(zem_file *stream, size_t wanted) {
    if (stream->at_eof) return false;
    make_ready(stream);
    size_t unread = stream->tail - stream->head;
    if (stream->head > 0) {
        memmove(stream->buffer, stream->buffer + stream->head, unread);
        stream->head = 0;
        stream->tail = unread;
    }
    if (wanted < unread + 1) wanted = unread + 1;
    if (stream->capacity < wanted + 1) grow(stream, wanted + 1);
    for (;;) {
        ssize_t got = read(stream->fd, stream->buffer + stream->tail, stream->capacity - stream->tail - 1);
        if (got > 0) {
            stream->tail += static_cast<size_t>(got);
            return true;
        }
        if (got == 0) {
            stream->at_eof = true;
            return false;
        }
        if (errno != EINTR) fail_read(errno);
    }
}

// Editors on Windows begin UTF-8 text with a byte order mark, which is no
// part of the first line: the text readers pass over it at the start of a
// stream. `first` holds at least the stream's first line, or 3 bytes.
static size_t byte_order_mark(zem_file *stream, const char *first, size_t length) {
    if (stream->start_seen) return 0;
    stream->start_seen = true;
    return length >= 3 && memcmp(first, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

bool zem_next_line(zem_file *stream, char **text, size_t *length) {
    if (stream->writing) return false;
    size_t scanned = 0, line_length;
    bool ended_by_newline = false;
    for (;;) {
        size_t unread = stream->tail - stream->head;
        if (scanned < unread) {
            char *from = stream->buffer + stream->head;
            auto *newline = static_cast<char *>(memchr(from + scanned, '\n', unread - scanned));
            if (newline) {
                line_length = static_cast<size_t>(newline - from);
                ended_by_newline = true;
                break;
            }
            scanned = unread;
        }
        if (!fill(stream, unread + 1)) {
            if (stream->tail == stream->head) return false;
            line_length = stream->tail - stream->head;
            break;
        }
    }
    char *line = stream->buffer + stream->head;
    stream->head += line_length + (ended_by_newline ? 1 : 0);
    if (line_length > 0 && line[line_length - 1] == '\r') line_length--;
    size_t mark = byte_order_mark(stream, line, line_length);
    if (mark > 0 && line_length == mark && !ended_by_newline) return false;   // the mark alone: no text
    line += mark;
    line_length -= mark;
    line[line_length] = '\0';
    stream->line_number++;
    *text = line;
    *length = line_length;
    return true;
}

bool zem_need_bytes(zem_file *stream, size_t count) {
    if (stream->writing) return false;
    while (stream->tail - stream->head < count)
        if (!fill(stream, count)) return false;
    return true;
}

char *zem_read_line(char *buffer, int size, zem_file *stream) {
    if (size < 1 || stream->writing) return nullptr;
    if (!stream->start_seen) {
        // The first 3 bytes, or the whole first line when it is shorter.
        size_t unread = stream->tail - stream->head;
        while (unread < 3 && !(unread > 0 && memchr(stream->buffer + stream->head, '\n', unread)) && fill(stream, 3))
            unread = stream->tail - stream->head;
        if (unread > 0) stream->head += byte_order_mark(stream, stream->buffer + stream->head, unread);
    }
    size_t room = static_cast<size_t>(size) - 1, copied = 0, line_length = 0;
    bool any = false;
    for (;;) {
        if (stream->head == stream->tail && !fill(stream, 1)) {
            if (!any) return nullptr;
            break;
        }
        any = true;
        char *from = stream->buffer + stream->head;
        size_t unread = stream->tail - stream->head;
        auto *newline = static_cast<char *>(memchr(from, '\n', unread));
        size_t chunk = newline ? static_cast<size_t>(newline - from) : unread;
        size_t take = chunk < room - copied ? chunk : room - copied;
        memcpy(buffer + copied, from, take);
        copied += take;
        line_length += chunk;
        stream->head += chunk + (newline ? 1 : 0);
        if (newline) break;
    }
    // A '\r' belongs to the line ending only when it is the line's last character.
    if (copied > 0 && copied == line_length && buffer[copied - 1] == '\r') copied--;
    buffer[copied] = '\0';
    stream->line_number++;
    return buffer;
}

long zem_line_number(const zem_file *stream) { return stream->line_number; }

// ------------------------------------------------------------------ writing

static int write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t done = write(fd, data, length);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += done;
        length -= static_cast<size_t>(done);
    }
    return 0;
}

// Writes the pending bytes; after a failure the stream drops what it holds.
static int drain(zem_file *stream) {
    size_t pending = stream->tail;
    stream->tail = 0;
    if (stream->write_error) return stream->write_error;
    if (pending == 0) return 0;
    int error_number = write_all(stream->fd, stream->buffer, pending);
    if (error_number) stream->write_error = error_number;
    return error_number;
}

char *zem_reserve(zem_file *stream, size_t count) {
    make_ready(stream);
    if (stream->capacity - stream->tail < count) {
        if (int error_number = drain(stream)) fail_write(error_number);
        if (stream->capacity < count) grow(stream, count);
    }
    return stream->buffer + stream->tail;
}

size_t zem_write(zem_file *stream, const char *text, size_t length) {
    if (!stream->writing || length == 0) return 0;   // an empty buffer may have no storage
    make_ready(stream);
    if (length >= stream->capacity / 2) {
        // Large blocks go straight out, behind what is pending.
        int error_number = drain(stream);
        if (!error_number) error_number = write_all(stream->fd, text, length);
        if (error_number) {
            stream->write_error = error_number;
            fail_write(error_number);
        }
        return length;
    }
    memcpy(zem_reserve(stream, length), text, length);
    stream->tail += length;
    return length;
}

int zem_printf(zem_file *stream, const char *format, ...) {
    if (!stream->writing) return -1;
    make_ready(stream);
    va_list arguments;
    va_start(arguments, format);
    size_t room = stream->capacity - stream->tail;
    va_list again;
    va_copy(again, arguments);
    int length = vsnprintf(stream->buffer + stream->tail, room, format, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<size_t>(length) >= room)
        length = vsnprintf(zem_reserve(stream, static_cast<size_t>(length) + 1), static_cast<size_t>(length) + 1,
                           format, again);
    va_end(again);
    if (length > 0) stream->tail += static_cast<size_t>(length);
    return length;
}

int zem_flush(zem_file *stream) {
    if (!stream->writing) return 0;
    if (int error_number = drain(stream)) {
        errno = error_number;
        return EOF;
    }
    return 0;
}

static void flush_writers_at_exit() {
    exiting = true;
    for (zem_file *stream = writers; stream; stream = stream->next_writer)
        if (stream->tail > 0)
            if (int error_number = drain(stream)) fail_write(error_number);
}

// ------------------------------------------------------------ open and close

zem_file *zem_open_fd(int fd, bool writing, bool owns_fd, size_t capacity) {
    auto *stream = static_cast<zem_file *>(zem_memory(nullptr, 1, sizeof(zem_file), zem_program_name));
    *stream = zem_file{fd, writing, owns_fd, false, nullptr, capacity, 0, 0, 0, 0, nullptr, false};
    return stream;
}

zem_file *zem_open(const char *name, const char *mode) {
    int flags;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    if (mode[1] && strcmp(mode + 1, "b") != 0) {
        errno = EINVAL;   // no read-write streams
        return nullptr;
    }
    int fd = open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status;
    int error_number = fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error_number) {
        close(fd);
        errno = error_number;
        return nullptr;
    }
    return zem_open_fd(fd, mode[0] != 'r', true, ZEM_STREAM_BUFFER);
}

int zem_close(zem_file *stream) {
    if (!stream) return EOF;
    int result = zem_flush(stream);
    if (stream == zem_stdin || stream == zem_stdout) return result;
    for (zem_file **link = &writers; *link; link = &(*link)->next_writer)
        if (*link == stream) {
            *link = stream->next_writer;
            break;
        }
    if (stream->owns_fd && close(stream->fd) != 0 && stream->writing && result == 0) result = EOF;
    zem_free(stream->buffer);
    zem_free(stream);
    return result;
}

void zem_set_stdio_mode(int direction) {
    // POSIX streams carry bytes unchanged; only the buffer needs to exist.
    make_ready(direction == 0 ? zem_stdin : zem_stdout);
}

// ------------------------------------------------------------- block reads

// A read of the descriptor would not wait: bytes or the end of input are
// there (a file always), or an error that read(2) will report.
static bool input_ready(const zem_file *stream, int wait_ms) {
    if (stream->at_eof) return true;
    pollfd watch = {stream->fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&watch, 1, wait_ms);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;
    }
}

bool zem_wait_for_input(const zem_file *stream, int wait_ms) {
    return stream->writing ? false : input_ready(stream, wait_ms);
}

// zem_read_lines, and with `as_ready` the form that never waits: where more
// input is not there yet it takes the complete lines it holds, maybe none.
static const char *read_lines(zem_file *stream, size_t size, size_t *length, bool as_ready) {
    if (stream->writing) return nullptr;
    if (size < 1) size = 1;
    size_t scanned = 0;   // unread bytes known to hold no newline past the window
    for (;;) {
        size_t unread = stream->tail - stream->head;
        if (unread >= size || stream->at_eof) {
            const char *from = stream->buffer + stream->head;
            size_t window = unread < size ? unread : size;
            // The last newline inside the window, else the first after it;
            // a long line is scanned once however many reads it takes.
            const char *newline = nullptr;
            if (scanned == 0) newline = static_cast<const char *>(memrchr(from, '\n', window));
            size_t start = scanned > window ? scanned : window;
            if (!newline && start < unread)
                newline = static_cast<const char *>(memchr(from + start, '\n', unread - start));
            size_t taken = newline ? static_cast<size_t>(newline - from) + 1 : stream->at_eof ? unread : 0;
            if (taken > 0) {
                size_t mark = byte_order_mark(stream, from, taken);
                stream->head += taken;
                *length = taken - mark;
                if (*length > 0) return from + mark;
                scanned = 0;   // the input was the mark alone
                continue;
            }
            scanned = unread;
        }
        if (as_ready && !input_ready(stream, 0)) {
            make_ready(stream);
            const char *from = stream->buffer + stream->head;
            const char *newline = unread ? static_cast<const char *>(memrchr(from, '\n', unread)) : nullptr;
            *length = newline ? static_cast<size_t>(newline - from) + 1 : 0;
            stream->head += *length;
            size_t mark = *length > 0 ? byte_order_mark(stream, from, *length) : 0;
            *length -= mark;
            return from + mark;
        }
        if (!fill(stream, (scanned > size ? scanned : size) + 1)) {
            if (stream->tail == stream->head) return nullptr;
        }
    }
}

const char *zem_read_lines(zem_file *stream, size_t size, size_t *length) {
    return read_lines(stream, size, length, false);
}

const char *zem_read_lines_as_ready(zem_file *stream, size_t size, size_t *length) {
    return read_lines(stream, size, length, true);
}

static const char *read_units(zem_file *stream, size_t unit, size_t size, size_t *length, bool as_ready) {
    if (stream->writing || unit == 0) return nullptr;
    size_t wanted = size < unit ? unit : size - size % unit;
    while (stream->tail - stream->head < wanted && !(as_ready && !input_ready(stream, 0)))
        if (!fill(stream, wanted)) break;
    make_ready(stream);
    size_t unread = stream->tail - stream->head;
    if (unread == 0 && stream->at_eof) return nullptr;
    // Waiting for more: whole units only; at the end a partial one too.
    size_t taken = unread >= wanted ? wanted : stream->at_eof ? unread : unread - unread % unit;
    const char *from = stream->buffer + stream->head;
    stream->head += taken;
    *length = taken;
    return from;
}

const char *zem_read_units(zem_file *stream, size_t unit, size_t size, size_t *length) {
    return read_units(stream, unit, size, length, false);
}

const char *zem_read_units_as_ready(zem_file *stream, size_t unit, size_t size, size_t *length) {
    return read_units(stream, unit, size, length, true);
}
