// A number format looked at once and then applied to many values.
#pragma once

#include <cstddef>

enum zem_format_kind {
    ZEM_FORMAT_G,                  // "%.<n>g", "%g": to_chars, then printf's %g layout
    ZEM_FORMAT_FIXED,              // "%.<n>f", "%f": to_chars fixed
    ZEM_FORMAT_PRINTF,             // any other format of one double: snprintf
};

struct zem_number_format {
    zem_format_kind kind;
    int precision;                 // significant digits (g) or decimals (f)
    const char *text;              // the format for snprintf
};

// Also checks that `format` converts at most one double and nothing else;
// one that does not (a "%s", "%d", "%n", "*", two conversions) would make
// snprintf read arguments that are not there, so "%.12g" is used instead.
zem_number_format zem_compile_format(const char *format);

// snprintf(out, size, format, value), byte for byte, return value included.
int zem_apply_format(char *out, size_t size, const zem_number_format &format, double value);

// zem_defaults.number_format, compiled once and again only when it changes.
const zem_number_format &zem_current_number_format();
