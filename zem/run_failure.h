// A failure that ends the run, carried back to main: main writes out what
// is pending on standard output, then the message, and returns 1; for lost
// output, zem_report_write_failure's message, or the end by SIGPIPE.
#pragma once

#include <string>

struct run_failure {
    bool failed = false;
    std::string message;   // whole lines, each ending in a newline
    int write_error = 0;   // output was lost (errno): main ends the run as zem_report_write_failure does
};

// "<program>: " and the formatted text, then a newline.
run_failure run_failed(const char *format, ...) __attribute__((format(printf, 1, 2)));
