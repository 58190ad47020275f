// Sun rasterfile decoding: header checks, colour map, and the data of the
// file converted a piece at a time into the buffer layout of raster.h.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "raster.h"
#include "raster_decode.h"
#include "raster_pixels.h"

namespace {

constexpr size_t header_size = 32;
constexpr int32_t max_map_bytes = 768;
// Refused beyond this rather than trusting a header that may be corrupt.
constexpr uint64_t max_image_bytes = uint64_t(1) << 30;
// File data goes through a buffer of this size on its way into the image,
// unless it can be read straight into the image (see read_pixels).
constexpr size_t scratch_size = 1 << 18;

enum { type_old = 0, type_standard = 1, type_byte_encoded = 2, type_rgb = 3 };
enum { map_none = 0, map_equal_rgb = 1, map_raw = 2 };

struct raster_layout {
    size_t file_row_bytes;   // padded to 16 bits
    size_t data_bytes;       // all rows, run-length decoded
};

int32_t big_endian_32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// Up to `length` bytes: fewer only at the end of the file. -1 after a read error.
ptrdiff_t read_up_to(raster_source &source, unsigned char *out, size_t length) {
    size_t done = 0;
    while (done < length) {
        ptrdiff_t got = source.read(source.context, out + done, length - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    if (source.size != raster_unknown_size) source.size -= std::min(source.size, done);
    return ptrdiff_t(done);
}

bool read_header(raster_source &source, raster_header &h) {
    static const unsigned char magic[4] = {0x59, 0xa6, 0x6a, 0x95};
    unsigned char p[header_size];
    ptrdiff_t got = read_up_to(source, p, header_size);
    if (got < 0) return false;
    if (got > 0 && std::memcmp(p, magic, std::min(size_t(got), sizeof magic)) != 0) {
        raster_fail("not a Sun rasterfile (bad magic number)");
        return false;
    }
    if (size_t(got) < header_size) {
        raster_fail("truncated header");
        return false;
    }
    h.magic = big_endian_32(p);
    h.width = big_endian_32(p + 4);
    h.height = big_endian_32(p + 8);
    h.depth = big_endian_32(p + 12);
    h.length = big_endian_32(p + 16);
    h.type = big_endian_32(p + 20);
    h.maptype = big_endian_32(p + 24);
    h.maplength = big_endian_32(p + 28);
    return true;
}

bool check_header(const raster_header &h, raster_layout &layout) {
    if (h.width < 1 || h.height < 1) {
        raster_fail("invalid image size %d x %d", h.width, h.height);
        return false;
    }
    if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32) {
        raster_fail("unsupported depth %d", h.depth);
        return false;
    }
    if (h.type < type_old || h.type > type_rgb) {
        raster_fail("unsupported type %d", h.type);
        return false;
    }
    if (h.maptype == map_raw) {
        raster_fail("unsupported colour map type 2 (raw)");
        return false;
    }
    if (h.maptype != map_none && h.maptype != map_equal_rgb) {
        raster_fail("unsupported colour map type %d", h.maptype);
        return false;
    }
    if (h.maplength < 0) {
        raster_fail("invalid colour map length %d", h.maplength);
        return false;
    }
    if (h.maplength > max_map_bytes) {
        raster_fail("colour map of %d bytes is too long (at most %d)", h.maplength, max_map_bytes);
        return false;
    }
    if (h.maplength % 3 != 0) {
        raster_fail("colour map of %d bytes is not a whole number of RGB entries", h.maplength);
        return false;
    }
    // Where the pixels start would be a guess.
    if (h.maptype == map_none && h.maplength != 0) {
        raster_fail("colour map of %d bytes in a file without a colour map (map type 0)", h.maplength);
        return false;
    }
    if (h.depth == 1 && h.maplength != 0 && h.maplength < 6) {
        raster_fail("colour map of %d bytes is too short for a 1-bit image (2 entries needed)", h.maplength);
        return false;
    }
    uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    uint64_t row_bytes = (uint64_t(h.width) * uint64_t(h.depth) + 15) / 16 * 2;
    uint64_t data_bytes = row_bytes * uint64_t(h.height);
    // Only an 8-bit image with a colour map may grow to RGB.
    uint64_t buffer_bytes = h.depth == 1                       ? (uint64_t(h.width) + 7) / 8 * uint64_t(h.height)
                            : h.depth == 8 && h.maplength == 0 ? pixels
                                                               : 3 * pixels;
    if (data_bytes > max_image_bytes || buffer_bytes > max_image_bytes) {
        raster_fail("image of %d x %d pixels is too large", h.width, h.height);
        return false;
    }
    layout.file_row_bytes = size_t(row_bytes);
    layout.data_bytes = size_t(data_bytes);
    return true;
}

bool read_map(raster_source &source, const raster_header &h, colour_map &map) {
    unsigned char bytes[max_map_bytes];
    size_t length = size_t(h.maplength);
    ptrdiff_t got = read_up_to(source, bytes, length);
    if (got < 0) return false;
    if (size_t(got) < length) {
        raster_fail("truncated colour map");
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
bool data_may_be_complete(const raster_header &h, const raster_layout &layout, size_t available) {
    if (available == raster_unknown_size) return true;
    // The length field is not trusted: old files leave it 0, others get it wrong.
    if (h.type == type_byte_encoded) return rle_most_decoded(available) >= layout.data_bytes;
    return available >= layout.data_bytes;
}

void set_colour(int *target, const int *source) {
    if (source) std::memcpy(target, source, 3 * sizeof(int));
}

void set_map_colour(int *target, const colour_map &map, int index, bool monochrome) {
    unsigned char red = map.red[index], green = map.green[index], blue = map.blue[index];
    if (monochrome) red = green = blue = luminance(red, green, blue);
    target[0] = red;
    target[1] = green;
    target[2] = blue;
}

// What the loader makes of each depth:
// - depth 1 stays packed bits; a set bit is foreground (a file's 1, or its
//   0 under polarity 0).
// - depth 8 stays grey with no map or a grey one (value -> map grey); with
//   any other map it becomes RGB, or grey under monochrome.
// - depth 24 and 32 become RGB (the pad byte dropped), or grey under
//   monochrome.
struct decoding {
    int out_depth;
    pixel_converter converter;
    int map_entries_to_check;   // depth 8 with a short map: values must stay below this
};

decoding choose_decoding(const raster_header &h, const colour_map &map, const raster_load_options &options) {
    decoding d{};
    if (h.depth == 1) {
        d.out_depth = 1;
        d.converter = make_converter(options.polarity == 0 ? bits_inverted : bits_copied, nullptr, nullptr);
    } else if (h.depth == 8) {
        d.map_entries_to_check = map.entries > 0 && map.entries < 256 ? map.entries : 0;
        if (map.entries > 0 && !map_is_grey(map) && !options.monochrome) {
            d.out_depth = 24;
            d.converter = make_converter(grey_to_rgb, &map, nullptr);
        } else {
            d.out_depth = 8;
            unsigned char grey_of[256];
            for (int i = 0; i < 256; i++)
                grey_of[i] = map.entries == 0  ? static_cast<unsigned char>(i)
                             : i < map.entries ? luminance(map.red[i], map.green[i], map.blue[i])
                                               : 0;
            d.converter = make_converter(grey_through_table, nullptr, grey_of);
        }
    } else {
        // Only type 3 stores red first; the others store blue first.
        bool rgb = h.type == type_rgb, wide = h.depth == 32;
        d.out_depth = options.monochrome ? 8 : 24;
        pixel_conversion to_grey = wide ? (rgb ? xrgb_to_grey : xbgr_to_grey) : (rgb ? rgb_to_grey : bgr_to_grey);
        pixel_conversion to_rgb = wide ? (rgb ? xrgb_to_rgb : xbgr_to_rgb) : (rgb ? rgb_copied : bgr_to_rgb);
        d.converter = make_converter(options.monochrome ? to_grey : to_rgb, nullptr, nullptr);
    }
    return d;
}

// The image buffer, grown row by row when the size of the data is not
// known, so that a header that lies takes no more memory than the data
// that really comes.
struct pixel_store {
    quillo_raster &raster;
    size_t rows_held = 0;

    void hold_rows(size_t rows) {
        if (rows <= rows_held) return;
        size_t height = size_t(raster.height), wanted = std::max(rows, std::min(height, 2 * rows_held));
        // At least a megabyte at a time.
        wanted = std::max(wanted, std::min(height, (size_t(1) << 20) / raster.row_bytes + 1));
        raster.pixels =
            static_cast<unsigned char *>(zem_memory(raster.pixels, wanted, raster.row_bytes, zem_program_name));
        rows_held = wanted;
    }
};

// Reads every row of the data into the image through the converter.
// Rows whose layout in the file is the image's own are read straight into
// the image and converted where they lie; others go through a buffer of
// whole rows, or of whole pixels when one row is longer than the buffer.
bool read_pixels(raster_data &data, const raster_layout &layout, const decoding &d, pixel_store &store,
                 unsigned char &highest) {
    quillo_raster &raster = store.raster;
    const pixel_converter &c = d.converter;
    size_t units = raster.depth == 1 ? raster.row_bytes : size_t(raster.width);
    size_t file_pixel_bytes = units * c.file_unit, pad = layout.file_row_bytes - file_pixel_bytes;
    size_t height = size_t(raster.height);
    bool in_place = c.file_unit == c.out_unit;
    // Only a 1-bit row has spare bits; wider rows would shift past the int.
    unsigned char spare_mask =
        raster.depth == 1 ? static_cast<unsigned char>(0xff << (raster.row_bytes * 8 - size_t(raster.width))) : 0xff;
    auto finish_row = [&](unsigned char *row, const unsigned char *from) {
        if (d.map_entries_to_check) highest = std::max(highest, highest_byte(from, units));
        convert_pixels(c, from, row, units);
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
            convert_pixels(c, row, row, units);
        } else {
            for (size_t done = 0; done < units;) {
                size_t piece = std::min(units_per_piece, units - done);
                if (!data.read(scratch.data(), piece * c.file_unit)) return false;
                if (d.map_entries_to_check) highest = std::max(highest, highest_byte(scratch.data(), piece));
                convert_pixels(c, scratch.data(), row + done * c.out_unit, piece);
                done += piece;
            }
        }
        if (raster.depth == 1) row[raster.row_bytes - 1] &= spare_mask;
        if (pad > 0 && !data.read(scratch.data(), pad)) return false;
    }
    return true;
}

struct raster_deleter {
    void operator()(quillo_raster *raster) const { quillo_free(raster); }
};
using raster_ptr = std::unique_ptr<quillo_raster, raster_deleter>;

}   // namespace

quillo_raster *raster_decode(raster_source &source, raster_header *header, const raster_load_options &options) {
    raster_clear_error();
    raster_header h;
    raster_layout layout;
    colour_map map;
    if (!read_header(source, h) || !check_header(h, layout) || !read_map(source, h, map)) return nullptr;
    if (!data_may_be_complete(h, layout, source.size)) {
        raster_fail("truncated image data");
        return nullptr;
    }
    decoding d = choose_decoding(h, map, options);

    raster_ptr raster(static_cast<quillo_raster *>(zem_memory(nullptr, 1, sizeof(quillo_raster), zem_program_name)));
    raster->width = h.width;
    raster->height = h.height;
    raster->depth = d.out_depth;
    raster->row_bytes = d.out_depth == 1 ? (size_t(h.width) + 7) / 8 : size_t(h.width) * size_t(d.out_depth / 8);
    pixel_store store{*raster};
    if (source.size != raster_unknown_size) store.hold_rows(size_t(h.height));

    raster_data data(source, h.type == type_byte_encoded);
    unsigned char highest = 0;
    if (!read_pixels(data, layout, d, store, highest)) return nullptr;
    if (d.map_entries_to_check && highest >= d.map_entries_to_check) {
        raster_fail("pixel value %d is outside the colour map of %d entries", highest, d.map_entries_to_check);
        return nullptr;
    }
    if (store.rows_held > size_t(h.height))
        raster->pixels = static_cast<unsigned char *>(
            zem_memory(raster->pixels, size_t(h.height), raster->row_bytes, zem_program_name));

    // The two colours of a 1-bit image follow the bits through an
    // inversion: a file's value 1 keeps map entry 1 wherever it is shown.
    int black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    std::memcpy(raster->foreground, black, sizeof black);
    std::memcpy(raster->background, white, sizeof white);
    if (h.depth == 1) {
        if (options.colorize) {
            set_colour(raster->foreground, options.foreground);
            set_colour(raster->background, options.background);
        } else if (map.entries >= 2) {
            set_map_colour(raster->foreground, map, 1, options.monochrome);
            set_map_colour(raster->background, map, 0, options.monochrome);
        }
    }
    if (header) {
        *header = h;
        header->depth = raster->depth;
    }
    return raster.release();
}
