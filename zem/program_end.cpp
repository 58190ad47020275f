// How a program's run ends on the failures that zem hands back: lost
// output, exhausted memory, and output still buffered when the process
// ends. zem_begin installs these for a program; the library itself only
// records and returns failures.
#include "program_end.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>
#include <unistd.h>

#include "memory_internal.h"
#include "streams_internal.h"

namespace {

// The reader of a pipe has gone: it has what it wanted, as `head` has. End
// at once and without a message, with the status a filter killed by SIGPIPE
// gives, which the shell's pipefail and callers that check signals expect.
[[noreturn]] void end_by_closed_pipe() {
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);   // not reached
}

// A program that does not look at what its writes return: no point going
// on when the output is lost, so stop before reading more input.
void end_run_on_write_failure(int error_number) {
    zem_report_write_failure(error_number);
    exit(1);
}

void end_run_out_of_memory(void *, const char *message) {
    fputs(message, stderr);
    exit(1);
}

// Output written before the run ends early (exit(1) after a message) is
// not lost. exit() again from an atexit handler is undefined: _exit.
void flush_at_exit() {
    if (int error_number = zem_flush_open_writers()) {
        zem_report_write_failure(error_number);
        _exit(1);
    }
}

}   // namespace

void zem_report_write_failure(int error_number) {
    if (error_number == EPIPE) end_by_closed_pipe();
    fprintf(stderr, "%s: Cannot write output: %s\n", zem_program_name, strerror(error_number));
}

void zem_install_program_ends() {
    // A closed pipe, or a file grown to the size limit, comes back as a write
    // error, decided on in one place (zem_report_write_failure): a full file
    // is reported, a closed pipe ends the run as SIGPIPE would.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    // Exhausted memory ends the run with a message and status 1, whether it
    // came through zem_memory or through operator new.
    zem_set_memory_failure_handler({end_run_out_of_memory, nullptr});
    zem_install_new_handler();
    zem_set_write_failure_action(zem_stdout, end_run_on_write_failure);
    // Once for the process, however often a run begins (tests begin many).
    static const bool flush_registered = atexit(flush_at_exit) == 0;
    (void)flush_registered;
}
