// Numbers laid out as printf's %g, and the powers of ten that number
// reading shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zem.h"

// printf's %.<precision>g of value, byte for byte: the text at `out`,
// which has room for zem_number_room bytes, without a NUL; its length. The
// bytes of the room after the text may be overwritten.
size_t zem_format_g(char *out, const zem_number_format &format, double value);

// Room the writers reserve for one number: any %g fits, with a terminator
// after it.
inline constexpr size_t zem_number_room = 64;

// 10^0 .. 10^22: the powers of ten that are exact doubles (5^22 < 2^53).
// A decimal of at most 2^53 divided by one of them is rounded once, and so
// correctly (Clinger's fast path).
inline constexpr double zem_exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int zem_largest_exact_power_of_ten = 22;
static_assert(sizeof zem_exact_powers_of_ten / sizeof(double) == zem_largest_exact_power_of_ten + 1);
static_assert(2384185791015625ULL < (1ULL << 53) && 11920928955078125ULL > (1ULL << 53),
              "5^22 fits the 53-bit significand and 5^23 does not");
