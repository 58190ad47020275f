// zem's %g formatting (zem_compile_format, zem_format_g) against the C
// library's snprintf, byte for byte, over random bit patterns and the values
// where formatting goes wrong: ties, powers of ten, the edges of the %g
// notation switch, subnormals, NaN, inf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format_internal.h"
#include "zem.h"

namespace {

// ZEM_FORMAT_SAMPLES raises the count for a deeper run.
long samples_per_format() {
    const char *text = getenv("ZEM_FORMAT_SAMPLES");
    long n = text ? atol(text) : 0;
    return n > 0 ? n : 200000;
}

double from_bits(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<double> special_values() {
    std::vector<double> values = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        1.5,
        2.5,
        -2.5,
        0.125,
        0.375,
        9.5,
        99.5,
        999.5,
        0.05,
        0.15,
        0.25,
        0.35,
        0.45,
        1e-4,
        9.9999e-5,
        1e-5,
        0.0001,
        0.00010000000000000001,
        123456.5,
        1234567.5,
        1e15,
        1e16,
        1e17,
        9.999999999999999e15,
        1e21,
        1e22,
        1e23,
        5e-324,
        -5e-324,
        2.2250738585072014e-308,
        2.2250738585072009e-308,
        1.7976931348623157e308,
        -1.7976931348623157e308,
        0.1,
        0.2,
        0.3,
        1.0 / 3.0,
        2.0 / 3.0,
        M_PI,
        -M_PI,
        4503599627370496.5,
        9007199254740993.0,
        999999.5,
        9999995.0,
        99999.95,
        0.000099999,
        0.00009999999999999999,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        from_bits(0x7ff0000000000001ULL),
        from_bits(0xfff8000000000001ULL),
    };
    // Every power of ten and its neighbours: where the exponent decision flips.
    for (int e = -320; e <= 308; e++) {
        double p = std::pow(10.0, e);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, INFINITY));
        values.push_back(-p * 9.5);
    }
    return values;
}

// Uniform bit patterns reach every exponent; the other kinds stay where data
// lives and where %g switches notation, and produce exact decimal ties.
double random_value(std::mt19937_64 &random) {
    switch (random() % 4) {
    case 0: return from_bits(random());
    case 1: {
        std::uniform_real_distribution<double> exponent(-8.0, 20.0);
        double value = std::pow(10.0, exponent(random));
        return random() % 2 ? -value : value;
    }
    case 2: {
        // k / 2^m: exact binary fractions, ties for short precisions
        int64_t k = static_cast<int64_t>(random() % 2000001) - 1000000;
        return std::ldexp(static_cast<double>(k), -static_cast<int>(random() % 12));
    }
    default: {
        // short decimals as a user types them
        char text[40];
        snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(random() % 200000) - 100000,
                 static_cast<long long>(random() % 1000));
        return strtod(text, nullptr);
    }
    }
}

// The text is laid out in the room the writers reserve; nothing beyond it
// is touched.
void expect_same_as_snprintf(const char *format, double value, int *failures) {
    char expected[512], actual[zem_number_room + 16];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int expected_length = snprintf(expected, sizeof expected, format, value);
#pragma GCC diagnostic pop
    memset(actual, 'X', sizeof actual);
    size_t actual_length = zem_format_g(actual, zem_compile_format(format), value);
    bool room_kept = true;
    for (size_t i = zem_number_room; i < sizeof actual; i++) room_kept = room_kept && actual[i] == 'X';
    if (room_kept && expected_length >= 0 && actual_length == static_cast<size_t>(expected_length) &&
        memcmp(expected, actual, actual_length) == 0)
        return;
    if (++*failures > 10) return;
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    ADD_FAILURE() << format << " of bits 0x" << std::hex << bits << ": snprintf \"" << expected << "\" (" << std::dec
                  << expected_length << "), zem \"" << std::string(actual, std::min(actual_length, sizeof actual))
                  << "\" (" << actual_length << ")" << (room_kept ? "" : ", written past its room");
}

// The values that round up to the next power of ten at this precision,
// which moves %g's exponent and can flip its notation: p nines and a five,
// at every decimal exponent, and their neighbours.
std::vector<double> rounding_edges(int precision) {
    std::vector<double> values;
    for (int e = -330; e <= 310; e++) {
        std::string text = std::string(static_cast<size_t>(precision), '9') + "5e" + std::to_string(e - precision);
        double tie = strtod(text.c_str(), nullptr);
        for (double value : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, INFINITY)}) {
            values.push_back(value);
            values.push_back(-value);
        }
    }
    return values;
}

void check_format(const char *format, int precision, uint64_t seed) {
    int failures = 0;
    for (double value : special_values()) expect_same_as_snprintf(format, value, &failures);
    for (double value : rounding_edges(precision)) expect_same_as_snprintf(format, value, &failures);
    std::mt19937_64 random(seed);
    for (long i = samples_per_format(); i > 0; i--) expect_same_as_snprintf(format, random_value(random), &failures);
    EXPECT_EQ(failures, 0) << format;
}

TEST(zem_format, g_forms_match_snprintf) {
    struct g_case {
        const char *format;
        int precision;   // significant digits printf writes
    };
    const g_case cases[] = {
        {"%.1g", 1},   {"%.2g", 2},   {"%.3g", 3},   {"%.4g", 4},    {"%.5g", 5},   {"%.6g", 6},
        {"%.7g", 7},   {"%.8g", 8},   {"%.9g", 9},   {"%.10g", 10},  {"%.11g", 11}, {"%.12g", 12},
        {"%.13g", 13}, {"%.14g", 14}, {"%.15g", 15}, {"%.16g", 16},  {"%.17g", 17}, {"%g", 6},
        {"%.0g", 1},   {"%.g", 1},    {"%lg", 6},    {"%.12lg", 12}, {"%.01g", 1},  {"%.09g", 9},
    };
    uint64_t seed = 1;
    for (const g_case &c : cases) {
        EXPECT_EQ(zem_compile_format(c.format).precision, c.precision) << c.format;
        check_format(c.format, c.precision, seed++);
    }
}

// Any text but a %g of precision up to 17 (one that would read an argument
// which is not there, or write through one, among them) gives the family's
// "%.12g".
TEST(zem_format, other_formats_fall_back_to_the_default) {
    const char *formats[] = {"%s",    "%d",    "%n",     "%*g",    "%.*g",         "%.3g %.3g", "%Lg",    "%",
                             "%5",    "%1$g",  "%lld",   "%f",     "%.3f",         "%10.4f",    "%.3e",   "%E",
                             "%G",    "%a",    "%#g",    "% .12g", "%+g",          "%-12.5g|",  "x=%.3g", "%.3g ",
                             "%.18g", "%.20g", "%.100g", "%12g",   "%% of %.2f%%", "no value",  ""};
    for (const char *format : formats) {
        EXPECT_EQ(zem_compile_format(format).precision, 12) << format;
        int failures = 0;
        for (double value : special_values()) {
            char expected[64], actual[zem_number_room];
            int expected_length = snprintf(expected, sizeof expected, "%.12g", value);
            size_t actual_length = zem_format_g(actual, zem_compile_format(format), value);
            if (actual_length != static_cast<size_t>(expected_length) || memcmp(actual, expected, actual_length) != 0)
                failures++;
        }
        EXPECT_EQ(failures, 0) << format;
    }
}

}   // namespace
