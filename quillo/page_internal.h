// The page's output: text held back until the layer's first image is ready,
// and a failure that stops the page. Internal to quillo.
#pragma once

#include <string_view>

#include "quillo.h"

constexpr double quillo_points_per_inch = 72.0;

// Writes text into the page: held back while the page holds, dropped once
// it has failed.
void quillo_page_write(quillo_page &page, std::string_view text);
// Writes what is held back and stops holding. The writer calls it when an
// image's data is ready to go, quillo_plot_end at the latest.
void quillo_page_release(quillo_page &page);
// The page fails: the message (printf-style) is kept in page.error, what
// it held is dropped, and it writes nothing more. Returns false, for the
// caller to hand on.
bool quillo_page_fail(quillo_page &page, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Forgets the data the layer defined: a new layer or page follows.
void quillo_page_forget_data(quillo_page &page);
