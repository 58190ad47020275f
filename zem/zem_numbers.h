// zem: coordinates and lengths read from text, and the degree constants.
// Angles are in degrees unless a name says radians.
#pragma once

#include <cstddef>

// Decimal degrees from "12.5", "12.5W", "-12:30", "12:30:15N". NaN when the
// text is not such a coordinate.
double zem_parse_degrees(const char *input);
// Length in inches from "3", "3i", "2.5c", "0.1m", "72p". NaN when unreadable.
double zem_parse_length(const char *input, int unit_is_inch);

// What zem_split_pair returns when a text does not fit its buffer.
enum { ZEM_PAIR_TOO_LONG = -2 };
// Splits "<first>/<second>" as the scan "%[^/]/%s" does, without its
// unbounded copies: the first text runs to the first '/', the second is the
// next word after it. Returns the number of texts found (0, 1 or 2), -1 for
// an empty text, and ZEM_PAIR_TOO_LONG when either text has `size` or more
// characters. first and second hold `size` bytes each.
int zem_split_pair(const char *text, char *first, char *second, size_t size);

// The white space of isspace in the C locale, which the %s scans skip.
constexpr bool zem_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr double zem_radians_per_degree = 0.017453292519943295;   // pi / 180, rounded
constexpr double zem_degrees_per_radian = 57.29577951308232;      // 180 / pi, rounded
