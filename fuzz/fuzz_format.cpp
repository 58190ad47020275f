// Any double, any %.<n>g or %.<n>f precision: zem's formatter must write
// exactly what snprintf writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_internal.h"
#include "zem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 9) return 0;
    double value;
    memcpy(&value, data, sizeof value);
    int precision = data[8] % 18;
    char format[16];
    snprintf(format, sizeof format, (data[8] & 0x80) ? "%%.%df" : "%%.%dg", precision);
    char expected[400], actual[400];
    int expected_length = snprintf(expected, sizeof expected, format, value);
    int actual_length = zem_apply_format(actual, sizeof actual, zem_compile_format(format), value);
    if (expected_length != actual_length || strcmp(expected, actual) != 0) {
        fprintf(stderr, "%s of %a: snprintf \"%s\", zem \"%s\"\n", format, value, expected, actual);
        abort();
    }
    return 0;
}
