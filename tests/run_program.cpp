/*
 * Runs a program to its end and hands back its exit status and what it wrote, with the files
 * needed kept in one scratch directory per process. Both runners set up the child's descriptors 0
 * to 2 as file actions, start it through spawn, and reap it in wait_for before reading its
 * standard error. One collects the whole output through files; the other reads a limited amount
 * from a pipe and then hangs up.
 */
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Made at the first call and kept in a static, which the exit handler can name without a capture
// because it isn't a local of the call.
std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/zemtest.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        std::atexit([] {
            std::string cmd = "rm -rf '" + dir + "'";
            if (std::system(cmd.c_str())) {}
        });
    }
    return dir;
}

// The serial number is shared by all stems and goes last, so an extension is for the caller to
// append: "page" may give page0, then "pipe" gives pipe1.
std::string scratch_path(const std::string &stem) {
    static int serial = 0;
    return scratch_dir() + "/" + stem + std::to_string(serial++);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// Starts the program with its arguments and the file actions given; the
// return value of posix_spawn.
int spawn(const std::string &program, const std::vector<std::string> &args, const posix_spawn_file_actions_t &actions,
          pid_t *pid) {
    // The pointers borrow the strings of program and args, which must stay unchanged until
    // posix_spawn returns.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
}

// The exit status, or 128 + the signal that ended it, as a shell reports it.
void wait_for(pid_t pid, program_result &result) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child killed by signal 9 gives status 137 and signal 9; one that exits with 137 gives the
    // same status but signal 0.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

}   // namespace

program_result run_program(const std::string &program, const std::vector<std::string> &args, const std::string &input,
                           const std::string &stdout_path) {
    static int serial = 0;
    std::string base = scratch_dir() + "/run" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    std::string in_path = base + ".in", out_path = stdout_path.empty() ? base + ".out" : stdout_path;
    std::string err_path = base + ".err";
    // With input and output in files, neither side can block on a full pipe, whatever their sizes.
    write_file(in_path, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid;
    int spawned = spawn(program, args, actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    program_result result;
    wait_for(pid, result);
    // With a stdout_path given, out stays empty and the file is left for the caller.
    if (stdout_path.empty()) result.out = read_file(out_path);
    result.err = read_file(err_path);
    unlink(in_path.c_str());
    if (stdout_path.empty()) unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

program_result run_program_closing_output(const std::string &program, const std::vector<std::string> &args,
                                          size_t keep) {
    static int serial = 0;
    std::string err_path = scratch_dir() + "/closing" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    int ends[2];
    // Close-on-exec keeps the child from holding spare pipe ends; the copy that dup2 makes on
    // descriptor 1 stays open.
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid;
    int spawned = spawn(program, args, actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // While this end is open here, the read below would never see end of file.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        throw std::runtime_error("cannot start " + program);
    }
    program_result result;
    result.out.resize(keep);
    size_t got = 0;
    // A read may return less than asked, so it repeats until keep bytes, end of file or an error.
    for (ssize_t n; got < keep && (n = read(ends[0], result.out.data() + got, keep - got)) > 0;)
        got += static_cast<size_t>(n);
    result.out.resize(got);
    // Must come before the wait: a child blocked on a full pipe is released by the hang-up, and
    // its next write raises SIGPIPE (status 141 if that kills it) or fails with EPIPE.
    close(ends[0]);
    wait_for(pid, result);
    result.err = read_file(err_path);
    unlink(err_path.c_str());
    return result;
}
