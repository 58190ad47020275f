// Coordinates and lengths typed on the command line.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "zem.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a plain decimal that does not fit a double ("1e-400", "0.000...1")
// is too small rather than too large: the decimal exponent of its leading
// digit is negative. Only its sign matters, as a double holds every
// magnitude from 1e-323 to 1e308.
bool decimal_is_tiny(std::string_view text) {
    size_t at = 0;
    long exponent = -1;   // of the leading nonzero digit
    bool leading = true;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (leading && text[at] == '0') continue;
        leading = false;
        ++exponent;
    }
    if (leading && at < text.size() && text[at] == '.')
        for (++at; at < text.size() && text[at] == '0'; ++at) --exponent;
    size_t mark = text.find_first_of("eE");
    if (mark != std::string_view::npos) {
        bool negative = mark + 1 < text.size() && text[mark + 1] == '-';
        long power = 0;
        for (size_t i = mark + 1; i < text.size(); ++i)
            if (text[i] >= '0' && text[i] <= '9' && power < 100000000) power = power * 10 + (text[i] - '0');
        exponent += negative ? -power : power;
    }
    return exponent < 0;
}

// An unsigned decimal number filling the whole text ("12", "12.5", ".5").
// One too small for a double reads as 0, as strtod and scanf read it.
bool parse_unsigned(std::string_view text, double *value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    if (ptr != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range && decimal_is_tiny(text)) {
        *value = 0;
        return true;
    }
    return ec == std::errc() && std::isfinite(*value);
}

}   // namespace

// Degrees as "ddd.ddd", "ddd:mm.mm" or "ddd:mm:ss.ss", each with either a
// sign or a hemisphere letter; W and S count negative. Both together
// ("-10W") are refused: whether the writer meant east or west is unknown.
double zem_parse_degrees(const char *input) {
    std::string_view text = trim(input ? input : "");
    if (text.empty()) return not_a_number;
    double sign = 1;
    bool hemisphere = true;
    switch (text.back()) {
    case 'W':
    case 'w':
    case 'S':
    case 's': sign = -1; [[fallthrough]];
    case 'E':
    case 'e':
    case 'N':
    case 'n': text.remove_suffix(1); break;
    default: hemisphere = false; break;
    }
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        if (hemisphere) return not_a_number;
        if (text[0] == '-') sign = -sign;
        text.remove_prefix(1);
    }
    double parts[3] = {0, 0, 0};
    int n_parts = 0;
    while (true) {
        size_t colon = text.find(':');
        std::string_view part = text.substr(0, colon);
        if (n_parts == 3 || !parse_unsigned(part, &parts[n_parts])) return not_a_number;
        if (n_parts > 0 && parts[n_parts] >= 60) return not_a_number;
        ++n_parts;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    // A whole part before the last colon, as in 12:30.5 or 12:30:15.
    for (int i = 0; i + 1 < n_parts; ++i)
        if (parts[i] != std::floor(parts[i])) return not_a_number;
    double value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return sign * value;
}

// A length with an optional unit: c (centimetre), i (inch), m (metre), p (point).
// Without a unit: inches, or centimetres when unit_is_inch is 0.
double zem_parse_length(const char *input, int unit_is_inch) {
    std::string_view text = trim(input ? input : "");
    if (text.empty()) return not_a_number;
    double scale = unit_is_inch ? 1 : 1 / 2.54;
    static const char units[] = "cimp";
    static const double inches_per_unit[] = {1 / 2.54, 1, 100 / 2.54, 1 / 72.0};
    const char *unit = strchr(units, text.back());
    if (unit && *unit) {
        scale = inches_per_unit[unit - units];
        text.remove_suffix(1);
    }
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return not_a_number;
    return value * scale;
}

int zem_split_pair(const char *text, char *first, char *second, size_t size) {
    if (*text == '\0') return -1;
    size_t first_length = strcspn(text, "/");
    if (first_length == 0) return 0;
    if (first_length >= size) return ZEM_PAIR_TOO_LONG;
    memcpy(first, text, first_length);
    first[first_length] = '\0';
    if (text[first_length] != '/') return 1;
    const char *word = text + first_length + 1;
    while (zem_is_blank(*word)) ++word;
    size_t second_length = 0;
    while (word[second_length] != '\0' && !zem_is_blank(word[second_length])) ++second_length;
    if (second_length == 0) return 1;
    if (second_length >= size) return ZEM_PAIR_TOO_LONG;
    memcpy(second, word, second_length);
    second[second_length] = '\0';
    return 2;
}
