// Rows of a Sun rasterfile (padded to 16 bits, as decoded) turned into the
// buffer layout of raster.h. Internal to quillo. Every conversion may write
// over the rows it reads (out.pixels at or before them) except map_to_rgb.
#pragma once

#include <cstddef>

#include "raster.h"

// An equal-RGB colour map of up to 256 entries.
struct colour_map {
    int entries = 0;
    unsigned char red[256] = {}, green[256] = {}, blue[256] = {};
};

// YIQ luminance, rounded to nearest.
inline unsigned char luminance(unsigned red, unsigned green, unsigned blue) {
    return (unsigned char)((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// Depth 1: copies the rows, inverted on request; bits past the width are 0.
void copy_bit_rows(const unsigned char *rows, size_t row_bytes, quillo_raster &out, bool invert);
// Depth 8: the highest pixel value of the image.
int highest_byte(const unsigned char *rows, size_t row_bytes, int width, int height);
// Depth 8: each value through the map into an 8-bit or a 24-bit buffer.
void map_to_grey(const unsigned char *rows, size_t row_bytes, const unsigned char grey_of[256],
                 quillo_raster &out);
void map_to_rgb(const unsigned char *rows, size_t row_bytes, const colour_map &map, quillo_raster &out);

// Byte order of a 24- or 32-bit pixel in the file; X is the pad byte.
enum true_colour_order { order_bgr, order_rgb, order_xbgr, order_xrgb };
// Depth 24 and 32: into RGB, or into grey when `out` has depth 8.
void copy_true_colour(const unsigned char *rows, size_t row_bytes, true_colour_order order, quillo_raster &out);
