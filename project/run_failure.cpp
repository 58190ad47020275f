/*
 * Formats a message in two passes, one to measure it and one to fill a string of that size, each
 * with its own argument list because the first pass consumes it.
 */
#include "run_failure.h"

#include <cstdarg>
#include <cstdio>

#include "zem.h"

run_failure run_failed(const char *format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return {true, std::string(zem_program_name) + ": " + text + "\n"};
}
