// Sun rasterfile decoding: header checks, colour map, and the rows of the
// file turned into the buffer layout of raster.h.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "raster.h"
#include "raster_decode.h"
#include "raster_pixels.h"

namespace {

constexpr size_t header_size = 32;
constexpr int32_t max_map_bytes = 768;
// Refused beyond this rather than trusting a header that may be corrupt.
constexpr uint64_t max_image_bytes = uint64_t(1) << 30;

enum { type_old = 0, type_standard = 1, type_byte_encoded = 2, type_rgb = 3 };
enum { map_none = 0, map_equal_rgb = 1, map_raw = 2 };

struct raster_layout {
    size_t file_row_bytes;     // padded to 16 bits
    size_t data_bytes;         // all rows, run-length decoded
    size_t data_offset;        // past header and colour map
};

int32_t big_endian_32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

bool read_header(std::span<const unsigned char> file, raster_header &h) {
    static const unsigned char magic[4] = {0x59, 0xa6, 0x6a, 0x95};
    if (!file.empty() && std::memcmp(file.data(), magic, std::min(file.size(), sizeof magic)) != 0) {
        raster_fail("not a Sun rasterfile (bad magic number)");
        return false;
    }
    if (file.size() < header_size) {
        raster_fail("truncated header");
        return false;
    }
    const unsigned char *p = file.data();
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
    layout.data_offset = header_size + size_t(h.maplength);
    return true;
}

bool data_is_complete(const raster_header &h, size_t available, const raster_layout &layout) {
    if (h.type == type_byte_encoded)
        return rle_most_decoded(available) >= layout.data_bytes;
    // The length field is not trusted: old files leave it 0, others get it wrong.
    return available >= layout.data_bytes;
}

colour_map read_map(std::span<const unsigned char> bytes) {
    colour_map map;
    map.entries = int(bytes.size() / 3);
    // Planar: all reds, then all greens, then all blues.
    std::memcpy(map.red, bytes.data(), map.entries);
    std::memcpy(map.green, bytes.data() + map.entries, map.entries);
    std::memcpy(map.blue, bytes.data() + 2 * map.entries, map.entries);
    return map;
}

bool map_is_grey(const colour_map &map) {
    for (int i = 0; i < map.entries; i++)
        if (map.red[i] != map.green[i] || map.green[i] != map.blue[i])
            return false;
    return true;
}

struct raster_deleter {
    void operator()(quillo_raster *raster) const { quillo_free(raster); }
};
using raster_ptr = std::unique_ptr<quillo_raster, raster_deleter>;

struct free_deleter {
    void operator()(unsigned char *block) const { std::free(block); }
};
using block_ptr = std::unique_ptr<unsigned char, free_deleter>;

// The image data as the file lays it out, and the block from malloc it sits
// in when the image may be built there: converting in place saves a second
// image-sized allocation, whose page faults cost as much as the conversion.
struct file_rows {
    const unsigned char *data;
    size_t row_bytes;          // padded to 16 bits
    block_ptr block;           // null when the rows are the caller's
    size_t block_size;
};

// `rows` offers its block for the pixels; only conversions that never write
// ahead of what they read may accept.
raster_ptr new_raster(int width, int height, int depth, file_rows *rows) {
    raster_ptr raster(static_cast<quillo_raster *>(std::calloc(1, sizeof(quillo_raster))));
    if (!raster) {
        raster_fail("out of memory");
        return nullptr;
    }
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    raster->row_bytes = depth == 1 ? (size_t(width) + 7) / 8 : size_t(width) * size_t(depth / 8);
    size_t bytes = raster->row_bytes * size_t(height);
    if (rows && rows->block && rows->block_size >= bytes)
        raster->pixels = rows->block.release();
    else
        raster->pixels = static_cast<unsigned char *>(std::malloc(bytes));
    if (!raster->pixels) {
        raster_fail("out of memory for an image of %d x %d pixels", width, height);
        return nullptr;
    }
    int black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    std::memcpy(raster->foreground, black, sizeof black);
    std::memcpy(raster->background, white, sizeof white);
    return raster;
}

// Gives back what an image built in the file's block leaves over.
void trim_pixels(quillo_raster &raster) {
    void *trimmed = std::realloc(raster.pixels, raster.row_bytes * size_t(raster.height));
    if (trimmed)
        raster.pixels = static_cast<unsigned char *>(trimmed);
}

void set_colour(int *target, const int *source) {
    if (source)
        std::memcpy(target, source, 3 * sizeof(int));
}

void set_map_colour(int *target, const colour_map &map, int index, bool monochrome) {
    int r = map.red[index], g = map.green[index], b = map.blue[index];
    if (monochrome)
        r = g = b = luminance(r, g, b);
    target[0] = r;
    target[1] = g;
    target[2] = b;
}

raster_ptr decode_bits(const raster_header &h, const colour_map &map, file_rows &rows,
                       const raster_load_options &options) {
    raster_ptr raster = new_raster(h.width, h.height, 1, &rows);
    if (!raster)
        return nullptr;
    copy_bit_rows(rows.data, rows.row_bytes, *raster, options.polarity == 0);
    // The two colours follow the bits through an inversion: a file's value 1
    // keeps map entry 1 wherever it is shown.
    if (options.colorize) {
        set_colour(raster->foreground, options.foreground);
        set_colour(raster->background, options.background);
    } else if (map.entries >= 2) {
        set_map_colour(raster->foreground, map, 1, options.monochrome);
        set_map_colour(raster->background, map, 0, options.monochrome);
    }
    return raster;
}

raster_ptr decode_bytes(const raster_header &h, const colour_map &map, file_rows &rows,
                        const raster_load_options &options) {
    if (map.entries > 0 && map.entries < 256) {
        int highest = highest_byte(rows.data, rows.row_bytes, h.width, h.height);
        if (highest >= map.entries) {
            raster_fail("pixel value %d is outside the colour map of %d entries", highest, map.entries);
            return nullptr;
        }
    }
    if (map.entries > 0 && !map_is_grey(map) && !options.monochrome) {
        raster_ptr raster = new_raster(h.width, h.height, 24, nullptr);
        if (raster)
            map_to_rgb(rows.data, rows.row_bytes, map, *raster);
        return raster;
    }
    raster_ptr raster = new_raster(h.width, h.height, 8, &rows);
    if (!raster)
        return nullptr;
    unsigned char grey_of[256];
    for (int i = 0; i < 256; i++)
        grey_of[i] = map.entries == 0 ? (unsigned char)i
                     : i < map.entries ? luminance(map.red[i], map.green[i], map.blue[i])
                                       : 0;
    map_to_grey(rows.data, rows.row_bytes, grey_of, *raster);
    return raster;
}

raster_ptr decode_true_colour(const raster_header &h, file_rows &rows, const raster_load_options &options) {
    raster_ptr raster = new_raster(h.width, h.height, options.monochrome ? 8 : 24, &rows);
    if (!raster)
        return nullptr;
    // Only type 3 stores red first; the others store blue first.
    true_colour_order order = h.type == type_rgb ? (h.depth == 32 ? order_xrgb : order_rgb)
                                                 : (h.depth == 32 ? order_xbgr : order_bgr);
    copy_true_colour(rows.data, rows.row_bytes, order, *raster);
    return raster;
}

// `block`, when not null, is the block from malloc that holds `file`.
quillo_raster *decode_file(std::span<const unsigned char> file, block_ptr block, raster_header *header,
                           const raster_load_options &options) {
    raster_header h;
    raster_layout layout;
    if (!read_header(file, h) || !check_header(h, layout))
        return nullptr;
    if (file.size() < layout.data_offset) {
        raster_fail("truncated colour map");
        return nullptr;
    }
    colour_map map = read_map(file.subspan(header_size, size_t(h.maplength)));
    std::span<const unsigned char> data = file.subspan(layout.data_offset);
    if (!data_is_complete(h, data.size(), layout)) {
        raster_fail("truncated image data");
        return nullptr;
    }
    file_rows rows{data.data(), layout.file_row_bytes, std::move(block), file.size()};
    if (h.type == type_byte_encoded) {
        block_ptr decoded(static_cast<unsigned char *>(std::malloc(layout.data_bytes)));
        if (!decoded) {
            raster_fail("out of memory for an image of %d x %d pixels", h.width, h.height);
            return nullptr;
        }
        switch (rle_decode(data, {decoded.get(), layout.data_bytes})) {
        case rle_ok:
            break;
        case rle_truncated:
            raster_fail("truncated image data");
            return nullptr;
        case rle_overrun:
            raster_fail("run-length data overruns the image");
            return nullptr;
        }
        rows.data = decoded.get();
        rows.block = std::move(decoded);
        rows.block_size = layout.data_bytes;
    }
    unsigned char *offered = rows.block.get();
    raster_ptr raster = h.depth == 1   ? decode_bits(h, map, rows, options)
                        : h.depth == 8 ? decode_bytes(h, map, rows, options)
                                       : decode_true_colour(h, rows, options);
    if (!raster)
        return nullptr;
    if (offered && raster->pixels == offered)
        trim_pixels(*raster);
    if (header) {
        *header = h;
        header->depth = raster->depth;
    }
    return raster.release();
}

}  // namespace

size_t raster_bytes_wanted(std::span<const unsigned char> start) {
    raster_header h;
    raster_layout layout;
    if (!read_header(start, h) || !check_header(h, layout))
        return 0;
    // Decoding may stop early, but never needs more than two bytes (an
    // escaped 0x80) for each byte of the image.
    size_t data = h.type == type_byte_encoded ? 2 * layout.data_bytes : layout.data_bytes;
    return layout.data_offset + data;
}

quillo_raster *raster_from_memory(std::span<const unsigned char> file, raster_header *header,
                                  const raster_load_options &options) {
    return decode_file(file, nullptr, header, options);
}

quillo_raster *raster_from_block(unsigned char *block, size_t size, raster_header *header,
                                 const raster_load_options &options) {
    return decode_file({block, size}, block_ptr(block), header, options);
}
