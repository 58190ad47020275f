// zem: the number format of text output.
#pragma once

// printf's %.<precision>g, the one number format of text output: read once
// from zem_defaults_record.number_format, then applied to many values.
struct zem_number_format {
    int precision;   // significant digits, 1 to 17
};
// Reads "%g", "%.<n>g" or "%.<n>lg" with n <= 17 (%.0g is %.1g, as printf
// has it). Any other text gives "%.12g", the family's format.
zem_number_format zem_compile_format(const char *format);
