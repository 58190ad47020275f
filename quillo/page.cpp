// The page: its layers, pen, rectangles and comments, the text it holds back
// and the failure that stops it. What the text says is the writer's.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "page_internal.h"
#include "page_writer.h"
#include "quillo.h"

quillo_page::quillo_page(zem_file *output_) : output(output_) {}
quillo_page::~quillo_page() = default;

// The failed test comes first because quillo_page_fail also clears holding: without it, text
// arriving after a failure would go straight to the output.
void quillo_page_write(quillo_page &page, std::string_view text) {
    if (page.failed) return;
    if (page.holding)
        page.held.append(text);
    else
        zem_write(page.output, text.data(), text.size());
}

// Harmless to call again: the first call empties the held text, so a second writes nothing.
void quillo_page_release(quillo_page &page) {
    page.holding = false;
    if (!page.held.empty() && !page.failed) zem_write(page.output, page.held.data(), page.held.size());
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(page.held);
}

// A message too long for page.error.text is cut to fit, and a later failure overwrites an earlier
// one. The held text is dropped only after formatting, so an argument may still point into it.
bool quillo_page_fail(quillo_page &page, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(page.error.text, sizeof page.error.text, format, args);
    va_end(args);
    page.failed = true;
    page.holding = false;
    std::string().swap(page.held);
    return false;
}

void quillo_page_forget_data(quillo_page &page) {
    page.image_procedures = false;
    page.band_procedures = false;
    page.images.clear();
    page.jpegs.clear();
}

// Zero, negative, infinite and NaN scales all become 1; a shift may be negative, so only a
// non-finite one is replaced, by 0.
static double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1; }
static double usable_shift(double shift) { return std::isfinite(shift) ? shift : 0; }

void quillo_page_begin(quillo_page &page, const quillo_page_options &options) {
    // A sheet of more than a million points (350 m) is no paper size.
    auto usable_side = [](double side) { return std::isfinite(side) && side > 0 && side <= 1e6; };
    // One bad side replaces the whole sheet: 0 by 0, which quillo_plot_begin passes when it has no
    // paper, gives A4.
    zem_paper sheet =
        usable_side(options.paper.width) && usable_side(options.paper.height) ? options.paper : zem_a4_paper;
    const char *title = options.title ? options.title : "";
    page.open = true;
    // Set before the first write below, so that the document and layer openings are held back too.
    page.holding = true;
    page.x_scale = usable_scale(options.x_scale);
    page.y_scale = usable_scale(options.y_scale);
    page.pen_width = 0.25;
    for (int &component : page.pen_rgb) component = 0;
    quillo_page_forget_data(page);

    if (!options.overlay)
        quillo_write_document(page, {options.portrait != 0, options.copies, sheet, options.page_rgb, title});
    // Shifts add up from layer to layer: each layer moves the origin on
    // from where the previous one left it.
    quillo_write_layer(page, {title, usable_shift(options.x_shift) * quillo_points_per_inch,
                              usable_shift(options.y_shift) * quillo_points_per_inch, page.x_scale, page.y_scale,
                              page.pen_width});
}

void quillo_plot_begin(quillo_page &page, int /*plotter*/, int overlay, int portrait, double x_shift, double y_shift,
                       double x_scale, double y_scale, int copies, int /*level*/, int /*unit*/, const zem_paper *paper,
                       const int *page_rgb, const char *title) {
    quillo_page_options options{overlay, portrait, x_shift, y_shift,         x_scale,
                                y_scale, copies,   {0, 0},  {255, 255, 255}, title};
    if (paper) options.paper = *paper;
    if (page_rgb)
        for (int i = 0; i < 3; i++) options.page_rgb[i] = page_rgb[i];
    quillo_page_begin(page, options);
}

// The layer's end is written while page.open still tells whether there is a layer to close, and
// before the release, so that it follows any text still held.
void quillo_plot_end(quillo_page &page, int last_page) {
    quillo_write_layer_end(page, page.open, last_page != 0);
    quillo_page_release(page);
    quillo_page_forget_data(page);
    page.open = false;
}

void quillo_set_line(quillo_page &page, double width, const int *rgb) {
    page.pen_width = std::isfinite(width) && width >= 0 ? width : 0;
    static constexpr int black[3] = {0, 0, 0};
    // A negative first component stands for no colour and gives black; the other two are not
    // tested.
    if (!rgb || rgb[0] < 0) rgb = black;
    for (int i = 0; i < 3; i++) page.pen_rgb[i] = rgb[i];
    quillo_write_pen(page, page.pen_width, page.pen_rgb);
}

// Corners in inches may come in any order: (3, 1) and (1, 2) give x 72, y 72, width 144 and height
// 72 points. A non-finite coordinate draws nothing.
void quillo_rectangle(quillo_page &page, double x0, double y0, double x1, double y1, const int *fill, int outline) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    double x = std::fmin(x0, x1) * quillo_points_per_inch, y = std::fmin(y0, y1) * quillo_points_per_inch;
    double w = std::fabs(x1 - x0) * quillo_points_per_inch, h = std::fabs(y1 - y0) * quillo_points_per_inch;
    quillo_write_rectangle(page, x, y, w, h, fill && fill[0] >= 0 ? fill : nullptr, outline != 0);
}

// A null pointer must not reach the string_view, which would look for its terminator.
void quillo_comment(quillo_page &page, const char *text) { quillo_write_comment(page, text ? text : ""); }
