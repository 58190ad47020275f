// The page that quillo writes: its state, the output held back, the end of
// a failed run. Internal to quillo.
#pragma once

#include <string_view>

// What one run knows about the page it writes into.
struct quillo_page {
    bool open = false;
    double x_scale = 1, y_scale = 1;
    double pen_width = 0.25;   // points
    int pen_rgb[3] = {0, 0, 0};
    bool image_procedures = false;   // this layer has defined the procedures of its images
};
quillo_page &quillo_page_state();

// Writes text into the page; from quillo_plot_begin on, it is held back
// until quillo_release_output (quillo_plot_end releases it at the latest).
void quillo_emit(std::string_view text);
// Writes what is held back and stops holding.
void quillo_release_output();
// Room for a failure message or the reason of a failed load: a sentence
// and a file system's error text, cut off beyond that.
constexpr size_t quillo_message_size = 512;
// Ends the run: the message after the program's name on standard error,
// what is held back dropped, exit status 1.
[[noreturn]] void quillo_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Draws in the page's own coordinates (points, after the orientation turn,
// before any origin shift or scale) until quillo_end_page_coordinates.
void quillo_begin_page_coordinates();
void quillo_end_page_coordinates();
