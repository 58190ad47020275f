// quillo: Sun rasterfiles in, PostScript pages out.
//
// Positions and sizes are inches, x to the right and y up, a position being
// the lower left corner of what is drawn. Colours are integer triples
// 0..255; a first element below 0 marks a transparent colour. Output goes to
// zem_stdout.
#pragma once

#include <cstdint>

#include "zem.h"

// The header of a Sun rasterfile, in the order of the file format, in host
// byte order. After quillo_load_raster, width, height and depth describe the
// loaded buffer (depth 1, 8 or 24), not necessarily the file.
struct raster_header {
    int32_t magic, width, height, depth, length, type, maptype, maplength;
};

struct quillo_raster;   // a loaded image; see raster.h

// Loads a Sun rasterfile. polarity 0 inverts 1-bit images; monochrome turns
// colour into grey (YIQ luminance); colorize paints 1-bit images with
// foreground (set bits) and background (clear bits). Null on any failure to
// read or convert the file, with the reason in quillo_last_error(). Memory
// comes from zem_memory: when there is none, the run ends there with its
// message and status 1. The load takes the decoded image and buffers of
// fixed size, whatever the file's type or shape.
quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome, int colorize,
                                  const int *foreground, const int *background);
const char *quillo_last_error();
// Releases the buffer; its pixels do not change from the load to here.
void quillo_free(quillo_raster *raster);

// Opens the page (or, with overlay, continues one left open by a -K layer).
//   plotter: 0 = PostScript; portrait: 1 = portrait, 0 = landscape;
//   x_shift, y_shift: origin shift in inches; x_scale, y_scale: global scale;
//   copies: copies to print; level: PostScript language level (2 or 3);
//   unit: 1 = inch; paper: page size in points; page_rgb: page colour;
//   title: %%Title text.
// The origin shift carries on into later layers; everything else a layer
// sets (scale, pen, colour) ends with it. What the layer writes is held
// back until its first image's data is ready to go, so that a run ended by
// exhausted memory or a zlib failure (message, status 1) writes nothing.
void quillo_plot_begin(int plotter, int overlay, int portrait, double x_shift, double y_shift, double x_scale,
                       double y_scale, int copies, int level, int unit, const zem_paper *paper, const int *page_rgb,
                       const char *title);
// last_page 1 finishes the page and the document; 0 leaves it open (-K).
void quillo_plot_end(int last_page);

// An image of depth 1 or 8, scaled into the rectangle.
void quillo_image(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny,
                  int depth);
// A 1-bit image with one pixel value left transparent: transparent_bit 0
// leaves the foreground (set) pixels out, 1 the background pixels.
void quillo_bit_image(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny,
                      int transparent_bit, const int *transparent_rgb);
// A 24-bit RGB image.
void quillo_color_image(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny);
// Rectangle from (x0, y0) to (x1, y1); filled unless fill is zem_no_fill,
// outlined with the current pen when outline is 1.
void quillo_rectangle(double x0, double y0, double x1, double y1, const int *fill, int outline);
// The current pen: width in points and colour.
void quillo_set_line(double width, const int *rgb);
// A comment line in the document; the text is escaped.
void quillo_comment(const char *text);
// The time stamp at the sheet's lower left corner: the family's name, `when`
// (the date and time as text) and, unless empty, `label`; both escaped.
void quillo_time_stamp(const char *when, const char *label);
