// The loaded image that quillo_load_raster hands out and the image
// operations draw, and the error text of the load. Internal to quillo.
#pragma once

#include <cstddef>

struct quillo_raster {
    int width, height;       // pixels
    int depth;               // 1, 8 (grey) or 24 (RGB)
    size_t row_bytes;        // depth 1: (width + 7) / 8; 8: width; 24: 3 * width
    unsigned char *pixels;   // height rows, top row first, no padding beyond a byte;
                             // from zem_memory, fixed until quillo_free
    // Depth 1: a set bit is a foreground pixel (a set bit of the file, or a
    // clear one after inversion). These are the colours the two values are
    // painted with: black on white unless the image was colourised.
    int foreground[3];
    int background[3];
};

// Records the reason of a failed load for quillo_last_error(); printf-style.
void raster_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void raster_clear_error();
