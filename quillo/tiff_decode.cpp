// TIFF through libtiff: strips and tiles, every compression libtiff reads,
// 1 to 16-bit grey, RGB, palette and CMYK, in either byte order; of a file
// of several images, the first.
//
//   grey 1 bit           -> 1-bit image (a black pixel is a set bit)
//   grey 2, 4 bits       -> indexed with a palette of grey levels
//   grey 8, 16           -> grey (16 bits rounded to 8)
//   RGB 8, 16            -> RGB
//   palette 1 to 8 bits  -> indexed
//   CMYK 8, 16           -> RGB, (255 - c)(255 - k) / 255
//   an alpha sample      -> a mask (alpha >= 128 drawn)
//   anything else libtiff can read as RGBA (YCbCr, separate planes, ...)
//                        -> RGB through libtiff's RGBA reader
//
// Every kind is read as stored, then turned upright as its Orientation tag
// says. The image's memory grows with the rows decoded, and what a header
// declares is first checked against the file's size, by what the file's
// compression can make of a byte at the most.
//
// libtiff reports through handlers of this file's own, so it prints
// nothing: an error fails the load with libtiff's words; a warning is shown
// (after -V only) while the file's directory is read, but a warning while
// the pixels are decoded (a short line of fax data, say) means pixels lost
// and fails the load.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image_decoders.h"
#include "image_turn.h"
#include "zem.h"

namespace {

struct tiff_state {
    image_file *file;
    bool verbose;   // libtiff's warnings are shown
    char message[256] = {};
    bool reading_pixels = false;
    unsigned char *band = nullptr;   // stored rows on their way into the image
};

// ------------------------------------------------------------ libtiff's client

tmsize_t on_read(thandle_t handle, void *out, tmsize_t length) {
    auto *state = static_cast<tiff_state *>(handle);
    if (length <= 0) return 0;
    ptrdiff_t got = image_file_read(*state->file, static_cast<unsigned char *>(out), size_t(length));
    return got < 0 ? -1 : tmsize_t(got);
}
tmsize_t on_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t on_seek(thandle_t handle, toff_t offset, int whence) {
    image_file &file = *static_cast<tiff_state *>(handle)->file;
    uint64_t target = offset;
    if (whence == SEEK_CUR) target = file.position + offset;
    if (whence == SEEK_END) {
        if (file.source.size == image_unknown_size) return toff_t(-1);
        target = file.source.size + offset;
    }
    return image_file_seek(file, target) ? target : toff_t(-1);
}
int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t handle) {
    uint64_t size = static_cast<tiff_state *>(handle)->file->source.size;
    return size == image_unknown_size ? 0 : size;
}
int on_map(thandle_t, void **, toff_t *) { return 0; }
void on_unmap(thandle_t, void *, toff_t) {}

// libtiff's texts often begin with the file's name, which the loader's
// message names already.
void format_message(const tiff_state &state, char *text, size_t size, const char *format, va_list args) {
    char whole[256];
    std::vsnprintf(whole, sizeof whole, format, args);
    const char *start = whole;
    size_t name_length = std::strlen(state.file->name);
    if (name_length > 0 && std::strncmp(whole, state.file->name, name_length) == 0 &&
        std::strncmp(whole + name_length, ": ", 2) == 0)
        start += name_length + 2;
    std::snprintf(text, size, "%s", start);
}

int on_error(TIFF *, void *user, const char *, const char *format, va_list args) {
    auto *state = static_cast<tiff_state *>(user);
    if (!state->message[0]) format_message(*state, state->message, sizeof state->message, format, args);
    return 1;
}

int on_warning(TIFF *, void *user, const char *, const char *format, va_list args) {
    auto *state = static_cast<tiff_state *>(user);
    if (state->reading_pixels) return on_error(nullptr, user, nullptr, format, args);
    if (state->verbose) {
        char text[256];
        format_message(*state, text, sizeof text, format, args);
        std::fprintf(stderr, "%s: %s: %s\n", zem_program_name, state->file->name, text);
    }
    return 1;
}

// ------------------------------------------------------------ the pixels

// How the stored samples of a pixel become the image's.
struct sample_plan {
    enum kind { bits, small_grey, grey, rgb, cmyk, indexed } kind;
    int bits_per_sample, samples;   // as stored, per pixel
    bool min_is_white;
    int alpha = -1;   // the sample that is alpha, or -1
    bool premultiplied = false;
};

unsigned sample_at(const unsigned char *row, size_t x, int s, const sample_plan &p) {
    size_t index = x * size_t(p.samples) + size_t(s);
    if (p.bits_per_sample == 8) return row[index];
    uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);   // libtiff hands 16-bit samples over in the machine's order
    return v;
}
unsigned char to_8(unsigned v, int bits) { return bits == 16 ? level_16_to_8(v) : static_cast<unsigned char>(v); }

// One stored row into the image's row and mask row (may be null).
void convert_row(const sample_plan &p, const unsigned char *in, size_t width, unsigned char *out,
                 unsigned char *mask_row, bool &mask_used) {
    if (p.kind == sample_plan::bits || p.kind == sample_plan::small_grey || p.kind == sample_plan::indexed) {
        size_t bytes = (width * size_t(p.bits_per_sample) + 7) / 8;
        bool flip = p.kind == sample_plan::bits ? !p.min_is_white : p.kind == sample_plan::small_grey && p.min_is_white;
        for (size_t i = 0; i < bytes; i++) out[i] = flip ? static_cast<unsigned char>(~in[i]) : in[i];
        size_t used = width * size_t(p.bits_per_sample) % 8;
        if (used) out[bytes - 1] &= static_cast<unsigned char>(0xff << (8 - used));
        return;
    }
    for (size_t x = 0; x < width; x++) {
        unsigned alpha8 = p.alpha >= 0 ? to_8(sample_at(in, x, p.alpha, p), p.bits_per_sample) : 255;
        if (mask_row && alpha_drawn(alpha8))
            mask_row[x / 8] = static_cast<unsigned char>(mask_row[x / 8] | 0x80 >> (x % 8));
        if (mask_row && !alpha_drawn(alpha8)) mask_used = true;
        auto colour = [&](int s) {
            unsigned v = to_8(sample_at(in, x, s, p), p.bits_per_sample);
            if (p.premultiplied && alpha8 > 0) v = std::min(255u, (v * 255 + alpha8 / 2) / alpha8);
            return v;
        };
        if (p.kind == sample_plan::grey) {
            unsigned v = colour(0);
            out[x] = static_cast<unsigned char>(p.min_is_white ? 255 - v : v);
        } else if (p.kind == sample_plan::rgb) {
            for (int c = 0; c < 3; c++) out[3 * x + size_t(c)] = static_cast<unsigned char>(colour(c));
        } else {
            unsigned k = colour(3);
            for (int c = 0; c < 3; c++)
                out[3 * x + size_t(c)] = static_cast<unsigned char>(((255 - colour(c)) * (255 - k) + 127) / 255);
        }
    }
}

// How many bytes of image one byte of the file's data can become, at most,
// for every compression libtiff reads: a file too short for the image it
// declares is refused before the image's memory is taken. `row_bytes` is a
// stored row's.
uint64_t most_growth(uint16_t compression, uint64_t row_bytes) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    // A run of 128 bytes in two.
    case COMPRESSION_PACKBITS: return 64;
    // A byte is a run of up to 63 pixels of 4 bits.
    case COMPRESSION_THUNDERSCAN: return 64;
    // A span of 5 bytes that holds nothing is a row of white.
    case COMPRESSION_NEXT: return std::max<uint64_t>(64, row_bytes / 4);
    // A line that repeats the one before may be a single bit.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return std::max<uint64_t>(8 * row_bytes, 1);
    // 12-bit codes of strings one byte longer each time: about 1400.
    case COMPRESSION_LZW: return 2048;
    // 258 bytes from two bits.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    // Deflate over 16-bit values.
    case COMPRESSION_PIXARLOG: return 2064;
    // An 8 x 8 block of each component from a bit at the least, with the
    // most subsampled chroma.
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 2048;
    // Runs of 129 bytes in two, in each byte of a pixel.
    case COMPRESSION_SGILOG: return 256;
    // 24 bits a pixel, not compressed.
    case COMPRESSION_SGILOG24: return 8;
    // About 6900 from xz's best on one value; its model allows 8400 or so.
    case COMPRESSION_LZMA: return 16384;
    // A block of 128 KiB of one byte value in 4 bytes.
    case COMPRESSION_ZSTD: return 32768;
    // A strip of one colour is a few dozen bytes, whatever its size, so the
    // file's size bounds nothing: the image's memory grows with the rows
    // decoded instead.
    case COMPRESSION_JBIG:
    case COMPRESSION_LERC:
    case COMPRESSION_WEBP: return image_max_bytes;
    // A compression not known here.
    default: return 256;
    }
}

// Whether the file is long enough for data that decodes to `needed` bytes.
bool data_may_hold(const tiff_state &s, uint64_t needed, uint16_t compression, uint64_t row_bytes) {
    if (needed / most_growth(compression, row_bytes) > s.file->source.size) {
        image_fail(*s.file, "truncated image data");
        return false;
    }
    return true;
}

// Copies `count` bits from the start of `from` into `to` from bit `at` on
// (bits count from the most significant of a byte), leaving the bits
// around them as they were.
void copy_bits(const unsigned char *from, unsigned char *to, uint64_t at, uint64_t count) {
    unsigned shift = unsigned(at % 8);
    to += at / 8;
    for (uint64_t done = 0; done < count; done += 8) {
        unsigned bits = unsigned(std::min<uint64_t>(8, count - done));
        unsigned keep = 0xffu >> bits;   // of the byte read, the bits beyond the count
        unsigned value = from[done / 8] & ~keep & 0xffu;
        // The byte's bits land across two bytes of `to` unless `at` is whole.
        unsigned wide = value << (8 - shift), mask = (~keep & 0xffu) << (8 - shift);
        size_t i = size_t(done / 8);
        to[i] = static_cast<unsigned char>((to[i] & ~(mask >> 8)) | wide >> 8);
        if (mask & 0xff) to[i + 1] = static_cast<unsigned char>((to[i + 1] & ~mask) | (wide & 0xff));
    }
}

bool fail_with(const tiff_state &s, const char *otherwise) {
    if (!image_failed(*s.file)) image_fail(*s.file, "%s", s.message[0] ? s.message : otherwise);
    return false;
}

void take_mask(quillo_raster &image, size_t mask_row_bytes) {
    image.mask =
        static_cast<unsigned char *>(zem_memory(nullptr, size_t(image.height), mask_row_bytes, zem_program_name));
    std::memset(image.mask, 0, mask_row_bytes * size_t(image.height));
}

struct rgba_reader {
    TIFFRGBAImage reader{};
    bool begun = false;
    ~rgba_reader() {
        if (begun) TIFFRGBAImageEnd(&reader);
    }
};

// Anything libtiff's RGBA reader takes, as RGB with a mask from its alpha,
// in bands of whole strips or rows of tiles. A band is read as 32-bit
// pixels into the image's own buffer, at the band's place, and packed to
// RGB there: the memory is the image and a third of a band.
bool read_through_rgba(TIFF *tif, tiff_state &s, quillo_raster &image, uint16_t compression) {
    char why[1024];
    if (!TIFFRGBAImageOK(tif, why)) {
        image_fail(*s.file, "unsupported TIFF image (%s)", why);
        return false;
    }
    if (!image_check_size(*s.file, image.width, image.height, 32)) return false;
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    size_t width = size_t(image.width), height = size_t(image.height);
    uint64_t scanline = uint64_t(TIFFScanlineSize64(tif));
    if (scanline == 0) return fail_with(s, "invalid TIFF image");
    if (!data_may_hold(s, scanline * height * (planar == PLANARCONFIG_SEPARATE ? samples : 1), compression, scanline) ||
        (TIFFIsTiled(tif) && !data_may_hold(s, uint64_t(TIFFTileSize64(tif)), compression, scanline)))
        return false;

    rgba_reader rgba;
    // Stops at the first error: rows it could not read are never handed out.
    if (!TIFFRGBAImageBegin(&rgba.reader, tif, 1, why)) return fail_with(s, why);
    rgba.begun = true;
    // The rows as stored, top first: the orientation is applied afterwards,
    // the same way for every TIFF.
    rgba.reader.orientation = ORIENTATION_TOPLEFT;
    rgba.reader.req_orientation = ORIENTATION_TOPLEFT;

    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, uint32_t(height));
    // About a megabyte a band, in whole strips: a strip read in two would be
    // decoded twice.
    size_t band_rows = unit * std::max<size_t>(1, ((size_t(1) << 20) / (4 * width)) / unit);

    image.layout = quillo_rgb;
    image.depth = 24;
    image.row_bytes = quillo_row_bytes(image.width, 24);
    size_t row_bytes = image.row_bytes, mask_row_bytes = quillo_row_bytes(image.width, 1);
    take_mask(image, mask_row_bytes);
    bool mask_used = false;
    image_row_store store{image};
    s.reading_pixels = true;
    for (size_t top = 0; top < height; top += band_rows) {
        size_t rows = std::min(band_rows, height - top);
        size_t first = top * row_bytes, at = (first + 3) / 4 * 4;
        store.hold_rows((at + 4 * width * rows + row_bytes - 1) / row_bytes);
        rgba.reader.row_offset = int(top);
        rgba.reader.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba.reader, reinterpret_cast<uint32_t *>(image.pixels + at), uint32_t(width),
                              uint32_t(rows)) ||
            s.message[0])
            return fail_with(s, "damaged TIFF data");
        // Each pixel's 4 bytes are read before its 3 are written over them.
        for (size_t i = 0; i < width * rows; i++) {
            uint32_t abgr;
            std::memcpy(&abgr, image.pixels + at + 4 * i, 4);
            unsigned char *out = image.pixels + first + 3 * i;
            out[0] = static_cast<unsigned char>(TIFFGetR(abgr));
            out[1] = static_cast<unsigned char>(TIFFGetG(abgr));
            out[2] = static_cast<unsigned char>(TIFFGetB(abgr));
            size_t y = top + i / width, x = i % width;
            if (alpha_drawn(TIFFGetA(abgr)))
                image.mask[y * mask_row_bytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            else
                mask_used = true;
        }
    }
    store.finish();
    if (!mask_used) {
        zem_free(image.mask);
        image.mask = nullptr;
    }
    return true;
}

// The image as stored, top row first.
bool read_stored(TIFF *tif, tiff_state &s, quillo_raster &image) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT,
             compression = COMPRESSION_NONE, inks = INKSET_CMYK;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
    image.width = int(std::min<uint32_t>(width, INT32_MAX));
    image.height = int(std::min<uint32_t>(height, INT32_MAX));
    if (!image_check_size(*s.file, width, height, 1)) return false;
    if (format != SAMPLEFORMAT_UINT) {
        image_fail(*s.file, "unsupported TIFF sample format %u (only unsigned integers)", unsigned(format));
        return false;
    }
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        // libjpeg turns the YCbCr data into RGB.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }

    sample_plan plan{sample_plan::grey, bits, samples, photometric == PHOTOMETRIC_MINISWHITE};
    int colours = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        colours = 1;
        plan.kind = bits == 1 ? sample_plan::bits : bits < 8 ? sample_plan::small_grey : sample_plan::grey;
        break;
    case PHOTOMETRIC_RGB:
        colours = 3;
        plan.kind = sample_plan::rgb;
        break;
    case PHOTOMETRIC_PALETTE:
        colours = 1;
        plan.kind = sample_plan::indexed;
        break;
    case PHOTOMETRIC_SEPARATED:
        colours = inks == INKSET_CMYK ? 4 : 0;
        plan.kind = sample_plan::cmyk;
        break;
    default: break;
    }
    bool small = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    bool plain =
        colours > 0 && samples >= colours && planar == PLANARCONFIG_CONTIG &&
        ((plan.kind == sample_plan::bits || plan.kind == sample_plan::small_grey || plan.kind == sample_plan::indexed)
             ? samples == 1 && small
             : bits == 8 || bits == 16);
    if (!plain) return read_through_rgba(tif, s, image, compression);
    if (samples > colours) {
        uint16_t extras = 0;
        uint16_t *kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 &&
            (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
            plan.alpha = colours;
            plan.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        }
    }

    switch (plan.kind) {
    case sample_plan::bits:
        image.layout = quillo_bits;
        image.depth = 1;
        break;
    case sample_plan::small_grey:
    case sample_plan::indexed:
        image.layout = quillo_indexed;
        image.depth = bits;
        break;
    case sample_plan::grey:
        image.layout = quillo_grey;
        image.depth = 8;
        break;
    default:
        image.layout = quillo_rgb;
        image.depth = 24;
        break;
    }
    image.row_bytes = quillo_row_bytes(image.width, image.depth);
    if (plan.kind == sample_plan::small_grey) {
        image.palette_entries = 1 << bits;
        for (int i = 0; i < image.palette_entries; i++)
            image.palette[i][0] = image.palette[i][1] = image.palette[i][2] =
                static_cast<unsigned char>(255 * i / (image.palette_entries - 1));
    } else if (plan.kind == sample_plan::indexed) {
        uint16_t *red, *green, *blue;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return fail_with(s, "no colour map");
        image.palette_entries = 1 << bits;
        // A map written as 8-bit values times 256 (as some writers do) is
        // read back exactly by its high bytes; any other map is rounded.
        bool times_256 = true;
        for (int i = 0; i < image.palette_entries; i++)
            times_256 = times_256 && (red[i] & 0xff) == 0 && (green[i] & 0xff) == 0 && (blue[i] & 0xff) == 0;
        for (int i = 0; i < image.palette_entries; i++) {
            const uint16_t *channel[3] = {red, green, blue};
            for (int c = 0; c < 3; c++)
                image.palette[i][c] =
                    times_256 ? static_cast<unsigned char>(channel[c][i] >> 8) : level_16_to_8(channel[c][i]);
        }
    }

    bool has_mask = plan.alpha >= 0;
    if (!image_check_size(*s.file, width, height, image.depth, has_mask ? 1 : 0)) return false;
    bool tiled = TIFFIsTiled(tif);
    uint32_t band_rows = 0, tile_width = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band_rows);
        if (tile_width == 0 || band_rows == 0) return fail_with(s, "invalid tile size");
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band_rows);
        band_rows = std::clamp<uint32_t>(band_rows, 1, height);
    }
    uint64_t stored_row = (uint64_t(width) * bits * samples + 7) / 8;
    // Large strips (a whole image in one, as some writers leave it) are
    // read a row at a time, so the memory is the image and a row.
    bool by_row = !tiled && stored_row * band_rows > (uint64_t(8) << 20);
    if (by_row) band_rows = 1;
    // A band of stored rows as wide as the image, plus one tile.
    uint64_t band_bytes = stored_row * band_rows + (tiled ? uint64_t(TIFFTileSize64(tif)) : 0);
    if (band_bytes > image_max_bytes) {
        image_fail(*s.file, "image of %u x %u pixels is too large", unsigned(width), unsigned(height));
        return false;
    }
    // Every tile is whole in the file, however much of it lies beyond the
    // image.
    if (!data_may_hold(s, stored_row * height, compression, stored_row) ||
        (tiled && !data_may_hold(s, uint64_t(TIFFTileSize64(tif)), compression, stored_row)))
        return false;

    s.band = static_cast<unsigned char *>(zem_memory(nullptr, size_t(band_bytes), 1, zem_program_name));
    unsigned char *band = s.band;
    size_t mask_row_bytes = quillo_row_bytes(image.width, 1);
    if (has_mask) take_mask(image, mask_row_bytes);
    bool mask_used = false;
    // The rows' memory grows with the rows decoded, not with what the
    // header says.
    image_row_store store{image};
    s.reading_pixels = true;
    for (uint32_t top = 0; top < height; top += band_rows) {
        uint32_t rows = std::min(band_rows, height - top);
        if (by_row) {
            if (TIFFReadScanline(tif, band, top, 0) < 0) return fail_with(s, "truncated image data");
        } else if (!tiled) {
            tmsize_t want = tmsize_t(stored_row * rows);
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), band, want) < want)
                return fail_with(s, "truncated image data");
        } else {
            unsigned char *tile = band + stored_row * band_rows;
            tmsize_t tile_bytes = TIFFTileSize(tif);
            uint64_t pixel_bits = uint64_t(bits) * samples, row_bits = uint64_t(width) * pixel_bits;
            uint64_t tile_row = (uint64_t(tile_width) * pixel_bits + 7) / 8;
            for (uint32_t left = 0; left < width; left += tile_width) {
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), tile, tile_bytes) < 0)
                    return fail_with(s, "truncated image data");
                // A tile's width need not make whole bytes of pixels of
                // fewer than 8 bits: its rows are placed by bits.
                uint64_t at = uint64_t(left) * pixel_bits;
                uint64_t length = std::min(uint64_t(tile_width) * pixel_bits, row_bits - at);
                for (uint32_t r = 0; r < rows; r++) {
                    if (at % 8 == 0)
                        std::memcpy(band + r * stored_row + at / 8, tile + r * tile_row, size_t((length + 7) / 8));
                    else
                        copy_bits(tile + r * tile_row, band + r * stored_row, at, length);
                }
            }
        }
        if (s.message[0]) return fail_with(s, "damaged TIFF data");
        store.hold_rows(size_t(top) + rows);
        for (uint32_t r = 0; r < rows; r++) {
            size_t y = top + r;
            convert_row(plan, band + r * stored_row, width, image.pixels + y * image.row_bytes,
                        has_mask ? image.mask + y * mask_row_bytes : nullptr, mask_used);
        }
    }
    store.finish();
    if (has_mask && !mask_used) {
        zem_free(image.mask);
        image.mask = nullptr;
    }
    return true;
}

// The image upright, as its orientation says.
bool read_tiff(TIFF *tif, tiff_state &s, quillo_raster &image) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!read_stored(tif, s, image)) return false;
    image_turn_upright(image, orientation);
    return true;
}

// Opens the file through libtiff and reads the image; the reason of a
// failure is recorded in `file`.
bool open_and_read(image_file &file, bool verbose, quillo_raster &image) {
    tiff_state s{&file, verbose};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &s);
    // libtiff's own buffers (a strip decoded whole, a fax decoder's runs of
    // a row) are held to the image's limit as well.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(image_max_bytes));
    // Reads through the callbacks only, never a memory map.
    if (!file.name) file.name = "";
    TIFF *tif = TIFFClientOpenExt(file.name, "rm", &s, on_read, on_write, on_seek, on_close, on_size, on_map, on_unmap,
                                  options);
    TIFFOpenOptionsFree(options);
    if (!tif) return fail_with(s, "not a readable TIFF file");
    bool done = read_tiff(tif, s, image);
    TIFFClose(tif);
    zem_free(s.band);
    return done;
}

}   // namespace

bool tiff_decode(image_file &file, const image_load_options &options, quillo_raster &image) {
    bool verbose = options.verbose != 0;
    if (image_file_seekable(file) && file.source.size != image_unknown_size) return open_and_read(file, verbose, image);
    // libtiff reads at any offset and checks what a file declares against
    // its size: a file that can be read only from the front (a pipe) is
    // read whole first. The failure is the load's, so it goes back into
    // the file the load was handed.
    image_bytes whole;
    if (!image_file_read_all(file, 4 * image_max_bytes, whole)) return false;
    image_file held = image_file_over_bytes(whole, file.name);
    if (open_and_read(held, verbose, image)) return true;
    file.error = held.error;
    return false;
}
