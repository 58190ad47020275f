// PNG through libpng: every colour type and bit depth, interlaced or not,
// into the common layout. libpng hands over the rows as the file stores
// them and the conversion is done here, so that 16-bit samples are rounded
// to 8 (v / 257 to nearest) and colour keys are compared at the file's own
// depth. Gamma, colour profiles and the other ancillary chunks are ignored:
// the samples are drawn as they stand.
//
//   grey 1 bit               -> 1-bit image (a black pixel is a set bit)
//   grey 2, 4 bits, any grey
//     of 1 bit with a key    -> indexed with a palette of grey levels
//   grey 8, 16               -> grey
//   RGB 8, 16                -> RGB
//   palette                  -> indexed at the file's depth
//   grey or RGB with alpha   -> grey or RGB and a mask (alpha >= 128 drawn)
//   a tRNS key               -> the colour key (8 bits, palette) or a mask (16)
//
// Memory: the image as it will be held, and a few rows as stored (libpng's
// and ours). The rows of an interlaced file are converted as each pass
// brings them, so that its 16-bit samples are never all held at once. From
// a pipe, whose size cannot be checked against the header, the least data
// a first row needs is read ahead before the rows are taken, and the
// memory grows with the rows that come (an interlaced file's converted rows
// packed until the last pass, then placed: twice the image at the most).
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "band_encode.h"
#include "image_decoders.h"
#include "zem.h"

namespace {

// Everything the decode changes after setjmp lives here, in memory, so that
// it is still valid after libpng's longjmp.
struct png_state {
    image_file *file;
    quillo_raster *image;
    const image_load_options *options;
    char message[200];
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char *row = nullptr;         // one row as stored
    unsigned char *converted = nullptr;   // an interlaced pass's row, converted
    unsigned char *packed = nullptr;      // the converted rows of every pass, from a pipe
    size_t packed_held = 0;
    // Bytes read ahead of libpng from a pipe, handed to it first.
    unsigned char *ahead = nullptr;
    size_t ahead_length = 0, ahead_used = 0;
    bool mask_used = false;   // some pixel is left out
};

// Read and CRC failures of critical chunks are errors; warnings only name
// ancillary chunks that are ignored anyway.
[[noreturn]] void on_error(png_structp png, png_const_charp text) {
    auto *state = static_cast<png_state *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t length) {
    auto *state = static_cast<png_state *>(png_get_io_ptr(png));
    size_t held = std::min(length, state->ahead_length - state->ahead_used);
    if (held) std::memcpy(out, state->ahead + state->ahead_used, held);
    state->ahead_used += held;
    if (held < length && !image_file_read_exact(*state->file, out + held, length - held))
        png_error(png, "truncated image data");
}

// Reads `bytes` ahead of libpng: false when the file ends first (the
// reason recorded).
bool read_ahead(png_state &s, size_t bytes) {
    s.ahead = static_cast<unsigned char *>(zem_memory(nullptr, std::max<size_t>(bytes, 1), 1, zem_program_name));
    while (s.ahead_length < bytes) {
        ptrdiff_t got = image_file_read(*s.file, s.ahead + s.ahead_length, bytes - s.ahead_length);
        if (got <= 0) {
            if (got == 0) image_fail(*s.file, "truncated image data");
            return false;
        }
        s.ahead_length += size_t(got);
    }
    return true;
}

uint8_t round16(const unsigned char *p) { return level_16_to_8(unsigned(p[0]) << 8 | p[1]); }
unsigned sample16(const unsigned char *p) { return unsigned(p[0]) << 8 | p[1]; }

void set_mask_bit(unsigned char *mask_row, size_t x, bool drawn) {
    if (drawn) mask_row[x / 8] = static_cast<unsigned char>(mask_row[x / 8] | (0x80 >> (x % 8)));
}

// What one stored row becomes.
struct row_plan {
    int colour_type, bit_depth;
    bool bits_inverted;   // grey 1 bit: PNG's 1 is white, a set bit is black
    bool key16;           // 16-bit key: compared here, drawn through the mask
    unsigned key16_value[3];
    const png_byte *alpha_of_index;   // palette alpha drawn through the mask, or null
    int alpha_entries;
};

void convert_row(const row_plan &plan, const unsigned char *in, size_t width, unsigned char *out,
                 unsigned char *mask_row, bool &mask_used) {
    auto drawn = [&](size_t x, bool yes) {
        if (!mask_row) return;
        set_mask_bit(mask_row, x, yes);
        if (!yes) mask_used = true;
    };
    int channels = plan.colour_type == PNG_COLOR_TYPE_GRAY         ? 1
                   : plan.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                   : plan.colour_type == PNG_COLOR_TYPE_RGB        ? 3
                   : plan.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                   : 1;
    if (plan.bit_depth < 8 || plan.colour_type == PNG_COLOR_TYPE_PALETTE) {
        size_t bytes = (width * size_t(plan.bit_depth) + 7) / 8;
        for (size_t i = 0; i < bytes; i++) out[i] = plan.bits_inverted ? static_cast<unsigned char>(~in[i]) : in[i];
        if (plan.alpha_of_index) {
            unsigned per_byte = 8 / unsigned(plan.bit_depth), top = (1u << plan.bit_depth) - 1;
            for (size_t x = 0; x < width; x++) {
                unsigned shift = unsigned(plan.bit_depth) * (per_byte - 1 - unsigned(x % per_byte));
                unsigned index = unsigned(in[x / per_byte]) >> shift & top;
                drawn(x, int(index) >= plan.alpha_entries || alpha_drawn(plan.alpha_of_index[index]));
            }
        }
        return;
    }
    size_t step = size_t(channels) * size_t(plan.bit_depth / 8);
    int colours = channels == 2 || channels == 4 ? channels - 1 : channels;
    for (size_t x = 0; x < width; x++) {
        const unsigned char *p = in + x * step;
        if (plan.bit_depth == 8) {
            std::memcpy(out + x * size_t(colours), p, size_t(colours));
            if (colours != channels) drawn(x, alpha_drawn(p[colours]));
        } else {
            for (int c = 0; c < colours; c++) out[x * size_t(colours) + size_t(c)] = round16(p + 2 * c);
            if (colours != channels) drawn(x, sample16(p + 2 * colours) >= 32768);
            if (plan.key16) {
                bool same = true;
                for (int c = 0; c < colours; c++) same = same && sample16(p + 2 * c) == plan.key16_value[c];
                drawn(x, !same);
            }
        }
    }
}

// The indices of a row against the palette's length.
bool indices_in_palette(const unsigned char *row, size_t width, int depth, int entries) {
    if (entries >= (1 << depth)) return true;
    unsigned per_byte = 8 / unsigned(depth), top = (1u << depth) - 1;
    for (size_t x = 0; x < width; x++) {
        unsigned shift = unsigned(depth) * (per_byte - 1 - unsigned(x % per_byte));
        if (int(unsigned(row[x / per_byte]) >> shift & top) >= entries) return false;
    }
    return true;
}

// Clears the spare bits at the end of a row of small pixels.
void clear_spare_bits(unsigned char *row, size_t width, int depth) {
    size_t used = width * size_t(depth) % 8;
    if (used) row[(width * size_t(depth) - 1) / 8] &= static_cast<unsigned char>(0xff << (8 - used));
}

// Room for `bytes` of packed pass rows: doubling, at least a megabyte at a
// time, so that the memory follows the data read.
void hold_packed(png_state &s, size_t bytes) {
    if (bytes <= s.packed_held) return;
    size_t wanted = std::max({bytes, 2 * s.packed_held, size_t(1) << 20});
    s.packed = static_cast<unsigned char *>(zem_memory(s.packed, wanted, 1, zem_program_name));
    s.packed_held = wanted;
}

unsigned pixel_bits(const unsigned char *row, size_t x, int depth) {
    unsigned per_byte = 8 / unsigned(depth);
    unsigned shift = unsigned(depth) * (per_byte - 1 - unsigned(x % per_byte));
    return unsigned(row[x / per_byte]) >> shift & ((1u << depth) - 1);
}
void set_pixel_bits(unsigned char *row, size_t x, int depth, unsigned value) {
    unsigned per_byte = 8 / unsigned(depth);
    unsigned shift = unsigned(depth) * (per_byte - 1 - unsigned(x % per_byte));
    row[x / per_byte] = static_cast<unsigned char>(row[x / per_byte] | value << shift);
}

// Where the pixels of each of Adam7's seven passes lie in the image.
struct adam7_pass {
    size_t first_column, column_step, first_row, row_step;
    size_t columns(size_t width) const {
        return width > first_column ? (width - first_column - 1) / column_step + 1 : 0;
    }
    size_t rows(size_t height) const { return height > first_row ? (height - first_row - 1) / row_step + 1 : 0; }
};
constexpr adam7_pass adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                 {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Puts the pixels of row `y` of an interlaced pass, converted, where they
// lie in the image, whose rows start zero.
void place_pass_row(const unsigned char *row, const unsigned char *mask_row, size_t columns, const adam7_pass &pass,
                    size_t y, quillo_raster &image) {
    size_t image_y = pass.first_row + y * pass.row_step;
    size_t first = pass.first_column, step = pass.column_step;
    unsigned char *out = image.pixels + image_y * image.row_bytes;
    if (image.depth >= 8) {
        size_t bytes = size_t(image.depth / 8);
        for (size_t x = 0; x < columns; x++) std::memcpy(out + (first + x * step) * bytes, row + x * bytes, bytes);
    } else {
        for (size_t x = 0; x < columns; x++)
            set_pixel_bits(out, first + x * step, image.depth, pixel_bits(row, x, image.depth));
    }
    if (mask_row) {
        unsigned char *mask = image.mask + image_y * quillo_row_bytes(image.width, 1);
        for (size_t x = 0; x < columns; x++) set_pixel_bits(mask, first + x * step, 1, pixel_bits(mask_row, x, 1));
    }
}

// Grey and colour rows that nothing changes after the decode begin their
// compression as they come; out of the frame libpng jumps from.
void begin_early_bands(quillo_raster &image, int threads) {
    quillo_rows rows{image.pixels, image.row_bytes, image.height, image.layout == quillo_grey ? 1 : 3};
    try {
        image.early_bands = quillo_open_early_bands(rows, threads);
    } catch (const std::bad_alloc &) {
        image.early_bands.reset();   // the page compresses them as usual
    }
}

bool read_png(png_state &s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, on_read);
    // Only IHDR, PLTE, tRNS and the image data are used. The other chunks
    // libpng knows are skipped unread as well, so that a text or profile
    // chunk claiming a gigabyte is not allocated before the file runs out.
    static const png_byte unused_chunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                            "sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, unused_chunks, int(sizeof unused_chunks / 5));
    png_set_chunk_malloc_max(s.png, 1 << 20);
    png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);
    png_read_info(s.png, s.info);

    png_uint_32 width, height;
    int depth, colour_type, interlace;
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
    quillo_raster &image = *s.image;
    image.width = int(width);
    image.height = int(height);

    row_plan plan{colour_type, depth, false, false, {0, 0, 0}, nullptr, 0};
    png_bytep trns_alpha = nullptr;
    int trns_count = 0;
    png_color_16p trns_colour = nullptr;
    bool has_trns = png_get_tRNS(s.png, s.info, &trns_alpha, &trns_count, &trns_colour) != 0;
    bool has_mask = colour_type & PNG_COLOR_MASK_ALPHA;

    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries;
        int count = 0;
        if (!png_get_PLTE(s.png, s.info, &entries, &count) || count < 1) png_error(s.png, "no palette");
        image.layout = quillo_indexed;
        image.depth = depth;
        image.palette_entries = count;
        for (int i = 0; i < count; i++) {
            image.palette[i][0] = entries[i].red;
            image.palette[i][1] = entries[i].green;
            image.palette[i][2] = entries[i].blue;
        }
        if (has_trns) {
            // One transparent entry is a key; more need a mask.
            int hidden = 0, last_hidden = -1;
            for (int i = 0; i < std::min(trns_count, count); i++)
                if (!alpha_drawn(trns_alpha[i])) hidden++, last_hidden = i;
            if (hidden == 1)
                image.key[0] = last_hidden;
            else if (hidden > 1)
                has_mask = true, plan.alpha_of_index = trns_alpha, plan.alpha_entries = trns_count;
        }
    } else if (colour_type == PNG_COLOR_TYPE_GRAY && (depth == 2 || depth == 4 || (depth == 1 && has_trns))) {
        image.layout = quillo_indexed;
        image.depth = depth;
        image.palette_entries = 1 << depth;
        for (int i = 0; i < image.palette_entries; i++)
            image.palette[i][0] = image.palette[i][1] = image.palette[i][2] =
                static_cast<unsigned char>(255 * i / (image.palette_entries - 1));
        if (has_trns) image.key[0] = trns_colour->gray & (image.palette_entries - 1);
    } else if (colour_type == PNG_COLOR_TYPE_GRAY && depth == 1) {
        image.layout = quillo_bits;
        image.depth = 1;
        plan.bits_inverted = true;
    } else {
        bool grey = !(colour_type & PNG_COLOR_MASK_COLOR);
        image.layout = grey ? quillo_grey : quillo_rgb;
        image.depth = grey ? 8 : 24;
        if (has_trns && depth == 8) {
            image.key[0] = grey ? trns_colour->gray : trns_colour->red;
            if (!grey) image.key[1] = trns_colour->green, image.key[2] = trns_colour->blue;
        } else if (has_trns) {
            has_mask = true;
            plan.key16 = true;
            plan.key16_value[0] = grey ? trns_colour->gray : trns_colour->red;
            plan.key16_value[1] = trns_colour->green;
            plan.key16_value[2] = trns_colour->blue;
        }
    }
    image.row_bytes = quillo_row_bytes(image.width, image.depth);

    size_t stored_row = png_get_rowbytes(s.png, s.info);
    bool interlaced = interlace != PNG_INTERLACE_NONE;
    if (!image_check_size(*s.file, width, height, image.depth, has_mask ? 1 : 0)) return false;
    // Deflate makes at most 1032 bytes of one: data too short for the
    // image is refused before the image's memory is taken.
    uint64_t remaining = image_file_remaining(*s.file);
    if (remaining != image_unknown_size && (uint64_t(stored_row) + 1) * height / 1032 > remaining) {
        image_fail(*s.file, "truncated image data");
        return false;
    }
    // From a pipe the header cannot be checked against the data: the
    // memory grows with the rows that really come, and the data for a
    // first row is there before the rows' buffers (libpng's three and
    // ours) are taken.
    bool sized = remaining != image_unknown_size;
    if (!sized && !read_ahead(s, (stored_row + 1) / 1032 + 1)) return false;
    image_row_store store{image, 0, has_mask};
    size_t mask_row_bytes = quillo_row_bytes(image.width, 1);
    s.row = static_cast<unsigned char *>(zem_memory(nullptr, 1, stored_row, zem_program_name));

    // Converts a stored row of `columns` pixels into `out` (and its mask row).
    auto convert = [&](size_t columns, unsigned char *out, unsigned char *mask_row) {
        if (colour_type == PNG_COLOR_TYPE_PALETTE && !indices_in_palette(s.row, columns, depth, image.palette_entries))
            png_error(s.png, "pixel value outside the palette");
        if (mask_row) std::memset(mask_row, 0, quillo_row_bytes(int(columns), 1));
        convert_row(plan, s.row, columns, out, mask_row, s.mask_used);
    };
    // Rows stored as they are held (8 bits or less, no mask, no inversion)
    // are read straight into the image once its memory is there.
    bool as_stored = sized && !has_mask && !plan.bits_inverted && depth <= 8 && stored_row == image.row_bytes;
    if (!interlaced) {
        if (sized) store.hold_rows(height);
        // The pixels stay where they are from here (sized) and are final
        // as decoded unless -M turns them grey.
        if (sized && !has_mask && (image.layout == quillo_grey || image.layout == quillo_rgb) &&
            !s.options->monochrome && s.options->threads > 1)
            begin_early_bands(image, s.options->threads);
        for (png_uint_32 y = 0; y < height; y++) {
            unsigned char *out = image.pixels + y * image.row_bytes;
            if (as_stored) {
                png_read_row(s.png, out, nullptr);
                if (colour_type == PNG_COLOR_TYPE_PALETTE &&
                    !indices_in_palette(out, width, depth, image.palette_entries))
                    png_error(s.png, "pixel value outside the palette");
            } else {
                png_read_row(s.png, s.row, nullptr);
                store.hold_rows(size_t(y) + 1);
                out = image.pixels + y * image.row_bytes;
                convert(width, out, has_mask ? image.mask + y * mask_row_bytes : nullptr);
            }
            if (image.depth < 8) clear_spare_bits(out, width, image.depth);
            if (image.early_bands) quillo_bands_rows_ready(*image.early_bands, size_t(y) + 1);
        }
    } else {
        // Each pass's rows are made 8 bits or less as they come, never the
        // whole image at the file's depth: placed into the image at once
        // when the file's size has been checked, else kept packed, pass by
        // pass, and placed when all have come.
        if (sized) {
            store.hold_rows(height);
            s.converted = static_cast<unsigned char *>(
                zem_memory(nullptr, 1, image.row_bytes + mask_row_bytes, zem_program_name));
        }
        size_t used = 0;
        for (const adam7_pass &pass : adam7) {
            size_t columns = pass.columns(width), rows = pass.rows(height);
            if (columns == 0 || rows == 0) continue;   // libpng skips an empty pass
            size_t out_bytes = quillo_row_bytes(int(columns), image.depth);
            size_t mask_bytes = has_mask ? quillo_row_bytes(int(columns), 1) : 0;
            for (size_t y = 0; y < rows; y++) {
                png_read_row(s.png, s.row, nullptr);
                if (!sized) hold_packed(s, used + out_bytes + mask_bytes);
                unsigned char *out = sized ? s.converted : s.packed + used;
                unsigned char *mask_row = has_mask ? out + out_bytes : nullptr;
                convert(columns, out, mask_row);
                if (sized)
                    place_pass_row(out, mask_row, columns, pass, y, image);
                else
                    used += out_bytes + mask_bytes;
            }
        }
        if (!sized) {
            // All the data has come: now the image, and the packed rows into it.
            s.packed =
                static_cast<unsigned char *>(zem_memory(s.packed, std::max<size_t>(used, 1), 1, zem_program_name));
            store.hold_rows(height);
            const unsigned char *from = s.packed;
            for (const adam7_pass &pass : adam7) {
                size_t columns = pass.columns(width), rows = pass.rows(height);
                if (columns == 0 || rows == 0) continue;
                size_t out_bytes = quillo_row_bytes(int(columns), image.depth);
                size_t mask_bytes = has_mask ? quillo_row_bytes(int(columns), 1) : 0;
                for (size_t y = 0; y < rows; y++, from += out_bytes + mask_bytes)
                    place_pass_row(from, has_mask ? from + out_bytes : nullptr, columns, pass, y, image);
            }
        }
    }
    png_read_end(s.png, nullptr);
    store.finish();
    if (has_mask && !s.mask_used) {
        zem_free(image.mask);
        image.mask = nullptr;
    }
    return true;
}

}   // namespace

bool png_decode(image_file &file, const image_load_options &options, quillo_raster &image) {
    png_state s{&file, &image, &options, {}};
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        png_destroy_read_struct(s.png ? &s.png : nullptr, nullptr, nullptr);
        image_fail(file, "cannot set up the PNG reader");
        return false;
    }
    bool done = read_png(s);
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    zem_free(s.row);
    zem_free(s.converted);
    zem_free(s.packed);
    zem_free(s.ahead);
    if (!done && !image_failed(file)) image_fail(file, "%s", s.message[0] ? s.message : "damaged PNG data");
    return done;
}
