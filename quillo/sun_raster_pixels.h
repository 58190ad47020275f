// Pixels of a Sun rasterfile turned into the common layout of
// decoded_image.h, a run of pixels at a time. Internal to quillo.
#pragma once

#include <cstddef>

// What becomes of one unit of the file (a pixel; for depth 1 a byte of
// eight pixels). In the file, 24- and 32-bit pixels are blue first except
// for type 3; X is the pad byte of a 32-bit pixel.
enum sun_pixel_conversion {
    bytes_copied,         // depth 1 bits or depth 8 indices, as they are
    grey_through_table,   // depth 8 -> 8, each value through `grey_of`
    rgb_copied,           // RGB -> RGB
    bgr_to_rgb,
    xrgb_to_rgb,
    xbgr_to_rgb,
};

struct sun_pixel_converter {
    sun_pixel_conversion kind;
    size_t file_unit, out_unit;   // bytes of one unit in the file and in the buffer
    unsigned char grey_of[256];   // grey_through_table
};

// The converter for a conversion; grey_of only for grey_through_table.
sun_pixel_converter make_sun_converter(sun_pixel_conversion kind, const unsigned char grey_of[256]);

// Converts `units` units from `in` to `out`. `out` may be `in` itself when
// the unit keeps its size: every unit is read before it is written.
void convert_sun_pixels(const sun_pixel_converter &converter, const unsigned char *in, unsigned char *out,
                        size_t units);

// The highest byte value of the run.
unsigned char highest_byte(const unsigned char *in, size_t length);
