// The page state and the PostScript text helpers shared by quillo's page and
// image writers and by zem's page operations.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// What one run knows about the page it writes into.
struct quillo_page {
    bool open = false;
    int level = 3;                 // PostScript language level written
    double x_scale = 1, y_scale = 1;
    double pen_width = 0.25;       // points
    int pen_rgb[3] = {0, 0, 0};
};
quillo_page &quillo_page_state();

constexpr double quillo_points_per_inch = 72.0;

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
void quillo_append_string(std::string &out, std::string_view text);
// The text made safe for a comment line: control and 8-bit bytes become '?'.
std::string quillo_comment_text(std::string_view text, size_t max_length);

// Writes text into the page; from quillo_plot_begin on, it is held back
// until quillo_release_output (quillo_plot_end releases it at the latest).
void quillo_emit(std::string_view text);
// Writes what is held back and stops holding.
void quillo_release_output();
// Ends the run: the message after the program's name on standard error,
// what is held back dropped, exit status 1.
[[noreturn]] void quillo_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Draws in the page's own coordinates (points, after the orientation turn,
// before any origin shift or scale) until quillo_end_page_coordinates.
void quillo_begin_page_coordinates();
void quillo_end_page_coordinates();

// Forgets the image data defined in the page (a new layer or page follows).
void quillo_forget_images();
// Forgets the data of one buffer, which is about to be released: another
// one at the same address is another image.
void quillo_forget_raster(const struct quillo_raster *raster);
