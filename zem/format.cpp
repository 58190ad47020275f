// Number formatting, byte-identical to printf's %.<n>g. In fixed notation
// the digits come from an exact scaling of the binary value (a double-double
// product, or 128-bit integers beyond 15 digits); in exponent notation from
// std::to_chars. Each rounds the exact value correctly, ties to even, as
// glibc's printf does, so the digits agree; the layout rules of %g are
// applied here.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format_internal.h"
#include "zem.h"

namespace {

// Precisions up to 17, which tell every double apart; the buffers below
// are sized for them.
constexpr int precision_max = 17;
// The family's format, for a text that is no %g of such a precision.
constexpr int default_precision = 12;
// The text of any %g of precision up to 17 that layout_g makes: sign, 17
// digits, point and "e+308", or "-0.0000" and 17 digits; with room to spare.
constexpr size_t g_text_size = 40;
static_assert(g_text_size > 1 + 17 + 1 + 5 && g_text_size > 7 + 17);
static_assert(g_text_size >= 1 + 5 + 16, "layout_short stores whole words: a sign, \"0.000\" and 16 digits");
static_assert(zem_number_room > g_text_size, "the room of a number holds any %g and a byte after it");

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "%[.<n>][l]g" with n < 100 into n, 6 when there is no ".<n>".
bool read_g(const char *format, int *precision) {
    const char *p = format;
    if (*p++ != '%') return false;
    int value = 6;
    if (*p == '.') {
        p++;
        value = 0;
        for (int digits = 0; is_digit(*p); p++, digits++) {
            if (digits == 2) return false;
            value = value * 10 + (*p - '0');
        }
    }
    if (*p == 'l') p++;
    if (*p++ != 'g' || *p) return false;
    *precision = value;
    return true;
}

size_t special_text(char *text, double value) {
    const char *word = std::isnan(value) ? "nan" : "inf";
    size_t length = 0;
    if (std::signbit(value)) text[length++] = '-';
    memcpy(text + length, word, 3);
    return length + 3;
}

// Significant digits with the decimal exponent of the first, in %g's fixed
// notation (-4 <= exponent < precision). `digits` holds all `precision`
// digits; the first n_digits are written after the point, trailing zeros
// being trimmed.
size_t layout_fixed(char *text, const char *digits, int n_digits, int exponent) {
    size_t count = static_cast<size_t>(n_digits);
    if (exponent < 0) {
        size_t length = static_cast<size_t>(1 - exponent);   // "0." and the zeros after it
        memcpy(text, "0.0000", length);
        memcpy(text + length, digits, count);
        return length + count;
    }
    // Digits before the point, trimmed zeros included: `digits` still holds them.
    size_t whole = static_cast<size_t>(exponent) + 1;
    memcpy(text, digits, whole);
    size_t length = whole;
    if (count > whole) {
        text[length++] = '.';
        memcpy(text + length, digits + whole, count - whole);
        length += count - whole;
    }
    return length;
}

const uint64_t powers_of_ten[] = {1ull,
                                  10ull,
                                  100ull,
                                  1000ull,
                                  10000ull,
                                  100000ull,
                                  1000000ull,
                                  10000000ull,
                                  100000000ull,
                                  1000000000ull,
                                  10000000000ull,
                                  100000000000ull,
                                  1000000000000ull,
                                  10000000000000ull,
                                  100000000000000ull,
                                  1000000000000000ull,
                                  10000000000000000ull,
                                  100000000000000000ull,
                                  1000000000000000000ull,
                                  10000000000000000000ull};

enum digit_check { TRY_AGAIN, ACCEPTED, REFUSED };

// Whether q, |value| * 10^k rounded, has exactly `precision` digits: then
// they and their exponent are the result (refused where %g would switch to
// exponent notation); otherwise k moves one step toward the right scale.
digit_check check_digits(uint64_t q, int precision, int &k, uint64_t *digits, int *exponent) {
    if (q >= powers_of_ten[precision]) {
        --k;
        return TRY_AGAIN;
    }
    if (q < powers_of_ten[precision - 1]) {
        ++k;
        return TRY_AGAIN;
    }
    int x = precision - 1 - k;
    if (x < -4 || x >= precision) return REFUSED;
    *digits = q;
    *exponent = x;
    return ACCEPTED;
}

// The rounding error of product = a * b, exactly (Dekker's two-product with
// Veltkamp's split; no fma instruction needed).
double product_error(double a, double b, double product) {
    const double splitter = 134217729.0;   // 2^27 + 1
    double a_big = splitter * a, b_big = splitter * b;
    double a_high = a_big - (a_big - a), a_low = a - a_high;
    double b_high = b_big - (b_big - b), b_low = b - b_high;
    return ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

// exact_g_digits for up to 15 digits, in doubles: |value| * 10^k is
// exactly product + error (10^k <= 10^22 is exact, and the rounding
// error of the product is a double too), which is enough to round it to an
// integer exactly, ties to even.
bool double_double_digits(double magnitude, int precision, int k, uint64_t *digits, int *exponent) {
    const double two_52 = 4503599627370496.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (k < 0 || k > zem_largest_exact_power_of_ten) return false;
        double product = magnitude * zem_exact_powers_of_ten[k];
        if (product >= two_52) {   // more than 15 digits: certainly too many
            --k;
            continue;
        }
        double nearest = (product + two_52) - two_52;   // ties to even; ulp(product) <= 1/2
        double offset = product - nearest;              // exact, within [-1/2, 1/2]
        // Only a product exactly halfway needs the error to decide, and it is rare.
        if (std::fabs(offset) == 0.5) {
            double error = product_error(magnitude, zem_exact_powers_of_ten[k], product);
            if ((offset > 0 && error > 0) || (offset < 0 && error < 0)) nearest += offset > 0 ? 1 : -1;
        }
        digit_check check = check_digits(static_cast<uint64_t>(nearest), precision, k, digits, exponent);
        if (check != TRY_AGAIN) return check == ACCEPTED;
    }
    return false;
}

// The `precision` significant digits of |value| as an integer, and the
// decimal exponent X of the first one, rounded exactly (ties to even) as
// printf does: value = m / 2^shift is scaled by 10^k in 128-bit integers.
// Only for the normal numbers that %g writes in fixed notation
// (1e-5 < |value| < 2^53, -4 <= X < precision); false for the rest.
bool exact_g_digits(double value, int precision, uint64_t *digits, int *exponent) {
    // Decimal exponents 10^-5 .. 10^17 as doubles, for a first guess of X.
    static const double decades[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5, 1e6,
                                     1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    int shift = 1075 - biased;   // |value| = mantissa / 2^shift
    if (biased == 0 || shift < 0 || shift > 70) return false;
    uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    double magnitude = std::fabs(value);
    // floor(log10(2) * binary exponent) is X or X - 1; the table settles it
    // but for values within rounding of a power of ten, which the loop fixes.
    int estimate = ((biased - 1023) * 78913) >> 18;
    if (estimate + 6 < 23 && estimate + 6 >= 0 && magnitude >= decades[estimate + 6]) ++estimate;
    int k = precision - 1 - estimate;
    if (precision <= 15) return double_double_digits(magnitude, precision, k, digits, exponent);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (k < 0 || k > 21) return false;
        unsigned __int128 power =
            k > 19 ? static_cast<unsigned __int128>(powers_of_ten[19]) * powers_of_ten[k - 19] : powers_of_ten[k];
        unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * power;
        unsigned __int128 q = scaled >> shift;
        if (shift) {
            unsigned __int128 rest = scaled - (q << shift), half = static_cast<unsigned __int128>(1) << (shift - 1);
            if (rest > half || (rest == half && (q & 1))) ++q;
        }
        digit_check check = check_digits(static_cast<uint64_t>(q), precision, k, digits, exponent);
        if (check != TRY_AGAIN) return check == ACCEPTED;
    }
    return false;
}

const char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                           "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                           "8081828384858687888990919293949596979899";

// Eight digits of `value` < 10^8; the four pairs come from independent
// divisions, which keeps the chain of dependent multiplications short.
[[gnu::always_inline]] inline void write_eight_digits(char *out, uint32_t value) {
    uint32_t high = value / 10000, low = value % 10000;
    memcpy(out, digit_pairs + size_t{2} * (high / 100), 2);
    memcpy(out + 2, digit_pairs + size_t{2} * (high % 100), 2);
    memcpy(out + 4, digit_pairs + size_t{2} * (low / 100), 2);
    memcpy(out + 6, digit_pairs + size_t{2} * (low % 100), 2);
}

// `value` < 10^n_digits as exactly n_digits decimal digits (n_digits <= 20).
[[gnu::always_inline]] inline void write_digits(char *out, uint64_t value, int n_digits) {
    char *p = out + n_digits;
    for (; p - out >= 8; value /= 100000000) {
        p -= 8;
        write_eight_digits(p, static_cast<uint32_t>(value % 100000000));
    }
    for (; p - out >= 2; value /= 100) {
        p -= 2;
        memcpy(p, digit_pairs + 2 * (value % 100), 2);
    }
    if (p > out) *--p = static_cast<char>('0' + value);
}

// %g's fixed notation of `digits`, an integer of exactly `precision` digits
// whose first has the decimal exponent x. The digits are written where they
// belong rather than copied there: reading back freshly stored digits in
// wide loads would stall the store buffer.
size_t layout_exact(char *text, uint64_t digits, int precision, int x) {
    char *p = text;
    if (x < 0) {
        memcpy(p, "0.0000", static_cast<size_t>(1 - x));
        p += 1 - x;
        write_digits(p, digits, precision);
        p += precision;
    } else {
        int decimals = precision - 1 - x;
        uint64_t scale = powers_of_ten[decimals];
        write_digits(p, digits / scale, x + 1);
        p += x + 1;
        if (decimals == 0) return static_cast<size_t>(p - text);
        *p++ = '.';
        write_digits(p, digits % scale, decimals);
        p += decimals;
    }
    while (p[-1] == '0') --p;
    if (p[-1] == '.') --p;
    return static_cast<size_t>(p - text);
}

// The decimal digits of q < 10^8, one per byte (values 0..9, not yet
// characters), the first in the lowest byte: the halves of four digits are
// split into pairs and the pairs into digits by multiplying by
// reciprocals, every lane at once.
inline uint64_t eight_digit_bytes(uint64_t q) {
    uint64_t merged = (q / 10000) | (q % 10000) << 32;
    // 10486 / 2^20 is 1/100 closely enough below 10^4, 103 / 2^10 is 1/10 below 100.
    uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007f0000007full;
    uint64_t pairs = ((merged - 100 * hundreds) << 16) + hundreds;
    uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000full;
    return tens + ((pairs - 10 * tens) << 8);
}

// layout_exact for the common case, -4 <= x <= 6 and precision <= 16, in
// four word stores and no loop: the digits are stored one place to the
// right, then the first word again with the point let in after the whole
// part. Where the text ends comes from the last nonzero digit.
size_t layout_short(char *text, uint64_t digits, int precision, int x) {
    static_assert(std::endian::native == std::endian::little, "the first digit is stored from the lowest byte");
    uint64_t sixteen = digits * powers_of_ten[16 - precision];   // its trailing zeros are trimmed anyway
    uint64_t first = eight_digit_bytes(sixteen / 100000000), second = eight_digit_bytes(sixteen % 100000000);
    // The place of the last nonzero digit; the first digit is never zero.
    int last_in_first = (63 - __builtin_clzll(first)) / 8;
    int last_in_second = 8 + (63 - __builtin_clzll(second | 1)) / 8;
    int last = second ? last_in_second : last_in_first;
    const uint64_t zeros = 0x3030303030303030ull;   // '0' in every byte; no lane carries
    first += zeros;
    second += zeros;
    if (x < 0) {
        memcpy(text, "0.000000", 8);
        text += 1 - x;
        memcpy(text, &first, 8);
        memcpy(text + 8, &second, 8);
        return static_cast<size_t>(1 - x + last + 1);
    }
    memcpy(text + 1, &first, 8);
    memcpy(text + 9, &second, 8);
    int whole = 8 * (x + 1);   // at most 56
    uint64_t whole_mask = (uint64_t{1} << whole) - 1;
    uint64_t head = (first & whole_mask) | uint64_t{'.'} << whole | ((first << 8) & ~(whole_mask << 8 | 0xff));
    memcpy(text, &head, 8);
    return static_cast<size_t>(last <= x ? x + 1 : last + 2);
}

// printf's %.<precision>g: the digits rounded to `precision` significant
// places decide the exponent X; fixed notation when -4 <= X < precision,
// otherwise exponent notation; trailing zeros of the fraction dropped.
size_t layout_g(char *text, double value, int precision) {
    if (!std::isfinite(value)) return special_text(text, value);
    uint64_t exact;
    int x;
    if (exact_g_digits(value, precision, &exact, &x)) {
        size_t length = 0;
        if (std::signbit(value)) text[length++] = '-';
        if (precision <= 16 && x <= 6) return length + layout_short(text + length, exact, precision, x);
        return length + layout_exact(text + length, exact, precision, x);
    }
    char scientific[g_text_size];
    auto result =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, precision - 1);
    const char *p = scientific, *end = result.ptr;
    size_t length = 0;
    if (*p == '-') {
        text[length++] = '-';
        p++;
    }
    char digits[20] = {};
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
            size_t decimals = static_cast<size_t>(n_digits - 1);
            text[length++] = '.';
            memcpy(text + length, digits + 1, decimals);
            length += decimals;
        }
        size_t exponent_length = static_cast<size_t>(end - exponent_text);
        memcpy(text + length, exponent_text, exponent_length);
        return length + exponent_length;
    }
    return length + layout_fixed(text + length, digits, n_digits, exponent);
}

}   // namespace

zem_number_format zem_compile_format(const char *format) {
    int precision;
    if (!read_g(format, &precision) || precision > precision_max) return {default_precision};
    return {precision == 0 ? 1 : precision};   // printf takes %.0g as %.1g
}

size_t zem_format_g(char *out, const zem_number_format &format, double value) {
    return layout_g(out, value, format.precision);
}
