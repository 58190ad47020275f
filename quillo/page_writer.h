// The page writer: the one place that knows the format a page is written
// in. The page (page.cpp), the image operations (image.cpp, image_dct.cpp)
// and the time stamp (stamp.cpp) say what goes on the page in the terms
// below; a writer says it in its format, through the page's output
// (page_internal.h). PostScript is the one writer (ps_writer.cpp): another
// format would be another file with these operations, chosen by the page.
// Internal to quillo.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "decoded_image.h"
#include "quillo.h"

// The document a page's first layer opens.
struct quillo_document {
    bool portrait;
    int copies;
    zem_paper sheet;   // points, a usable size
    const int *page_rgb;
    std::string_view title;
};

// A layer: its origin shift (points) from where the one below left it, and
// what it sets until it ends.
struct quillo_layer {
    std::string_view title;
    double dx, dy;
    double x_scale, y_scale;
    double pen_width;   // points
};

// Rows of image data as the page keeps them: a buffer's pixels or its mask.
struct quillo_image_rows {
    const quillo_raster *raster;   // whose data they are
    const unsigned char *bytes;
    int width, height, bits;   // bits a pixel
    size_t row_bytes;
    // Bytes a pixel when the samples are levels (grey 1, colour 3), which
    // the PNG predictors suit; 0 for indices and bits.
    int level_bytes;
};

enum quillo_colour_space {
    quillo_space_grey,
    quillo_space_rgb,
    quillo_space_indexed,
    quillo_space_stencil,   // 1-bit: the pixels of one value painted in `paint`, the others left out
};

// An image drawn scaled into a rectangle, its first row at the top.
struct quillo_page_image {
    double x, y, width, height;   // points
    quillo_colour_space space;
    std::string_view palette;   // indexed: the entries' red, green and blue bytes
    const int *paint;           // stencil: the colour painted
    bool paint_set_bits;        // stencil: the set bits are painted, or else the clear ones
    int bits;                   // a sample
    // Sample 0 shows as decode_low, the largest sample as decode_high, in
    // each component; not for a stencil.
    double decode_low, decode_high;
    quillo_image_rows data;
    const quillo_image_rows *mask;   // pixels drawn where its bit is set; null for none
    int key[3];                      // the pixels of this value left out
    int key_components;              // 0 for no key
};

// A JPEG drawn from its own bytes, scaled into a rectangle.
struct quillo_page_jpeg {
    double x, y, width, height;   // points
    const quillo_raster *raster;
    quillo_jpeg_colours colours;
    double stored_width, stored_height;   // pixels of the picture as stored
    double matrix[6];                     // from the unit square, upright, into the stored pixels
};

// The writer's operations. Each writes through quillo_page_write, so none
// writes after the page has failed.
//
// Everything before the first layer: header, prolog, setup, the sheet.
void quillo_write_document(quillo_page &page, const quillo_document &document);
void quillo_write_layer(quillo_page &page, const quillo_layer &layer);
// Ends the layer if one is open; last_page: the page and the document end
// too, otherwise they stay open.
void quillo_write_layer_end(quillo_page &page, bool layer_open, bool last_page);
void quillo_write_pen(quillo_page &page, double width, const int *rgb);
// Corner, width and height in points; fill null for none.
void quillo_write_rectangle(quillo_page &page, double x, double y, double width, double height, const int *fill,
                            bool outline);
void quillo_write_comment(quillo_page &page, std::string_view text);
// At the sheet's lower left corner, whatever the layers did to the origin.
void quillo_write_time_stamp(quillo_page &page, std::string_view when, std::string_view label);
// False when the data could not be compressed: the page has failed.
bool quillo_write_image(quillo_page &page, const quillo_page_image &image);
void quillo_write_jpeg(quillo_page &page, const quillo_page_jpeg &jpeg);

// What the open layer has defined, found again by the buffer and its
// shape. The buffer's identity is held, so that no buffer loaded after this
// one is released can be taken for it.
struct quillo_defined_image {
    std::shared_ptr<const quillo_identity> identity;
    const unsigned char *bytes;
    int width, height, bits;
    size_t row_bytes;
    std::string name;     // the name of the data in the page
    int predictor_step;   // bytes a pixel of the PNG predictors, 0 for none
    bool banded;          // in bands, each a stream of its own; else one stream
};

struct quillo_defined_jpeg {
    std::shared_ptr<const quillo_identity> identity;
    const unsigned char *bytes;
    size_t length;
    std::string name;
};
