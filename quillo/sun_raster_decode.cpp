// Sun rasterfile decoding: header checks, colour map, and the data of the
// file converted a piece at a time into the common layout of decoded_image.h:
// 1-bit images stay bits (a colour map gives their two colours), 8-bit ones
// grey with no map or a grey one, indexed with any other map, and 24- and
// 32-bit ones RGB.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoded_image.h"
#include "image_decoders.h"
#include "sun_raster.h"
#include "sun_raster_pixels.h"

namespace {

constexpr int32_t max_map_bytes = 768;
// File data goes through a buffer of this size on its way into the image,
// unless it can be read straight into the image (see read_pixels).
constexpr size_t scratch_size = 1 << 18;

enum { type_old = 0, type_standard = 1, type_byte_encoded = 2, type_rgb = 3 };
enum { map_none = 0, map_equal_rgb = 1, map_raw = 2 };

struct raster_layout {
    size_t file_row_bytes;   // padded to 16 bits
    size_t data_bytes;       // all rows, run-length decoded
};

// An equal-RGB colour map of up to 256 entries.
struct colour_map {
    int entries = 0;
    unsigned char red[256] = {}, green[256] = {}, blue[256] = {};
};

int32_t big_endian_32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

bool read_header(image_file &file, raster_header &h) {
    unsigned char p[sun_raster_header_size];
    ptrdiff_t got = image_file_read(file, p, sizeof p);
    if (got < 0) return false;
    if (got > 0 && std::memcmp(p, sun_raster_magic, std::min(size_t(got), sizeof sun_raster_magic)) != 0) {
        image_fail(file, "not a Sun rasterfile (bad magic number)");
        return false;
    }
    if (size_t(got) < sizeof p) {
        image_fail(file, "truncated header");
        return false;
    }
    h = sun_raster_header_of(p);
    return true;
}

bool check_header(image_file &file, const raster_header &h, raster_layout &layout) {
    if (h.width < 1 || h.height < 1) {
        image_fail(file, "invalid image size %d x %d", h.width, h.height);
        return false;
    }
    if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32) {
        image_fail(file, "unsupported depth %d", h.depth);
        return false;
    }
    if (h.type < type_old || h.type > type_rgb) {
        image_fail(file, "unsupported type %d", h.type);
        return false;
    }
    if (h.maptype == map_raw) {
        image_fail(file, "unsupported colour map type 2 (raw)");
        return false;
    }
    if (h.maptype != map_none && h.maptype != map_equal_rgb) {
        image_fail(file, "unsupported colour map type %d", h.maptype);
        return false;
    }
    if (h.maplength < 0) {
        image_fail(file, "invalid colour map length %d", h.maplength);
        return false;
    }
    if (h.maplength > max_map_bytes) {
        image_fail(file, "colour map of %d bytes is too long (at most %d)", h.maplength, max_map_bytes);
        return false;
    }
    if (h.maplength % 3 != 0) {
        image_fail(file, "colour map of %d bytes is not a whole number of RGB entries", h.maplength);
        return false;
    }
    // Where the pixels start would be a guess.
    if (h.maptype == map_none && h.maplength != 0) {
        image_fail(file, "colour map of %d bytes in a file without a colour map (map type 0)", h.maplength);
        return false;
    }
    if (h.depth == 1 && h.maplength != 0 && h.maplength < 6) {
        image_fail(file, "colour map of %d bytes is too short for a 1-bit image (2 entries needed)", h.maplength);
        return false;
    }
    uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    uint64_t row_bytes = (uint64_t(h.width) * uint64_t(h.depth) + 15) / 16 * 2;
    uint64_t data_bytes = row_bytes * uint64_t(h.height);
    uint64_t buffer_bytes = h.depth == 1   ? (uint64_t(h.width) + 7) / 8 * uint64_t(h.height)
                            : h.depth == 8 ? pixels
                                           : 3 * pixels;
    if (data_bytes > image_max_bytes || buffer_bytes > image_max_bytes) {
        image_fail(file, "image of %d x %d pixels is too large", h.width, h.height);
        return false;
    }
    layout.file_row_bytes = size_t(row_bytes);
    layout.data_bytes = size_t(data_bytes);
    return true;
}

bool read_map(image_file &file, const raster_header &h, colour_map &map) {
    unsigned char bytes[max_map_bytes];
    size_t length = size_t(h.maplength);
    ptrdiff_t got = image_file_read(file, bytes, length);
    if (got < 0) return false;
    if (size_t(got) < length) {
        image_fail(file, "truncated colour map");
        return false;
    }
    // Planar: all reds, then all greens, then all blues.
    map.entries = int(length / 3);
    std::memcpy(map.red, bytes, size_t(map.entries));
    std::memcpy(map.green, bytes + map.entries, size_t(map.entries));
    std::memcpy(map.blue, bytes + size_t{2} * size_t(map.entries), size_t(map.entries));
    return true;
}

bool map_is_grey(const colour_map &map) {
    for (int i = 0; i < map.entries; i++)
        if (map.red[i] != map.green[i] || map.green[i] != map.blue[i]) return false;
    return true;
}

// When the size of what follows is known, data too short for the image is
// refused before memory is taken for it.
bool data_may_be_complete(const raster_header &h, const raster_layout &layout, uint64_t available) {
    if (available == image_unknown_size) return true;
    // The length field is not trusted: old files leave it 0, others get it wrong.
    if (h.type == type_byte_encoded) return rle_most_decoded(available) >= layout.data_bytes;
    return available >= layout.data_bytes;
}

// What the decoder makes of each depth (see the top of the file), and how
// the pixels of the file become it.
struct decoding {
    quillo_layout layout;
    int out_depth;
    sun_pixel_converter converter;
    int map_entries_to_check;   // depth 8 with a short map: values must stay below this
};

decoding choose_decoding(const raster_header &h, const colour_map &map) {
    decoding d{};
    if (h.depth == 1) {
        d.layout = quillo_bits;
        d.out_depth = 1;
        d.converter = make_sun_converter(bytes_copied, nullptr);
    } else if (h.depth == 8) {
        d.map_entries_to_check = map.entries > 0 && map.entries < 256 ? map.entries : 0;
        d.out_depth = 8;
        if (map.entries > 0 && !map_is_grey(map)) {
            d.layout = quillo_indexed;
            d.converter = make_sun_converter(bytes_copied, nullptr);
        } else {
            d.layout = quillo_grey;
            unsigned char grey_of[256];
            for (int i = 0; i < 256; i++)
                grey_of[i] = map.entries == 0 ? static_cast<unsigned char>(i) : i < map.entries ? map.red[i] : 0;
            d.converter = make_sun_converter(grey_through_table, grey_of);
        }
    } else {
        // Only type 3 stores red first; the others store blue first.
        bool rgb = h.type == type_rgb, wide = h.depth == 32;
        d.layout = quillo_rgb;
        d.out_depth = 24;
        d.converter =
            make_sun_converter(wide ? (rgb ? xrgb_to_rgb : xbgr_to_rgb) : (rgb ? rgb_copied : bgr_to_rgb), nullptr);
    }
    return d;
}

// Reads every row of the data into the image through the converter.
// Rows whose layout in the file is the image's own are read straight into
// the image and converted where they lie; others go through a buffer of
// whole rows, or of whole pixels when one row is longer than the buffer.
bool read_pixels(sun_raster_data &data, const raster_layout &layout, const decoding &d, image_row_store &store,
                 unsigned char &highest) {
    quillo_raster &raster = store.image;
    const sun_pixel_converter &c = d.converter;
    size_t units = raster.depth == 1 ? raster.row_bytes : size_t(raster.width);
    size_t file_pixel_bytes = units * c.file_unit, pad = layout.file_row_bytes - file_pixel_bytes;
    size_t height = size_t(raster.height);
    bool in_place = c.file_unit == c.out_unit;
    // Only a 1-bit row has spare bits; wider rows would shift past the int.
    unsigned char spare_mask =
        raster.depth == 1 ? static_cast<unsigned char>(0xff << (raster.row_bytes * 8 - size_t(raster.width))) : 0xff;
    auto finish_row = [&](unsigned char *row, const unsigned char *from) {
        if (d.map_entries_to_check) highest = std::max(highest, highest_byte(from, units));
        convert_sun_pixels(c, from, row, units);
        if (raster.depth == 1) row[raster.row_bytes - 1] &= spare_mask;
    };
    std::vector<unsigned char> scratch;
    if (in_place && pad == 0) {
        // Whole rows straight into the image, several at a time.
        size_t rows_per_read = std::max<size_t>(1, (size_t(8) << 20) / raster.row_bytes);
        for (size_t y = 0; y < height;) {
            size_t rows = std::min(rows_per_read, height - y);
            store.hold_rows(y + rows);
            unsigned char *first = raster.pixels + y * raster.row_bytes;
            if (!data.read(first, rows * raster.row_bytes)) return false;
            for (size_t r = 0; r < rows; r++) finish_row(first + r * raster.row_bytes, first + r * raster.row_bytes);
            y += rows;
        }
        return true;
    }
    if (layout.file_row_bytes <= scratch_size) {
        size_t rows_per_read = scratch_size / layout.file_row_bytes;
        scratch.resize(rows_per_read * layout.file_row_bytes);
        for (size_t y = 0; y < height;) {
            size_t rows = std::min(rows_per_read, height - y);
            store.hold_rows(y + rows);
            if (!data.read(scratch.data(), rows * layout.file_row_bytes)) return false;
            for (size_t r = 0; r < rows; r++)
                finish_row(raster.pixels + (y + r) * raster.row_bytes, scratch.data() + r * layout.file_row_bytes);
            y += rows;
        }
        return true;
    }
    // Rows longer than the buffer: a piece of whole pixels at a time.
    scratch.resize(scratch_size);
    size_t units_per_piece = scratch_size / c.file_unit;
    for (size_t y = 0; y < height; y++) {
        store.hold_rows(y + 1);
        unsigned char *row = raster.pixels + y * raster.row_bytes;
        if (in_place) {
            if (!data.read(row, file_pixel_bytes)) return false;
            if (d.map_entries_to_check) highest = std::max(highest, highest_byte(row, units));
            convert_sun_pixels(c, row, row, units);
        } else {
            for (size_t done = 0; done < units;) {
                size_t piece = std::min(units_per_piece, units - done);
                if (!data.read(scratch.data(), piece * c.file_unit)) return false;
                if (d.map_entries_to_check) highest = std::max(highest, highest_byte(scratch.data(), piece));
                convert_sun_pixels(c, scratch.data(), row + done * c.out_unit, piece);
                done += piece;
            }
        }
        if (raster.depth == 1) row[raster.row_bytes - 1] &= spare_mask;
        if (pad > 0 && !data.read(scratch.data(), pad)) return false;
    }
    return true;
}

}   // namespace

raster_header sun_raster_header_of(const unsigned char *p) {
    raster_header h;
    h.magic = big_endian_32(p);
    h.width = big_endian_32(p + 4);
    h.height = big_endian_32(p + 8);
    h.depth = big_endian_32(p + 12);
    h.length = big_endian_32(p + 16);
    h.type = big_endian_32(p + 20);
    h.maptype = big_endian_32(p + 24);
    h.maplength = big_endian_32(p + 28);
    return h;
}

// The file is read once, from the front, and the length field is never
// looked at: old files leave it 0, others get it wrong. Run-length data is
// decoded until the image is full and the rest ignored. The header is judged
// before anything else is read, and with a file of known size the data's
// size before the image's memory is taken, so a corrupt header never
// decides how much memory the load takes.
bool sun_raster_decode(image_file &file, const image_load_options &, quillo_raster &image) {
    raster_header h;
    raster_layout layout;
    colour_map map;
    if (!read_header(file, h) || !check_header(file, h, layout) || !read_map(file, h, map)) return false;
    if (!data_may_be_complete(h, layout, image_file_remaining(file))) {
        image_fail(file, "truncated image data");
        return false;
    }
    decoding d = choose_decoding(h, map);

    image.width = h.width;
    image.height = h.height;
    image.layout = d.layout;
    image.depth = d.out_depth;
    image.row_bytes = quillo_row_bytes(h.width, d.out_depth);
    image_row_store store{image};
    if (image_file_remaining(file) != image_unknown_size) store.hold_rows(size_t(h.height));

    sun_raster_data data(file, h.type == type_byte_encoded);
    unsigned char highest = 0;
    if (!read_pixels(data, layout, d, store, highest)) return false;
    if (d.map_entries_to_check && highest >= d.map_entries_to_check) {
        image_fail(file, "pixel value %d is outside the colour map of %d entries", highest, d.map_entries_to_check);
        return false;
    }
    store.finish();

    if (d.layout == quillo_indexed) {
        image.palette_entries = map.entries;
        for (int i = 0; i < map.entries; i++) {
            image.palette[i][0] = map.red[i];
            image.palette[i][1] = map.green[i];
            image.palette[i][2] = map.blue[i];
        }
    }
    // A 1-bit image's colour map gives the colours of its values 1 and 0.
    if (h.depth == 1 && map.entries >= 2) {
        int one[3] = {map.red[1], map.green[1], map.blue[1]}, zero[3] = {map.red[0], map.green[0], map.blue[0]};
        std::memcpy(image.foreground, one, sizeof one);
        std::memcpy(image.background, zero, sizeof zero);
    }
    return true;
}
