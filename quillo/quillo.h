// quillo: image files in (Sun rasterfile, PNG, JPEG, TIFF, PNM), PostScript
// pages out.
//
// Positions and sizes are inches, x to the right and y up, a position being
// the lower left corner of what is drawn. Colours are integer triples
// 0..255; a triple whose first element is below 0 is transparent, as in
// zem. Output goes to zem_stdout.
#pragma once

#include <cstdint>

#include "zem.h"

// The header of a Sun rasterfile, in the order of the file format, in host
// byte order. After quillo_load_raster, width, height and depth describe the
// loaded buffer (bits a pixel: 1, 8 or 24, or 1 to 8 for an indexed image),
// not necessarily the file; the other fields are a Sun rasterfile's own,
// and 0 for other formats.
struct raster_header {
    int32_t magic, width, height, depth, length, type, maptype, maplength;
};

struct quillo_raster;   // a loaded image; see decoded_image.h

// Loads an image file of any format quillo reads, told by its first bytes.
// polarity 0 inverts 1-bit images; monochrome turns colour into grey (YIQ
// luminance); colorize paints 1-bit images with foreground (set bits) and
// background (clear bits). Null on any failure to
// read or convert the file, with the reason in quillo_last_error(). Memory
// comes from zem_memory: when there is none, the run ends there with its
// message and status 1. The load takes the decoded image and buffers of
// fixed size, whatever the file's type or shape.
// `verbose` shows a decoder's warnings on standard error.
quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome, int colorize,
                                  const int *foreground, const int *background, int verbose = 0);
const char *quillo_last_error();
// Releases the buffer; its pixels do not change from the load to here.
void quillo_free(quillo_raster *raster);

// What a layer of the page is opened with.
struct quillo_page_options {
    int overlay;               // 1: continue the page a -K layer left open
    int portrait;              // 1: portrait; 0: landscape, the page turned
    double x_shift, y_shift;   // origin shift, inches, from where the layer below left it
    double x_scale, y_scale;   // global scale of the drawing
    int copies;                // copies to print
    zem_paper paper;           // page size in points; A4 when it is no size
    int page_rgb[3];           // page colour
    const char *title;         // %%Title text; may be null
};

// Opens the page (or, with overlay, continues one left open by a -K layer).
// The page is PostScript of language level 3, in inches. The origin shift
// carries on into later layers; everything else a layer sets (scale, pen,
// colour) ends with it. What the layer writes is held back until its first
// image's data is ready to go, so that a run ended by exhausted memory or a
// zlib failure (message, status 1) writes nothing.
void quillo_page_begin(const quillo_page_options &options);
// The same with the settings in the order of the family's interface. The
// plotter (0, PostScript), the language level (3) and the unit (1, inch)
// are the only ones quillo writes: other values change nothing.
void quillo_plot_begin(int plotter, int overlay, int portrait, double x_shift, double y_shift, double x_scale,
                       double y_scale, int copies, int level, int unit, const zem_paper *paper, const int *page_rgb,
                       const char *title);
// last_page 1 finishes the page and the document; 0 leaves it open (-K).
void quillo_plot_end(int last_page);

// The loaded image scaled into the rectangle, as the load made it: 1-bit,
// grey, colour or indexed, with its transparency (the -1 colour of a 1-bit
// image, a mask, a colour key). pixels_wide, pixels_high and depth are the
// buffer's, as quillo_load_raster wrote them into the header: a call whose
// values differ is skipped, with a comment in the page.
void quillo_image(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
                  int pixels_high, int depth);
// A 1-bit image with the pixels of one value drawn in transparent_rgb
// rather than in the colour the load gave them: transparent_bit 0 the
// foreground (set) pixels, 1 the background ones; a transparent_rgb that
// is null or transparent leaves them out. Other images as quillo_image.
void quillo_bit_image(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
                      int pixels_high, int transparent_bit, const int *transparent_rgb);
// A colour image; others as quillo_image.
void quillo_color_image(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
                        int pixels_high);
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
