// zem's number formatting (zem_compile_format, zem_apply_format) against
// the C library's snprintf, byte for byte, over random bit patterns and the
// values where formatting goes wrong: ties, powers of ten, the edges of the
// %g notation switch, subnormals, NaN, inf.
#include <gtest/gtest.h>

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

void expect_same_as_snprintf(const char *format, double value, int *failures) {
    char expected[512], actual[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int expected_length = snprintf(expected, sizeof expected, format, value);
#pragma GCC diagnostic pop
    memset(actual, 'X', sizeof actual);
    int actual_length = zem_apply_format(actual, sizeof actual, zem_compile_format(format), value);
    if (expected_length == actual_length && strcmp(expected, actual) == 0) return;
    if (++*failures > 10) return;
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    ADD_FAILURE() << format << " of bits 0x" << std::hex << bits << ": snprintf \"" << expected << "\" (" << std::dec
                  << expected_length << "), zem \"" << actual << "\" (" << actual_length << ")";
}

void check_format(const char *format, uint64_t seed) {
    int failures = 0;
    for (double value : special_values()) expect_same_as_snprintf(format, value, &failures);
    std::mt19937_64 random(seed);
    for (long i = samples_per_format(); i > 0; i--) expect_same_as_snprintf(format, random_value(random), &failures);
    EXPECT_EQ(failures, 0) << format;
}

TEST(zem_format, g_forms_match_snprintf) {
    const char *formats[] = {"%.1g",  "%.2g",  "%.3g",  "%.4g",  "%.5g",  "%.6g",  "%.7g",  "%.8g",
                             "%.9g",  "%.10g", "%.11g", "%.12g", "%.13g", "%.14g", "%.15g", "%.16g",
                             "%.17g", "%g",    "%.0g",  "%.g",   "%lg",   "%.12lg"};
    uint64_t seed = 1;
    for (const char *format : formats) check_format(format, seed++);
}

TEST(zem_format, f_forms_match_snprintf) {
    const char *formats[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.6f", "%.10f", "%.17f", "%f", "%.f", "%.4lf"};
    uint64_t seed = 100;
    for (const char *format : formats) check_format(format, seed++);
}

TEST(zem_format, other_formats_match_snprintf) {
    const char *formats[] = {"%10.4f", "%-12.5g|", "%+.3e",  "%#g",    "%#.3g", "%E",      "%G",       "%.20g",
                             "%a",     "x=%.3g;",  "%08.2f", "% .12g", "%.25f", "%5.1f%%", "no value", "%.18g"};
    uint64_t seed = 200;
    for (const char *format : formats) {
        int failures = 0;
        for (double value : special_values()) expect_same_as_snprintf(format, value, &failures);
        std::mt19937_64 random(seed++);
        for (int i = 0; i < 20000; i++) expect_same_as_snprintf(format, random_value(random), &failures);
        EXPECT_EQ(failures, 0) << format;
    }
}

TEST(zem_format, fast_forms_are_recognised) {
    struct kind_case {
        const char *format;
        zem_format_kind kind;
        int precision;
    };
    const kind_case cases[] = {
        {"%.12g", ZEM_FORMAT_G, 12},  {"%g", ZEM_FORMAT_G, 6},         {"%.0g", ZEM_FORMAT_G, 1},
        {"%.17g", ZEM_FORMAT_G, 17},  {"%.12lg", ZEM_FORMAT_G, 12},    {"%.3f", ZEM_FORMAT_FIXED, 3},
        {"%f", ZEM_FORMAT_FIXED, 6},  {"%.18g", ZEM_FORMAT_PRINTF, 0}, {"%10.3f", ZEM_FORMAT_PRINTF, 0},
        {"%G", ZEM_FORMAT_PRINTF, 0}, {"%.3g ", ZEM_FORMAT_PRINTF, 0}, {"%.100g", ZEM_FORMAT_PRINTF, 0},
    };
    for (const auto &c : cases) {
        zem_number_format compiled = zem_compile_format(c.format);
        EXPECT_EQ(compiled.kind, c.kind) << c.format;
        EXPECT_EQ(compiled.precision, c.precision) << c.format;
    }
}

// snprintf truncates to size - 1 characters and still returns the full
// length; so must the fast paths.
TEST(zem_format, short_buffers_truncate_like_snprintf) {
    const char *formats[] = {"%.12g", "%.17f", "%10.3e", "%g"};
    const double values[] = {-1.2345678901234567e300, 3.25, -0.0, NAN};
    for (const char *format : formats)
        for (double value : values)
            for (size_t size : {0u, 1u, 2u, 5u, 12u}) {
                char expected[64], actual[64];
                memset(expected, 'X', sizeof expected);
                memset(actual, 'X', sizeof actual);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                int expected_length = snprintf(expected, size, format, value);
#pragma GCC diagnostic pop
                int actual_length = zem_apply_format(actual, size, zem_compile_format(format), value);
                EXPECT_EQ(actual_length, expected_length) << format << " size " << size;
                EXPECT_EQ(memcmp(actual, expected, sizeof actual), 0) << format << " size " << size;
            }
}

// A format that would read an argument which is not there (or write
// through one, %n) is not handed to snprintf: the default is used instead.
TEST(zem_format, formats_not_for_one_double_fall_back_to_default) {
    const char *formats[] = {"%s", "%d", "%n", "%*g", "%.*g", "%.3g %.3g", "%Lg", "%", "%5", "%1$g", "%lld"};
    for (const char *format : formats) {
        char out[64];
        int length = zem_apply_format(out, sizeof out, zem_compile_format(format), 0.1 + 0.2);
        EXPECT_STREQ(out, "0.3") << format;
        EXPECT_EQ(length, 3) << format;
    }
    char out[64];
    EXPECT_EQ(zem_apply_format(out, sizeof out, zem_compile_format("%% of %.2f%%"), 12.345), 11);
    EXPECT_STREQ(out, "% of 12.35%");   // 12.345 is stored just above the tie
}

}   // namespace
