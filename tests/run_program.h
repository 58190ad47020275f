// Runs a built program as a user would: arguments, standard input,
// captured standard output, standard error and exit status.
#pragma once
#include <string>
#include <vector>

struct program_result {
    std::string out;
    std::string err;
    int status = -1;   // exit status, or 128 + signal number
    int signal = 0;    // the signal that ended it, or 0 when it exited
};

// Runs `program` with `args` (argv[0] is the program's path). `input` is
// fed to standard input; with `stdout_path` set, standard output goes to
// that file instead of being captured.
program_result run_program(const std::string &program, const std::vector<std::string> &args,
                           const std::string &input = "", const std::string &stdout_path = "");

// Runs `program` with `args` and standard input empty, its standard output
// a pipe whose reader takes the first `keep` bytes (into `out`) and then
// closes it, as `program ... | head -c <keep>` does.
program_result run_program_closing_output(const std::string &program, const std::vector<std::string> &args,
                                          size_t keep);

// Convenience: a fresh scratch directory for the calling test (removed at exit).
std::string scratch_dir();
// A path in it that no other call has given: <stem><number>.
std::string scratch_path(const std::string &stem);
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

// Address-space limits (ulimit -v) cannot be tested under AddressSanitizer,
// whose shadow memory alone takes terabytes of address space.
inline bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}
