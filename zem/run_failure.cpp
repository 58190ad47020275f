/*
 * Builds the failure value from printf-style arguments behind the program's name; write_error
 * stays 0.
 */
#include "run_failure.h"

#include <cstdarg>

#include "zem.h"

run_failure run_failed(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = zem_vformatted(format, args);
    va_end(args);
    return {true, std::string(zem_program_name) + ": " + text + "\n"};
}
