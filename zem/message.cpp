// Messages built whole, to be handed back rather than printed.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "zem_run.h"

// Measures the text with one vsnprintf pass, then writes it with a second into a string of that
// size; a failed measurement yields an empty string.
std::string zem_vformatted(const char *format, va_list args) {
    va_list again;
    // The measuring pass uses up args.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string zem_formatted(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = zem_vformatted(format, args);
    va_end(args);
    return text;
}
