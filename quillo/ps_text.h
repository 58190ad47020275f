// Numbers, strings and comments spelt as PostScript, for the page writer
// (ps_writer.cpp). Internal to quillo.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// Interpreters hold reals in single precision (about 1e-38 to 1e38): no
// number on a page goes beyond +-1e30, and none but 0 comes nearer 0 than
// 1e-30.
constexpr double quillo_largest_number = 1e30, quillo_smallest_number = 1e-30;

// Appends a number as %.9g writes it (nine significant digits are more than
// a single-precision real keeps), clamped to the bounds above, 0 for NaN,
// never "-0".
void quillo_append_number(std::string &out, double value);
// Appends the numbers separated by blanks, and a trailing blank.
void quillo_append_numbers(std::string &out, std::initializer_list<double> values);
// Appends "r g b setrgbcolor " for a 0..255 triple.
void quillo_append_rgb(std::string &out, const int *rgb);
// Appends a PostScript string literal: ( ) and \ escaped, every byte outside
// printable ASCII and '%' as \ooo, long texts broken with \-newline. Lines
// are counted whole, from the last newline in `out`: the string's last line
// ends within quillo_string_line_length characters, so that up to 55 more
// may follow it on the line before a DSC reader's 255 are reached.
constexpr size_t quillo_string_line_length = 200;
// Room for one number of quillo_append_number: "-1.23456789e-30" is 15
// characters, the longest nine significant digits can take.
constexpr size_t quillo_number_text_size = 32;
void quillo_append_string(std::string &out, std::string_view text);
// The text made safe for a comment line: control and 8-bit bytes become '?'.
std::string quillo_comment_text(std::string_view text, size_t max_length);
