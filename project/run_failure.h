// A failure that ends the run, carried back to main: main writes out what
// is pending on standard output, then the message, and returns 1.
#pragma once

#include <string>

struct run_failure {
    bool failed = false;
    std::string message;   // whole lines, each ending in a newline
};

// "<program>: " and the formatted text, then a newline.
run_failure run_failed(const char *format, ...) __attribute__((format(printf, 1, 2)));
