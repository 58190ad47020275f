// Pixel conversion of Sun rasterfile data. Plain loops over runs of pixels:
// a 4000 x 3000 colour image is 12 million pixels, so nothing per pixel but
// arithmetic.
#include "sun_raster_pixels.h"

#include <cstring>

namespace {

// Byte positions of red, green and blue in a file pixel of STEP bytes.
template <size_t step, int r, int g, int b>
void to_rgb(const unsigned char *in, unsigned char *out, size_t pixels) {
    for (size_t x = 0; x < pixels; x++, in += step, out += 3) {
        unsigned char red = in[r], green = in[g], blue = in[b];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
}

}   // namespace

sun_pixel_converter make_sun_converter(sun_pixel_conversion kind, const unsigned char grey_of[256]) {
    sun_pixel_converter converter{};
    converter.kind = kind;
    if (grey_of) std::memcpy(converter.grey_of, grey_of, 256);
    switch (kind) {
    case bytes_copied:
    case grey_through_table: converter.file_unit = converter.out_unit = 1; break;
    case rgb_copied:
    case bgr_to_rgb: converter.file_unit = converter.out_unit = 3; break;
    case xrgb_to_rgb:
    case xbgr_to_rgb:
        converter.file_unit = 4;
        converter.out_unit = 3;
        break;
    }
    return converter;
}

void convert_sun_pixels(const sun_pixel_converter &converter, const unsigned char *in, unsigned char *out,
                        size_t units) {
    switch (converter.kind) {
    case bytes_copied:
    case rgb_copied:
        if (out != in) std::memmove(out, in, units * converter.file_unit);
        return;
    case grey_through_table:
        for (size_t i = 0; i < units; i++) out[i] = converter.grey_of[in[i]];
        return;
    case bgr_to_rgb: return to_rgb<3, 2, 1, 0>(in, out, units);
    case xrgb_to_rgb: return to_rgb<4, 1, 2, 3>(in, out, units);
    case xbgr_to_rgb: return to_rgb<4, 3, 2, 1>(in, out, units);
    }
}

unsigned char highest_byte(const unsigned char *in, size_t length) {
    unsigned char highest = 0;
    for (size_t i = 0; i < length; i++) highest = in[i] > highest ? in[i] : highest;
    return highest;
}
