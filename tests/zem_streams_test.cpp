// The buffered streams: opening, line reading at every buffer boundary,
// writing, and the failures a user meets (full disk, unreadable input),
// which must end the run with a message and status 1, and a closed pipe,
// which ends it as SIGPIPE does.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "streams_internal.h"
#include "zem_test_files.h"

namespace {

const bool program_named = (zem_program_name = "zemtest", true);

// The buffer sizes the line tests run with: tiny ones cross every refill,
// compaction and growth path.
const size_t capacities[] = {2, 3, 7, 64, 4096, ZEM_STREAM_BUFFER};

zem_file *open_with_capacity(const std::string &path, size_t capacity) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    return zem_open_fd(fd, false, true, capacity);
}

TEST(zem_streams, open_refuses_what_it_cannot_read_or_write) {
    std::string file = zem_test_path("present.txt");
    zem_test_write(file, "1 2\n");
    EXPECT_EQ(zem_open(zem_test_path("absent.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    std::string directory = zem_test_path("");
    EXPECT_EQ(zem_open(directory.c_str(), "r"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(zem_open(directory.c_str(), "w"), nullptr);
    for (const char *mode : {"r+", "x", "", "rw", "wbx"}) EXPECT_EQ(zem_open(file.c_str(), mode), nullptr) << mode;
    for (const char *mode : {"r", "rb"}) {
        zem_file *stream = zem_open(file.c_str(), mode);
        ASSERT_NE(stream, nullptr) << mode;
        EXPECT_EQ(zem_close(stream), 0);
    }
}

TEST(zem_streams, written_text_arrives_in_order) {
    std::string path = zem_test_path("written.txt");
    zem_file *stream = zem_open(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    const zem_number_format format = zem_compile_format("%.3g");
    EXPECT_EQ(zem_write(stream, "head ", 5), 5u);
    EXPECT_EQ(zem_printf(stream, "%d|%s|", 42, "text"), 8);
    zem_write_double(stream, format, 2.0 / 3.0);
    std::string big(3 << 20, 'b');   // larger than the buffer: written straight through
    zem_write(stream, big.data(), big.size());
    std::string wide(ZEM_STREAM_BUFFER + 10, 'p');   // printf longer than the free room
    zem_printf(stream, "%s", wide.c_str());
    zem_write(stream, "\n", 1);
    EXPECT_EQ(zem_close(stream), 0);
    EXPECT_EQ(zem_test_read(path), "head 42|text|0.667" + big + wide + "\n");

    stream = zem_open(path.c_str(), "a");
    ASSERT_NE(stream, nullptr);
    zem_write(stream, "more\n", 5);
    EXPECT_EQ(zem_close(stream), 0);
    EXPECT_EQ(zem_test_read(path), "head 42|text|0.667" + big + wide + "\nmore\n");
}

// Fields with their terminators, the longest %g among them (sign, 17
// digits, point, a three-digit exponent), in a stream whose buffer is
// smaller than one number and in a usual one.
TEST(zem_streams, fields_carry_their_terminators) {
    struct field_case {
        const char *format;
        double value;
    };
    const field_case cases[] = {
        {"%.12g", -123.456789},
        {"%.3g", 2.0 / 3.0},
        {"%g", 1e-300},
        {"%.17g", -2.2250738585072014e-308},
        {"%.17g", -1.0000000000000002e-100},
    };
    for (size_t capacity : {size_t(8), size_t(ZEM_STREAM_BUFFER)}) {
        std::string path = zem_test_path("fields.txt");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        zem_file *stream = zem_open_fd(fd, true, true, capacity);
        std::string expected;
        for (size_t i = 0; i < std::size(cases); i++) {
            char terminator = i + 1 < std::size(cases) ? '\t' : '\n';
            zem_write_field(stream, zem_compile_format(cases[i].format), cases[i].value, terminator);
            char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            snprintf(text, sizeof text, cases[i].format, cases[i].value);
#pragma GCC diagnostic pop
            expected += std::string(text) + terminator;
        }
        EXPECT_EQ(zem_close(stream), 0);
        EXPECT_EQ(zem_test_read(path), expected) << "buffer of " << capacity;
    }
    const std::string head = "-123.456789\t0.667\t1e-300\t-2.2250738585072014e-308\t";
    EXPECT_EQ(zem_test_read(zem_test_path("fields.txt")).substr(0, head.size()), head);
}

TEST(zem_streams, read_line_splits_lines_and_strips_line_ends) {
    std::string path = zem_test_path("lines.txt");
    zem_test_write(path, "first\nsecond\r\n\n\r\n  # comment\r\nlast without newline");
    const std::vector<std::string> expected = {"first", "second", "", "", "  # comment", "last without newline"};
    for (size_t capacity : capacities) {
        zem_file *stream = open_with_capacity(path, capacity);
        char line[64];
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_NE(zem_read_line(line, sizeof line, stream), nullptr) << capacity;
            EXPECT_EQ(line, expected[i]) << "capacity " << capacity;
            EXPECT_EQ(zem_line_number(stream), static_cast<long>(i + 1));
        }
        EXPECT_EQ(zem_read_line(line, sizeof line, stream), nullptr);
        EXPECT_EQ(zem_read_line(line, sizeof line, stream), nullptr);
        zem_close(stream);
    }
}

// The rest of a line longer than the buffer is dropped: the next read
// starts on the next line.
TEST(zem_streams, read_line_drops_the_rest_of_a_long_line) {
    std::string path = zem_test_path("long.txt");
    std::string long_line(100000, 'x');
    for (size_t i = 0; i < long_line.size(); i += 7) long_line[i] = static_cast<char>('a' + i % 26);
    zem_test_write(path, long_line + "\nnext\nabcd\r\nabcd\r\n");
    for (size_t capacity : capacities) {
        zem_file *stream = open_with_capacity(path, capacity);
        std::vector<char> line(5120);
        ASSERT_NE(zem_read_line(line.data(), 5120, stream), nullptr);
        EXPECT_EQ(std::string(line.data()), long_line.substr(0, 5119)) << capacity;
        ASSERT_NE(zem_read_line(line.data(), 5120, stream), nullptr);
        EXPECT_STREQ(line.data(), "next");
        // The '\r' of the line end is dropped whether or not it fits.
        ASSERT_NE(zem_read_line(line.data(), 5, stream), nullptr);
        EXPECT_STREQ(line.data(), "abcd");
        ASSERT_NE(zem_read_line(line.data(), 6, stream), nullptr);
        EXPECT_STREQ(line.data(), "abcd");
        EXPECT_EQ(zem_line_number(stream), 4);
        EXPECT_EQ(zem_read_line(line.data(), 5120, stream), nullptr);
        zem_close(stream);
    }
}

TEST(zem_streams, next_line_returns_long_lines_whole) {
    std::string path = zem_test_path("whole.txt");
    std::string long_line(100000, 'y');
    long_line[50000] = '\r';   // only a final '\r' is a line end
    zem_test_write(path, long_line + "\r\nshort\n" + long_line);
    for (size_t capacity : capacities) {
        zem_file *stream = open_with_capacity(path, capacity);
        char *text;
        size_t length;
        ASSERT_TRUE(zem_next_line(stream, &text, &length));
        EXPECT_EQ(length, long_line.size());
        EXPECT_EQ(std::string(text), long_line);
        ASSERT_TRUE(zem_next_line(stream, &text, &length));
        EXPECT_EQ(std::string(text, length), "short");
        ASSERT_TRUE(zem_next_line(stream, &text, &length));
        EXPECT_EQ(std::string(text, length), long_line);
        EXPECT_EQ(text[length], '\0');
        EXPECT_FALSE(zem_next_line(stream, &text, &length));
        EXPECT_EQ(zem_line_number(stream), 3);
        zem_close(stream);
    }
}

TEST(zem_streams, need_bytes_reports_a_short_end) {
    std::string path = zem_test_path("bytes.bin");
    zem_test_write(path, std::string(100, 'z'));
    for (size_t capacity : capacities) {
        zem_file *stream = open_with_capacity(path, capacity);
        EXPECT_TRUE(zem_need_bytes(stream, 60));
        stream->head += 60;
        EXPECT_FALSE(zem_need_bytes(stream, 60));
        EXPECT_EQ(stream->tail - stream->head, 40u);
        zem_close(stream);
    }
}

TEST(zem_streams, flush_to_a_full_disk_returns_eof_without_exiting) {
    zem_file *stream = zem_open("/dev/full", "w");
    ASSERT_NE(stream, nullptr);
    zem_write(stream, "lost\n", 5);
    errno = 0;
    EXPECT_EQ(zem_flush(stream), EOF);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(zem_flush(stream), EOF);   // the stream remembers
    EXPECT_EQ(zem_close(stream), EOF);
}

// A failed write is kept by the stream and returned by every writer after
// it; what is written then is dropped, and nothing ends the process.
TEST(zem_streams, writing_to_a_full_disk_returns_the_failure) {
    zem_file *stream = zem_open("/dev/full", "w");
    ASSERT_NE(stream, nullptr);
    std::string block(4096, 'x');
    size_t taken = 0;
    for (int i = 0; i < 1000; i++) taken += zem_write(stream, block.data(), block.size());
    EXPECT_EQ(zem_write_error(stream), ENOSPC);
    EXPECT_LT(taken, 1000 * block.size());
    EXPECT_EQ(zem_write(stream, "x", 1), 0u);
    EXPECT_EQ(zem_printf(stream, "%d", 1), -1);
    EXPECT_EQ(zem_flush(stream), EOF);
    EXPECT_EQ(zem_close(stream), EOF);
}

// The reader of a pipe has gone: the writer is told (EPIPE) and not killed;
// ending the run by SIGPIPE is the program's (zem_report_write_failure).
TEST(zem_streams, a_closed_pipe_is_a_returned_failure) {
    auto kept = signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    zem_file *stream = zem_open_fd(ends[1], true, true, 64);
    for (int i = 0; i < 100; i++) zem_write(stream, "0123456789", 10);
    EXPECT_EQ(zem_write_error(stream), EPIPE);
    EXPECT_EQ(zem_close(stream), EOF);
    signal(SIGPIPE, kept);
}

// An action set on the stream hears of each failed write.
TEST(zem_streams, write_failure_action_is_told_the_errno) {
    static int heard;
    heard = 0;
    zem_file *stream = zem_open_fd(open("/dev/full", O_WRONLY), true, true, 64);
    zem_set_write_failure_action(stream, [](int error_number) { heard = error_number; });
    for (int i = 0; i < 10; i++) zem_write(stream, "0123456789", 10);
    EXPECT_EQ(heard, ENOSPC);
    zem_close(stream);
}

TEST(zem_streams, unreadable_input_reads_as_ended_with_its_error) {
    std::string directory = zem_test_path("");
    zem_file *stream = zem_open_fd(open(directory.c_str(), O_RDONLY), false, true, 64);
    char line[16];
    EXPECT_EQ(zem_read_line(line, sizeof line, stream), nullptr);
    EXPECT_EQ(zem_read_error(stream), EISDIR);
    size_t length;
    EXPECT_EQ(zem_read_lines(stream, 100, &length), nullptr);
    zem_close(stream);
    stream = zem_open(zem_test_path("plain.txt").c_str(), "w");
    zem_close(stream);
    stream = zem_open(zem_test_path("plain.txt").c_str(), "r");
    EXPECT_EQ(zem_read_line(line, sizeof line, stream), nullptr);
    EXPECT_EQ(zem_read_error(stream), 0) << "a true end";
    zem_close(stream);
}

// What zem_begin sets up for a program that does not check its writes: a
// failed write to standard output ends the run with the message.
void begin_as_zemtest() {
    static char name[] = "zemtest";
    char *argv[] = {name, nullptr};
    zem_begin(1, argv);
}

TEST(zem_streams_death, a_program_writing_to_a_full_disk_ends_the_run) {
    EXPECT_EXIT(
        {
            begin_as_zemtest();
            dup2(open("/dev/full", O_WRONLY), 1);
            std::string block(4096, 'x');
            for (int i = 0; i < 1000; i++) zem_write(zem_stdout, block.data(), block.size());
            exit(0);
        },
        ::testing::ExitedWithCode(1), "^zemtest: Cannot write output: No space left on device\n$");
}

TEST(zem_streams_death, output_left_in_the_buffer_is_written_or_reported_at_exit) {
    EXPECT_EXIT(
        {
            begin_as_zemtest();
            zem_file *stream = zem_open("/dev/full", "w");
            zem_write(stream, "x\n", 2);
            exit(0);
        },
        ::testing::ExitedWithCode(1), "^zemtest: Cannot write output: No space left on device\n$");

    std::string path = zem_test_path("kept.txt");
    EXPECT_EXIT(
        {
            begin_as_zemtest();
            zem_file *stream = zem_open(path.c_str(), "w");
            zem_printf(stream, "kept %d\n", 1);
            exit(3);
        },
        ::testing::ExitedWithCode(3), "^$");
    EXPECT_EQ(zem_test_read(path), "kept 1\n");
}

// A program's end of the run by a closed pipe: killed by SIGPIPE, as a
// filter is, and silent; SIGPIPE stays ignored until then, as zem_begin
// leaves it.
TEST(zem_streams_death, a_closed_pipe_ends_the_run_by_sigpipe) {
    EXPECT_EXIT(
        {
            begin_as_zemtest();
            int ends[2];
            if (pipe(ends) != 0) exit(2);
            close(ends[0]);
            dup2(ends[1], 1);
            for (int i = 0; i < 100000; i++) zem_write(zem_stdout, "0123456789", 10);
            exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "^$");
    // At the end of the run too, when the last of the output is flushed.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_IGN);
            int ends[2];
            if (pipe(ends) != 0) exit(2);
            close(ends[0]);
            dup2(ends[1], 1);
            zem_write(zem_stdout, "x\n", 2);
            exit(zem_end(0, nullptr));
        },
        ::testing::KilledBySignal(SIGPIPE), "^$");
}

TEST(zem_streams_death, standard_streams_read_and_write_the_descriptors) {
    std::string in = zem_test_path("stdin.txt"), out = zem_test_path("stdout.txt");
    zem_test_write(in, "from stdin\nsecond\n");
    EXPECT_EXIT(
        {
            begin_as_zemtest();
            dup2(open(in.c_str(), O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            zem_set_stdio_mode(0);
            zem_set_stdio_mode(1);
            char line[64];
            while (zem_read_line(line, sizeof line, zem_stdin)) zem_printf(zem_stdout, "[%s]", line);
            zem_write_double(zem_stdout, zem_compile_format("%.12g"), 0.25);
            exit(zem_close(zem_stdin));   // standard output is flushed at exit
        },
        ::testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(zem_test_read(out), "[from stdin][second]0.25");
}

// A byte order mark at the start of a stream is no part of its first line,
// whichever reader takes that line and wherever the buffer refills; in the
// middle of a stream it is text like any other.
TEST(zem_streams, text_readers_pass_over_a_byte_order_mark_at_the_start) {
    const std::string mark = "\xEF\xBB\xBF";
    struct mark_case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const mark_case cases[] = {
        {mark + "140 35\n" + mark + "2\n", {"140 35", mark + "2"}},
        {mark + "x\r\ny", {"x", "y"}},
        {mark + "\n1", {"", "1"}},
        {mark, {}},
        {mark + "\n", {""}},
        {"\xEF\xBB\n", {"\xEF\xBB"}},
        {"\xEF\xBBx\n", {"\xEF\xBBx"}},
        {"ab\n", {"ab"}},
    };
    std::string path = zem_test_path("marked.txt");
    for (const mark_case &c : cases) {
        zem_test_write(path, c.bytes);
        // The line readers of the record and header paths.
        for (size_t capacity : capacities) {
            SCOPED_TRACE(testing::Message()
                         << "capacity " << capacity << ", input " << testing::PrintToString(c.bytes));
            zem_file *stream = open_with_capacity(path, capacity);
            char line[64];
            for (const std::string &expected : c.lines) {
                ASSERT_NE(zem_read_line(line, sizeof line, stream), nullptr);
                EXPECT_EQ(line, expected);
            }
            EXPECT_EQ(zem_read_line(line, sizeof line, stream), nullptr);
            zem_close(stream);

            stream = open_with_capacity(path, capacity);
            char *text;
            size_t length;
            for (const std::string &expected : c.lines) {
                ASSERT_TRUE(zem_next_line(stream, &text, &length));
                EXPECT_EQ(std::string(text, length), expected);
            }
            EXPECT_FALSE(zem_next_line(stream, &text, &length));
            zem_close(stream);
        }
        // The block readers hand out the bytes after the mark as they are.
        std::string after_mark = c.bytes.compare(0, 3, mark) == 0 ? c.bytes.substr(3) : c.bytes;
        for (bool as_ready : {false, true}) {
            zem_file *stream = open_with_capacity(path, 7);
            std::string blocks;
            size_t length;
            while (const char *block =
                       as_ready ? zem_read_lines_as_ready(stream, 3, &length) : zem_read_lines(stream, 3, &length))
                blocks.append(block, length);
            zem_close(stream);
            EXPECT_EQ(blocks, after_mark) << "as_ready " << as_ready << ", input " << testing::PrintToString(c.bytes);
        }
    }
}

// Binary input has no byte order mark: bytes that look like one are data.
TEST(zem_streams, binary_reads_keep_bytes_that_look_like_a_mark) {
    std::string path = zem_test_path("marked.bin");
    const std::string bytes = "\xEF\xBB\xBF" + std::string(13, '\x01');
    zem_test_write(path, bytes);
    zem_file *stream = open_with_capacity(path, 4096);
    ASSERT_TRUE(zem_need_bytes(stream, 16));
    EXPECT_EQ(std::string(stream->buffer + stream->head, 16), bytes);
    zem_close(stream);
    stream = open_with_capacity(path, 4096);
    size_t length;
    const char *block = zem_read_units(stream, 8, 16, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, length), bytes);
    zem_close(stream);
}

}   // namespace
