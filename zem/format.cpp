// Number formatting, byte-identical to snprintf. The %g and %f forms are
// built from std::to_chars: both it and glibc's printf round the exact
// binary value correctly (ties to even), so the digits agree, and the layout
// rules of %g are applied here.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format_internal.h"
#include "zem.h"

namespace {

const char default_format[] = "%.12g";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "%[.<n>][l]<letter>" with n < 100: the only forms of the fast paths.
bool read_simple(const char *format, char letter, int default_precision, int *precision) {
    const char *p = format;
    if (*p++ != '%') return false;
    int value = default_precision;
    if (*p == '.') {
        p++;
        value = 0;
        for (int digits = 0; is_digit(*p); p++, digits++) {
            if (digits == 2) return false;
            value = value * 10 + (*p - '0');
        }
    }
    if (*p == 'l') p++;
    if (*p++ != letter || *p) return false;
    *precision = value;
    return true;
}

// True when `format` holds at most one conversion and that one takes a
// double: flags, digit width, digit precision, optional 'l', one of eEfFgGaA.
bool converts_one_double(const char *format) {
    int conversions = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0'", *p)) p++;
        while (is_digit(*p)) p++;
        if (*p == '.') {
            p++;
            while (is_digit(*p)) p++;
        }
        if (*p == 'l') p++;
        if (!*p || !strchr("eEfFgGaA", *p)) return false;
        if (++conversions > 1) return false;
    }
    return true;
}

// snprintf's contract: the whole length is returned, what fits is written.
int deliver(char *out, size_t size, const char *text, size_t length) {
    if (size > 0) {
        size_t copied = length < size ? length : size - 1;
        memcpy(out, text, copied);
        out[copied] = '\0';
    }
    return static_cast<int>(length);
}

size_t special_text(char *text, double value) {
    const char *word = std::isnan(value) ? "nan" : "inf";
    size_t length = 0;
    if (std::signbit(value)) text[length++] = '-';
    memcpy(text + length, word, 3);
    return length + 3;
}

// printf's %.<precision>g: the digits rounded to `precision` significant
// places decide the exponent X; fixed notation when -4 <= X < precision,
// otherwise exponent notation; trailing zeros of the fraction dropped.
size_t layout_g(char *text, double value, int precision) {
    if (!std::isfinite(value)) return special_text(text, value);
    char scientific[40];
    auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific,
                                precision - 1);
    const char *p = scientific, *end = result.ptr;
    size_t length = 0;
    if (*p == '-') {
        text[length++] = '-';
        p++;
    }
    char digits[20];
    int n_digits = 0;
    for (; *p != 'e'; p++)
        if (*p != '.') digits[n_digits++] = *p;
    const char *exponent_text = p;   // "e+XX"
    int exponent = 0;
    for (const char *q = p + 2; q < end; q++) exponent = exponent * 10 + (*q - '0');
    if (p[1] == '-') exponent = -exponent;
    while (n_digits > 1 && digits[n_digits - 1] == '0') n_digits--;

    if (exponent < -4 || exponent >= precision) {
        text[length++] = digits[0];
        if (n_digits > 1) {
            text[length++] = '.';
            memcpy(text + length, digits + 1, n_digits - 1);
            length += n_digits - 1;
        }
        memcpy(text + length, exponent_text, end - exponent_text);
        return length + (end - exponent_text);
    }
    if (exponent < 0) {
        text[length++] = '0';
        text[length++] = '.';
        for (int i = -1; i > exponent; i--) text[length++] = '0';
        memcpy(text + length, digits, n_digits);
        return length + n_digits;
    }
    // Digits before the point; zeros stand in for the trimmed ones.
    for (int i = 0; i <= exponent; i++) text[length++] = i < n_digits ? digits[i] : '0';
    if (n_digits > exponent + 1) {
        text[length++] = '.';
        memcpy(text + length, digits + exponent + 1, n_digits - exponent - 1);
        length += n_digits - exponent - 1;
    }
    return length;
}

}  // namespace

zem_number_format zem_compile_format(const char *format) {
    int precision;
    if (read_simple(format, 'g', 6, &precision) && precision <= 17)
        return {ZEM_FORMAT_G, precision == 0 ? 1 : precision, format};
    if (read_simple(format, 'f', 6, &precision) && precision <= 17) return {ZEM_FORMAT_FIXED, precision, format};
    if (converts_one_double(format)) return {ZEM_FORMAT_PRINTF, 0, format};
    return {ZEM_FORMAT_G, 12, default_format};
}

int zem_apply_format(char *out, size_t size, const zem_number_format &format, double value) {
    switch (format.kind) {
    case ZEM_FORMAT_G: {
        char text[40];
        return deliver(out, size, text, layout_g(text, value, format.precision));
    }
    case ZEM_FORMAT_FIXED: {
        char text[340];   // 309 integer digits, point, 17 decimals, sign
        if (!std::isfinite(value)) return deliver(out, size, text, special_text(text, value));
        auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, format.precision);
        return deliver(out, size, text, static_cast<size_t>(result.ptr - text));
    }
    case ZEM_FORMAT_PRINTF:
        break;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return snprintf(out, size, format.text, value);
#pragma GCC diagnostic pop
}

int zem_format_double(char *out, size_t size, const char *format, double value) {
    return zem_apply_format(out, size, zem_compile_format(format), value);
}
