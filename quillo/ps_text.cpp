// Numbers, strings and comments written into PostScript: compact, and
// incapable of ending a comment or a string early.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "ps_text.h"

void quillo_append_number(std::string &out, double value) {
    // The callers keep their numbers well inside these bounds; this is the
    // last guard against a number that no interpreter can read.
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, -quillo_largest_number, quillo_largest_number);
    if (std::fabs(value) < quillo_smallest_number) value = 0;   // and no "-0"
    char text[quillo_number_text_size];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    out.append(text, end);
}

void quillo_append_numbers(std::string &out, std::initializer_list<double> values) {
    for (double value : values) {
        quillo_append_number(out, value);
        out += ' ';
    }
}

void quillo_append_rgb(std::string &out, const int *rgb) {
    for (int i = 0; i < 3; i++) {
        int component = rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : rgb[i];
        quillo_append_number(out, component / 255.0);
        out += ' ';
    }
    out += "setrgbcolor ";
}

void quillo_append_string(std::string &out, std::string_view text) {
    // Lines are counted whole, from the last newline already in `out`.
    constexpr size_t line_length = quillo_string_line_length;
    size_t newline = out.rfind('\n');
    size_t line_start = newline == std::string::npos ? 0 : newline + 1;
    if (out.size() - line_start + 2 > line_length) {
        out += '\n';
        line_start = out.size();
    }
    out += '(';
    char piece[4];
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        size_t length = 1;
        piece[0] = static_cast<char>(c);
        if (c == '(' || c == ')' || c == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
            length = 2;
        } else if (c < 0x20 || c > 0x7e || c == '%') {
            // '%' too, so that no continued line can start a DSC comment.
            piece[0] = '\\';
            piece[1] = static_cast<char>('0' + (c >> 6));
            piece[2] = static_cast<char>('0' + ((c >> 3) & 7));
            piece[3] = static_cast<char>('0' + (c & 7));
            length = 4;
        }
        // Room for the piece and a closing parenthesis or a continuation.
        if (out.size() - line_start + length + 1 > line_length) {
            out += "\\\n";
            line_start = out.size();
        }
        out.append(piece, length);
    }
    out += ')';
}

std::string quillo_comment_text(std::string_view text, size_t max_length) {
    std::string safe(text.substr(0, max_length));
    for (char &c : safe) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) c = '?';
    }
    return safe;
}
