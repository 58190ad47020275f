// Pixel conversion of rasterfile rows. Plain loops over whole rows: a 4000 x
// 3000 colour image is 12 million pixels, so nothing per pixel but arithmetic.
// The output may be the very block the rows are in: it never runs ahead of
// the input, and every pixel is read before it is written.
#include "raster_pixels.h"

#include <cstring>

namespace {

// Byte positions of red, green and blue in a file pixel of STEP bytes.
template <int step, int r, int g, int b>
void convert_rows(const unsigned char *rows, size_t row_bytes, quillo_raster &out) {
    for (int y = 0; y < out.height; y++) {
        const unsigned char *in = rows + size_t(y) * row_bytes;
        unsigned char *o = out.pixels + size_t(y) * out.row_bytes;
        if (out.depth == 8) {
            for (int x = 0; x < out.width; x++, in += step)
                o[x] = luminance(in[r], in[g], in[b]);
        } else {
            for (int x = 0; x < out.width; x++, in += step, o += 3) {
                unsigned char red = in[r], green = in[g], blue = in[b];
                o[0] = red;
                o[1] = green;
                o[2] = blue;
            }
        }
    }
}

}  // namespace

void copy_bit_rows(const unsigned char *rows, size_t row_bytes, quillo_raster &out, bool invert) {
    int spare_bits = int(out.row_bytes * 8) - out.width;
    auto last_mask = (unsigned char)(0xff << spare_bits);
    for (int y = 0; y < out.height; y++) {
        unsigned char *o = out.pixels + size_t(y) * out.row_bytes;
        std::memmove(o, rows + size_t(y) * row_bytes, out.row_bytes);
        if (invert)
            for (size_t i = 0; i < out.row_bytes; i++)
                o[i] = (unsigned char)~o[i];
        o[out.row_bytes - 1] &= last_mask;
    }
}

int highest_byte(const unsigned char *rows, size_t row_bytes, int width, int height) {
    unsigned char highest = 0;
    for (int y = 0; y < height; y++) {
        const unsigned char *in = rows + size_t(y) * row_bytes;
        for (int x = 0; x < width; x++)
            highest = in[x] > highest ? in[x] : highest;
    }
    return highest;
}

void map_to_grey(const unsigned char *rows, size_t row_bytes, const unsigned char grey_of[256],
                 quillo_raster &out) {
    for (int y = 0; y < out.height; y++) {
        const unsigned char *in = rows + size_t(y) * row_bytes;
        unsigned char *o = out.pixels + size_t(y) * out.row_bytes;
        for (int x = 0; x < out.width; x++)
            o[x] = grey_of[in[x]];
    }
}

void map_to_rgb(const unsigned char *rows, size_t row_bytes, const colour_map &map, quillo_raster &out) {
    for (int y = 0; y < out.height; y++) {
        const unsigned char *in = rows + size_t(y) * row_bytes;
        unsigned char *o = out.pixels + size_t(y) * out.row_bytes;
        for (int x = 0; x < out.width; x++, o += 3) {
            o[0] = map.red[in[x]];
            o[1] = map.green[in[x]];
            o[2] = map.blue[in[x]];
        }
    }
}

void copy_true_colour(const unsigned char *rows, size_t row_bytes, true_colour_order order, quillo_raster &out) {
    switch (order) {
    case order_bgr:
        return convert_rows<3, 2, 1, 0>(rows, row_bytes, out);
    case order_rgb:
        if (out.depth == 24) {   // already the buffer's order
            for (int y = 0; y < out.height; y++)
                std::memmove(out.pixels + size_t(y) * out.row_bytes, rows + size_t(y) * row_bytes, out.row_bytes);
            return;
        }
        return convert_rows<3, 0, 1, 2>(rows, row_bytes, out);
    case order_xbgr:
        return convert_rows<4, 3, 2, 1>(rows, row_bytes, out);
    case order_xrgb:
        return convert_rows<4, 1, 2, 3>(rows, row_bytes, out);
    }
}
