// project as a filter on input that comes slowly (`tail -f`, a terminal):
// the records that have arrived are written while the input stays open, in
// text and in binary, through a pipe and through a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "project_test_support.h"

namespace {

// Long enough for any loaded machine; a run that works answers in milliseconds.
constexpr int answer_wait_ms = 20000;

struct live_run {
    pid_t pid = -1;
    int to_program = -1;     // its standard input
    int from_program = -1;   // its standard output
};

// Starts project with its standard input and output on `in` and `out`
// (the program's ends); the caller keeps the other ends.
pid_t start_project(const std::vector<std::string> &args, int in, int out) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        for (int fd = 3; fd < 64; ++fd) close(fd);
        std::vector<char *> argv = {const_cast<char *>(PROJECT_BIN)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(PROJECT_BIN, argv.data());
        _exit(127);
    }
    return pid;
}

live_run start_on_pipes(const std::vector<std::string> &args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    live_run run;
    run.pid = start_project(args, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    run.to_program = in[1];
    run.from_program = out[0];
    return run;
}

// Reads from `fd` until `wanted` bytes have come or the wait is over.
std::string read_bytes(int fd, size_t wanted) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_wait_ms);
    while (got.size() < wanted) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watch = {fd, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void send(int fd, const std::string &text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }

int finish(live_run &run) {
    if (run.to_program >= 0) close(run.to_program);
    int status = 0;
    waitpid(run.pid, &status, 0);
    if (run.from_program >= 0) close(run.from_program);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string doubles(const std::vector<double> &values) { return binary_bytes(values); }

struct live_case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> pieces;    // written one after the other, the input left open
    std::vector<std::string> answers;   // what must come out after each piece
};

TEST(ProjectLiveInput, RecordsGoOutWhileThePipeStaysOpen) {
    const std::vector<std::string> flat = {"-N", "-C0/0", "-A90"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = flat;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<live_case> cases = {
        {"text", with({"-Fxp"}), {"1 0\n2 0\n", "3 0\n"}, {"1\t1\n2\t2\n", "3\t3\n"}},
        // A line that arrives in two pieces goes out once it is whole.
        {"a line in pieces", with({"-Fxp"}), {"1 0\n4 ", "0\n"}, {"1\t1\n", "4\t4\n"}},
        {"segments", with({"-M", "-Fp"}), {"1 0\n> next\n", "2 0\n"}, {"1\n> next\n", "2\n"}},
        {"binary in and out",
         with({"-bi2", "-bo", "-Fp"}),
         {doubles({1, 0, 2, 0}), doubles({3, 0}).substr(0, 5), doubles({3, 0}).substr(5)},
         {doubles({1, 2}), "", doubles({3})}},
    };
    for (const live_case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *threads : {"1", "4"}) {
            SCOPED_TRACE(threads);
            setenv("ZEM_THREADS", threads, 1);
            live_run run = start_on_pipes(c.args);
            unsetenv("ZEM_THREADS");
            ASSERT_GT(run.pid, 0);
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                send(run.to_program, c.pieces[i]);
                if (c.answers[i].empty()) {
                    usleep(100000);   // nothing may come yet: a half record
                    pollfd watch = {run.from_program, POLLIN, 0};
                    EXPECT_EQ(poll(&watch, 1, 0), 0) << "output before the record was whole";
                    continue;
                }
                EXPECT_TRUE(read_bytes(run.from_program, c.answers[i].size()) == c.answers[i]) << "piece " << i;
            }
            EXPECT_EQ(finish(run), 0);
        }
    }
}

// Under -S a segment goes out when it ends: at a segment header, or at the
// end of the input.
TEST(ProjectLiveInput, SortedSegmentsGoOutWhenTheyEnd) {
    live_run run = start_on_pipes({"-N", "-C0/0", "-A90", "-M", "-S", "-Fp"});
    ASSERT_GT(run.pid, 0);
    send(run.to_program, "3 0\n1 0\n> b\n");
    EXPECT_EQ(read_bytes(run.from_program, 8), "1\n3\n> b\n");
    send(run.to_program, "2 0\n");
    close(run.to_program);
    run.to_program = -1;
    EXPECT_EQ(read_bytes(run.from_program, 2), "2\n");
    EXPECT_EQ(finish(run), 0);
}

// Points typed at a terminal: each line's answer appears on the terminal
// while the terminal stays open.
TEST(ProjectLiveInput, PointsTypedAtATerminal) {
    int controller, terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    termios settings;
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);   // only the program's output comes back
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    live_run run;
    run.pid = start_project({"-N", "-C0/0", "-A90", "-Fxp"}, terminal, terminal);
    close(terminal);
    ASSERT_GT(run.pid, 0);
    send(controller, "1 0\n");
    EXPECT_EQ(read_bytes(controller, 4), "1\t1\n");
    send(controller, "5 0\n");
    EXPECT_EQ(read_bytes(controller, 4), "5\t5\n");
    send(controller, "\x04");   // end of input, as Ctrl-D types it
    int status = 0;
    waitpid(run.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(controller);
}

}   // namespace
