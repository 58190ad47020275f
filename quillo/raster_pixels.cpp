// Pixel conversion of rasterfile data. Plain loops over runs of pixels: a
// 4000 x 3000 colour image is 12 million pixels, so nothing per pixel but
// arithmetic.
#include "raster_pixels.h"

#include <cstring>

namespace {

// Byte positions of red, green and blue in a file pixel of STEP bytes.
template <size_t step, int r, int g, int b>
void to_rgb(const unsigned char *in, unsigned char *out, size_t pixels) {
    for (size_t x = 0; x < pixels; x++, in += step, out += 3) {
        // All three are read before the first write because `out` may be `in` when step is 3:
        // blue, green, red 10 20 30 must become 30 20 10, and writing out[0] first would lose the
        // 10.
        unsigned char red = in[r], green = in[g], blue = in[b];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
}

template <size_t step, int r, int g, int b>
void to_grey(const unsigned char *in, unsigned char *out, size_t pixels) {
    // The weights add up to 1000, so equal components keep their value; pure red 255 gives (76245
    // + 500) / 1000 = 76.
    for (size_t x = 0; x < pixels; x++, in += step) out[x] = luminance(in[r], in[g], in[b]);
}

}   // namespace

// The table is copied but the map is only pointed to, so the map must outlive the converter. With
// a null `grey_of` the table stays all zero.
pixel_converter make_converter(pixel_conversion kind, const colour_map *map, const unsigned char grey_of[256]) {
    pixel_converter converter{};
    converter.kind = kind;
    converter.map = map;
    if (grey_of) std::memcpy(converter.grey_of, grey_of, 256);
    // The units size the buffers: 100 pixels of xrgb_to_rgb take 400 bytes and give 300.
    switch (kind) {
    case bits_copied:
    case bits_inverted:
    case grey_through_table: converter.file_unit = converter.out_unit = 1; break;
    case grey_to_rgb:
        converter.file_unit = 1;
        converter.out_unit = 3;
        break;
    case rgb_copied:
    case bgr_to_rgb: converter.file_unit = converter.out_unit = 3; break;
    case xrgb_to_rgb:
    case xbgr_to_rgb:
        converter.file_unit = 4;
        converter.out_unit = 3;
        break;
    case rgb_to_grey:
    case bgr_to_grey:
        converter.file_unit = 3;
        converter.out_unit = 1;
        break;
    case xrgb_to_grey:
    case xbgr_to_grey:
        converter.file_unit = 4;
        converter.out_unit = 1;
        break;
    }
    return converter;
}

// The kind is chosen once per call, outside the loops. Row padding is unknown here, so `units`
// must not count it.
void convert_pixels(const pixel_converter &converter, const unsigned char *in, unsigned char *out, size_t units) {
    switch (converter.kind) {
    case bits_copied:
    case rgb_copied:
        if (out != in) std::memmove(out, in, units * converter.file_unit);
        return;
    case bits_inverted:
        // The spare bits of a row's last byte are flipped too.
        for (size_t i = 0; i < units; i++) out[i] = static_cast<unsigned char>(~in[i]);
        return;
    case grey_through_table:
        for (size_t i = 0; i < units; i++) out[i] = converter.grey_of[in[i]];
        return;
    case grey_to_rgb: {
        // This kind needs a non-null map.
        const colour_map &map = *converter.map;
        for (size_t i = 0; i < units; i++, out += 3) {
            // Any byte value is a valid index, as the arrays hold 256; those past `entries` give
            // whatever the map holds there, zero by default.
            unsigned char v = in[i];
            out[0] = map.red[v];
            out[1] = map.green[v];
            out[2] = map.blue[v];
        }
        return;
    }
    // Arguments are the pixel size, then the offsets of red, green and blue; the 4-byte kinds skip
    // the pad at 0.
    case bgr_to_rgb: return to_rgb<3, 2, 1, 0>(in, out, units);
    case xrgb_to_rgb: return to_rgb<4, 1, 2, 3>(in, out, units);
    case xbgr_to_rgb: return to_rgb<4, 3, 2, 1>(in, out, units);
    case rgb_to_grey: return to_grey<3, 0, 1, 2>(in, out, units);
    case bgr_to_grey: return to_grey<3, 2, 1, 0>(in, out, units);
    case xrgb_to_grey: return to_grey<4, 1, 2, 3>(in, out, units);
    case xbgr_to_grey: return to_grey<4, 3, 2, 1>(in, out, units);
    }
}

// An empty run gives 0. A result below a map's entry count shows that every value has an entry.
unsigned char highest_byte(const unsigned char *in, size_t length) {
    unsigned char highest = 0;
    for (size_t i = 0; i < length; i++) highest = in[i] > highest ? in[i] : highest;
    return highest;
}
