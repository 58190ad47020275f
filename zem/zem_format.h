// zem: the number format of text output.
#pragma once

// A number format (zem_defaults_record.number_format) looked at once and
// then applied to many values.
enum zem_format_kind {
    ZEM_FORMAT_G,        // "%.<n>g", "%g": to_chars, then printf's %g layout
    ZEM_FORMAT_FIXED,    // "%.<n>f", "%f": to_chars fixed
    ZEM_FORMAT_PRINTF,   // any other format of one double: snprintf
};
struct zem_number_format {
    zem_format_kind kind;
    int precision;      // significant digits (g) or decimals (f)
    const char *text;   // the format for snprintf; must outlive the compiled form
};
// Also checks that `format` converts at most one double and nothing else;
// one that does not (a "%s", "%d", "%n", "*", two conversions) would make
// snprintf read arguments that are not there, so "%.12g" is used instead.
zem_number_format zem_compile_format(const char *format);
