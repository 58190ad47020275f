// Pixels of a Sun rasterfile turned into the buffer layout of raster.h, a
// run of pixels at a time. Internal to quillo.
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
    return static_cast<unsigned char>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// What becomes of one unit of the file (a pixel; for depth 1 a byte of
// eight pixels). In the file, 24- and 32-bit pixels are blue first except
// for type 3; X is the pad byte of a 32-bit pixel.
enum pixel_conversion {
    bits_copied,          // depth 1, as they are
    bits_inverted,        // depth 1, every bit flipped
    grey_through_table,   // depth 8 -> 8, each value through `grey_of`
    grey_to_rgb,          // depth 8 -> 24 through the colour map
    rgb_copied,           // RGB -> RGB
    bgr_to_rgb,
    xrgb_to_rgb,
    xbgr_to_rgb,
    rgb_to_grey,   // colour -> luminance
    bgr_to_grey,
    xrgb_to_grey,
    xbgr_to_grey,
};

struct pixel_converter {
    pixel_conversion kind;
    size_t file_unit, out_unit;   // bytes of one unit in the file and in the buffer
    unsigned char grey_of[256];   // grey_through_table
    const colour_map *map;        // grey_to_rgb
};

// The converter for a conversion; `map` (may be null) is kept by reference.
pixel_converter make_converter(pixel_conversion kind, const colour_map *map, const unsigned char grey_of[256]);

// Converts `units` units from `in` to `out`. `out` may be `in` itself when
// the unit keeps its size: every unit is read before it is written.
void convert_pixels(const pixel_converter &converter, const unsigned char *in, unsigned char *out, size_t units);

// The highest byte value of the run.
unsigned char highest_byte(const unsigned char *in, size_t length);
