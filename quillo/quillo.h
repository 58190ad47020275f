// quillo: image files in (Sun rasterfile, PNG, JPEG, TIFF, PNM), PostScript
// pages out.
//
// Positions and sizes are inches, x to the right and y up, a position being
// the lower left corner of what is drawn. Colours are integer triples
// 0..255; a triple whose first element is below 0 is transparent, as in
// zem. A page goes to the stream its quillo_page was made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Room for the message of a failure: a sentence and a file system's error
// text, cut off beyond that.
constexpr size_t quillo_message_size = 512;

// Why an operation failed: the sentence alone, without the program's name;
// empty when nothing failed. Fixed room, so that reporting a failure for
// want of memory takes none.
struct quillo_error {
    char text[quillo_message_size] = "";
};

// Loads an image file of any format quillo reads, told by its first bytes.
// polarity 0 inverts 1-bit images; monochrome turns colour into grey (YIQ
// luminance); colorize paints 1-bit images with foreground (set bits) and
// background (clear bits). Null on any failure to read or convert the file,
// with the reason in `error` (may be null). Memory comes from zem_memory:
// when there is none, the run ends there with its message and status 1.
// The load takes the decoded image and buffers of fixed size, whatever the
// file's type or shape. `verbose` shows a decoder's warnings on standard
// error. `threads`, those the page will compress with: from 2, the
// compression of a photograph may begin while it is decoded (the page is
// the same either way).
quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome, int colorize,
                                  const int *foreground, const int *background, quillo_error *error, int verbose = 0,
                                  int threads = 1);
// Releases the buffer; its pixels do not change from the load to here. A
// page that has drawn it may still be open: it never takes another buffer
// for this one, wherever that one lies.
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

struct quillo_defined_image;   // image data the open layer holds for its copies
struct quillo_defined_jpeg;

// The page one run writes into, made by the caller and handed to every
// operation that draws: its layer, its pen, what the layer has defined for
// the copies that follow, the text held back, and the failure that ended it.
// A failed page writes nothing more.
struct quillo_page {
    explicit quillo_page(zem_file *output);   // where the page goes
    ~quillo_page();
    quillo_page(const quillo_page &) = delete;
    quillo_page &operator=(const quillo_page &) = delete;

    zem_file *output;
    // Threads that compress image data (1: the caller's alone); the page
    // is the same whatever their number.
    int threads = 1;
    bool open = false;   // a layer is open
    double x_scale = 1, y_scale = 1;
    double pen_width = 0.25;   // points
    int pen_rgb[3] = {0, 0, 0};
    // What a layer writes is held back until its first image's data is
    // ready to go (see quillo_page_begin).
    bool holding = false;
    std::string held;
    bool failed = false;
    quillo_error error;   // why, when failed
    // Defined by the open layer: the image procedures, and the data of
    // buffers drawn, written once for all their copies.
    bool image_procedures = false, band_procedures = false;
    std::vector<quillo_defined_image> images;
    std::vector<quillo_defined_jpeg> jpegs;
    unsigned data_serial = 0, jpeg_serial = 0;   // names of the data, unique in the page
};

// Opens a layer of the page (with overlay, one continuing a page left open
// by a -K layer). The page is PostScript of language level 3, in inches.
// The origin shift carries on into later layers; everything else a layer
// sets (scale, pen, colour) ends with it. What the layer writes is held
// back until its first image's data is ready to go, so that a run ended by
// exhausted memory (zem's message, status 1) or a failed image writes
// nothing.
void quillo_page_begin(quillo_page &page, const quillo_page_options &options);
// The same with the settings in the order of the family's interface. The
// plotter (0, PostScript), the language level (3) and the unit (1, inch)
// are the only ones quillo writes: other values change nothing.
void quillo_plot_begin(quillo_page &page, int plotter, int overlay, int portrait, double x_shift, double y_shift,
                       double x_scale, double y_scale, int copies, int level, int unit, const zem_paper *paper,
                       const int *page_rgb, const char *title);
// last_page 1 finishes the page and the document; 0 leaves it open (-K).
void quillo_plot_end(quillo_page &page, int last_page);

// The loaded image scaled into the rectangle, as the load made it: 1-bit,
// grey, colour or indexed, with its transparency (the -1 colour of a 1-bit
// image, a mask, a colour key). pixels_wide, pixels_high and depth are the
// buffer's, as quillo_load_raster wrote them into the header: a call whose
// values differ is skipped, with a comment in the page. False when the
// image's data could not be compressed (no memory for zlib, a zlib
// failure): the page has failed, with the reason in page.error, and what it
// held back is dropped.
bool quillo_image(quillo_page &page, double x, double y, double width, double height, const quillo_raster *raster,
                  int pixels_wide, int pixels_high, int depth);
// A colour image; others as quillo_image.
bool quillo_color_image(quillo_page &page, double x, double y, double width, double height, const quillo_raster *raster,
                        int pixels_wide, int pixels_high);
// Rectangle from (x0, y0) to (x1, y1); filled unless fill is zem_no_fill,
// outlined with the current pen when outline is 1.
void quillo_rectangle(quillo_page &page, double x0, double y0, double x1, double y1, const int *fill, int outline);
// The current pen: width in points and colour.
void quillo_set_line(quillo_page &page, double width, const int *rgb);
// A comment line in the document; the text is escaped.
void quillo_comment(quillo_page &page, const char *text);
// The time stamp at the sheet's lower left corner: the family's name, `when`
// (the date and time as text) and, unless empty, `label`; both escaped.
void quillo_time_stamp(quillo_page &page, const char *when, const char *label);
