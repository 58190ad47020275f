// Turning a decoded image upright, at every depth it may be held in.
#include "image_turn.h"

#include <cstring>

#include "image_dct.h"
#include "zem.h"

namespace {

// Pixels of 1, 2 or 4 bits fill a byte from its most significant bit.
unsigned small_pixel(const unsigned char *row, size_t x, unsigned depth) {
    size_t bit = x * depth;
    return unsigned(row[bit / 8]) >> (8 - depth - bit % 8) & ((1u << depth) - 1);
}
// Into a row of zeros.
void put_small_pixel(unsigned char *row, size_t x, unsigned depth, unsigned value) {
    size_t bit = x * depth;
    row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | value << (8 - depth - bit % 8));
}

// The rows of a stored picture of `stored_w` x `stored_h` pixels of `depth`
// bits, turned: new memory of the shown picture's rows.
unsigned char *turned(const unsigned char *stored, size_t stored_row, long stored_w, long stored_h, int depth,
                      int orientation) {
    exif_turn t = exif_turn_of(orientation);
    bool quarter = exif_turns_quarter(orientation);
    long shown_w = quarter ? stored_h : stored_w, shown_h = quarter ? stored_w : stored_h;
    size_t shown_row = quillo_row_bytes(int(shown_w), depth);
    // zem_memory's memory is zeroed, as put_small_pixel needs.
    auto *shown = static_cast<unsigned char *>(zem_memory(nullptr, size_t(shown_h), shown_row, zem_program_name));
    size_t pixel = size_t(depth / 8);
    for (long y = 0; y < shown_h; y++) {
        // The stored pixel of shown (0, y), and the step from one shown pixel to the next.
        long sx = t.xy * y + t.x_from_right * (stored_w - 1), sy = t.yy * y + t.y_from_bottom * (stored_h - 1);
        unsigned char *out = shown + size_t(y) * shown_row;
        for (long x = 0; x < shown_w; x++, sx += t.xx, sy += t.yx) {
            const unsigned char *in = stored + size_t(sy) * stored_row;
            if (depth >= 8)
                std::memcpy(out + size_t(x) * pixel, in + size_t(sx) * pixel, pixel);
            else
                put_small_pixel(out, size_t(x), unsigned(depth), small_pixel(in, size_t(sx), unsigned(depth)));
        }
    }
    return shown;
}

}   // namespace

void image_turn_upright(quillo_raster &image, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    long w = image.width, h = image.height;
    if (image.pixels) {
        unsigned char *pixels = turned(image.pixels, image.row_bytes, w, h, image.depth, orientation);
        zem_free(image.pixels);
        image.pixels = pixels;
    }
    if (image.mask) {
        unsigned char *mask = turned(image.mask, quillo_row_bytes(image.width, 1), w, h, 1, orientation);
        zem_free(image.mask);
        image.mask = mask;
    }
    if (exif_turns_quarter(orientation)) {
        image.width = int(h);
        image.height = int(w);
    }
    image.row_bytes = quillo_row_bytes(image.width, image.depth);
}
