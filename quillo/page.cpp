// The PostScript document: header, prolog, layers, pen, rectangles and
// comments.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "image_internal.h"
#include "page_internal.h"
#include "ps_text.h"
#include "quillo.h"

quillo_page &quillo_page_state() {
    static quillo_page page;
    return page;
}

namespace {

// What a layer writes is held back until the first image of the layer has
// everything its data needs, or the layer ends: a run that fails on the way
// (memory, zlib) then leaves nothing on the output that could pass for a
// page. What is held is the header and a few lines, never image data.
struct held_output {
    bool holding = false;
    std::string text;
};

held_output &held() {
    static held_output output;
    return output;
}

}   // namespace

void quillo_emit(std::string_view text) {
    held_output &output = held();
    if (output.holding)
        output.text.append(text);
    else
        zem_write(zem_stdout, text.data(), text.size());
}

void quillo_release_output() {
    held_output &output = held();
    output.holding = false;
    if (!output.text.empty()) zem_write(zem_stdout, output.text.data(), output.text.size());
    std::string().swap(output.text);
}

void quillo_fail(const char *format, ...) {
    char message[quillo_message_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::string().swap(held().text);
    held().holding = false;
    fprintf(stderr, "%s: %s\n", zem_program_name, message);
    exit(1);
}

// Every page has its prolog section; the procedures that draw images are
// defined by the layer that draws them (image.cpp), so a page holds only
// the procedures it uses and an overlay never relies on the layer below.
static constexpr std::string_view prolog = "%%BeginProlog\n%%EndProlog\n";

static bool is_white(const int *rgb) { return rgb[0] >= 255 && rgb[1] >= 255 && rgb[2] >= 255; }

static std::string creation_date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    constexpr size_t date_text_size = 64;   // "2026-12-16T16:37:39" with room to spare
    char text[date_text_size];
    if (!localtime_r(&now, &local) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local)) return "?";
    return text;
}

static void write_header(int portrait, int copies, const zem_paper &paper, const int *page_rgb, const char *title) {
    std::string out = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 ";
    out += std::to_string(static_cast<long>(std::ceil(paper.width))) + " ";
    out += std::to_string(static_cast<long>(std::ceil(paper.height))) + "\n";
    if (paper.width != std::ceil(paper.width) || paper.height != std::ceil(paper.height)) {
        out += "%%HiResBoundingBox: 0 0 ";
        quillo_append_numbers(out, {paper.width, paper.height});
        out.back() = '\n';
    }
    out += "%%Title: " + quillo_comment_text(title ? title : "", 200) + "\n";
    out += "%%Creator: ZEM quillo\n";
    out += "%%CreationDate: " + creation_date() + "\n";
    out += "%%LanguageLevel: 3\n";
    out += "%%DocumentData: Clean7Bit\n";
    out += portrait ? "%%Orientation: Portrait\n" : "%%Orientation: Landscape\n";
    out += "%%Pages: 1\n%%EndComments\n";
    out += prolog;
    // A device that cannot take the paper size or the copies still prints.
    out += "%%BeginSetup\nmark { << /PageSize [";
    quillo_append_numbers(out, {paper.width, paper.height});
    out.back() = ']';
    if (copies > 1) out += " /NumCopies " + std::to_string(copies);
    out += " >> setpagedevice } stopped cleartomark\n%%EndSetup\n";
    out += "%%Page: 1 1\n%%BeginPageSetup\n";
    if (!is_white(page_rgb)) {
        out += "gsave ";
        quillo_append_rgb(out, page_rgb);
        out += "clippath fill grestore\n";
    }
    if (!portrait) {
        quillo_append_numbers(out, {paper.width, 0});
        out += "translate 90 rotate\n";
    }
    out += "/QPageMatrix matrix currentmatrix def\n%%EndPageSetup\n";
    quillo_emit(out);
}

static double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1; }
static double usable_shift(double shift) { return std::isfinite(shift) ? shift : 0; }

void quillo_page_begin(const quillo_page_options &options) {
    quillo_page &page = quillo_page_state();
    static constexpr zem_paper a4 = {595, 842};
    // A sheet of more than a million points (350 m) is no paper size.
    auto usable_side = [](double side) { return std::isfinite(side) && side > 0 && side <= 1e6; };
    zem_paper sheet = usable_side(options.paper.width) && usable_side(options.paper.height) ? options.paper : a4;
    const char *title = options.title ? options.title : "";
    page = quillo_page{};
    page.open = true;
    held().holding = true;
    page.x_scale = usable_scale(options.x_scale);
    page.y_scale = usable_scale(options.y_scale);
    quillo_forget_images();

    if (!options.overlay) write_header(options.portrait, options.copies, sheet, options.page_rgb, title);
    std::string out = "%% Layer: " + quillo_comment_text(title, 200) + "\n";
    // Shifts add up from layer to layer: each layer moves the origin on
    // from where the previous one left it.
    double dx = usable_shift(options.x_shift) * quillo_points_per_inch;
    double dy = usable_shift(options.y_shift) * quillo_points_per_inch;
    if (dx != 0 || dy != 0) {
        quillo_append_numbers(out, {dx, dy});
        out += "translate\n";
    }
    // Everything else the layer sets, its scale first, ends with the layer:
    // the next one starts from exactly the coordinates this one found,
    // moved on by the shift alone.
    out += "gsave\n";
    if (page.x_scale != 1 || page.y_scale != 1) {
        quillo_append_numbers(out, {page.x_scale, page.y_scale});
        out += "scale\n";
    }
    quillo_append_number(out, page.pen_width);
    out += " setlinewidth 0 setgray\n";
    quillo_emit(out);
}

void quillo_plot_begin(int /*plotter*/, int overlay, int portrait, double x_shift, double y_shift, double x_scale,
                       double y_scale, int copies, int /*level*/, int /*unit*/, const zem_paper *paper,
                       const int *page_rgb, const char *title) {
    quillo_page_options options{overlay, portrait, x_shift, y_shift,         x_scale,
                                y_scale, copies,   {0, 0},  {255, 255, 255}, title};
    if (paper) options.paper = *paper;
    if (page_rgb)
        for (int i = 0; i < 3; i++) options.page_rgb[i] = page_rgb[i];
    quillo_page_begin(options);
}

void quillo_plot_end(int last_page) {
    quillo_page &page = quillo_page_state();
    std::string out = page.open ? "grestore\n" : "";
    out += last_page ? "showpage\n%%Trailer\n%%EOF\n" : "%% Layer ends; the page stays open\n";
    quillo_emit(out);
    quillo_release_output();
    quillo_forget_images();
    page.open = false;
}

void quillo_set_line(double width, const int *rgb) {
    quillo_page &page = quillo_page_state();
    page.pen_width = std::isfinite(width) && width >= 0 ? width : 0;
    static constexpr int black[3] = {0, 0, 0};
    if (!rgb || rgb[0] < 0) rgb = black;
    for (int i = 0; i < 3; i++) page.pen_rgb[i] = rgb[i];
    std::string out;
    quillo_append_number(out, page.pen_width);
    out += " setlinewidth ";
    quillo_append_rgb(out, page.pen_rgb);
    out.back() = '\n';
    quillo_emit(out);
}

void quillo_rectangle(double x0, double y0, double x1, double y1, const int *fill, int outline) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    double x = std::fmin(x0, x1) * quillo_points_per_inch, y = std::fmin(y0, y1) * quillo_points_per_inch;
    double w = std::fabs(x1 - x0) * quillo_points_per_inch, h = std::fabs(y1 - y0) * quillo_points_per_inch;
    std::string corners;
    quillo_append_numbers(corners, {x, y, w, h});
    std::string out;
    if (fill && fill[0] >= 0) {
        out += "gsave ";
        quillo_append_rgb(out, fill);
        out += corners + "rectfill grestore\n";
    }
    if (outline) out += corners + "rectstroke\n";
    quillo_emit(out);
}

void quillo_comment(const char *text) {
    std::string_view rest = text ? text : "";
    // Long texts go on several comment lines; DSC lines stay under 256.
    constexpr size_t line_length = 200;
    std::string out;
    do {
        std::string_view line = rest.substr(0, line_length);
        rest.remove_prefix(line.size());
        out += "% " + quillo_comment_text(line, line_length) + "\n";
    } while (!rest.empty());
    quillo_emit(out);
}

void quillo_begin_page_coordinates() { quillo_emit("gsave QPageMatrix setmatrix\n"); }
void quillo_end_page_coordinates() { quillo_emit("grestore\n"); }
