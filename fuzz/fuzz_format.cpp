// Any double, any %.<n>g precision: zem's formatter must write exactly what
// snprintf writes, within the room the writers reserve for one number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "format_internal.h"
#include "zem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 9) return 0;
    double value;
    memcpy(&value, data, sizeof value);
    int precision = data[8] % 18;
    char format[16];
    snprintf(format, sizeof format, (data[8] & 0x80) ? "%%.%dlg" : "%%.%dg", precision);
    char expected[400];
    int expected_length = snprintf(expected, sizeof expected, format, value);
    // On the heap and no larger: a write past the room is caught by ASan.
    std::unique_ptr<char[]> actual(new char[zem_number_room]);
    size_t actual_length = zem_format_g(actual.get(), zem_compile_format(format), value);
    if (expected_length < 0 || actual_length != static_cast<size_t>(expected_length) ||
        memcmp(expected, actual.get(), actual_length) != 0) {
        fprintf(stderr, "%s of %a: snprintf \"%s\", zem \"%.*s\"\n", format, value, expected,
                static_cast<int>(actual_length < zem_number_room ? actual_length : zem_number_room), actual.get());
        abort();
    }
    return 0;
}
