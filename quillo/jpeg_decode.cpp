// JPEG through libjpeg(-turbo): grey, YCbCr, RGB, CMYK and Adobe's
// inverted CMYK, baseline and progressive.
//
// The page carries the JPEG's own compressed data (DCTDecode): the file is
// read whole and cut down to what decoding needs (jpeg_segments.h), so
// that EXIF, XMP, profiles and comments never reach the page. Without -M
// the image is not decoded into pixels: every scan of that data is decoded
// once at an eighth of the size, which finds a cut or damaged file before
// anything is written, without the cost of the full inverse DCT or the
// memory of the pixels. `pixels` then stays null and the image is drawn
// from `jpeg`, its width and height those of the picture as shown (turned
// by its EXIF orientation). Under -M, and for what a PostScript DCT filter
// does not read (arithmetic coding, RGB data without Adobe's marker), the
// data is decoded into pixels instead: grey by the YIQ luminance under -M,
// else grey or RGB as stored (CMYK made RGB as (255 - c)(255 - k) / 255).
//
// libjpeg's warnings about corrupt data (a premature end, a bad code, bytes
// skipped) mean pixels lost and fail the load like its errors; the others
// (an unknown JFIF version, say) are ignored. Nothing is printed.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// After <cstdio>: libjpeg's header needs size_t and FILE.
#include <jerror.h>
#include <jpeglib.h>

#include "image_dct.h"
#include "image_decoders.h"
#include "jpeg_segments.h"
#include "zem.h"

namespace {

// Every scan is a pass over all the blocks of its components, whatever
// little data it holds: hundreds of them make a small file take minutes.
// libjpeg's progressions write at most 18 (four components), others a few
// dozen at the most.
constexpr size_t jpeg_scan_limit = 100;

struct jpeg_state {
    jpeg_error_mgr errors;   // first: libjpeg's error manager is the state
    jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    jpeg_decompress_struct info;
    bool created = false;
    unsigned char *row = nullptr;
    image_file *file = nullptr;
};

[[noreturn]] void on_error(j_common_ptr common) {
    auto *state = reinterpret_cast<jpeg_state *>(common->err);
    common->err->format_message(common, state->message);
    std::longjmp(state->escape, 1);
}

bool loses_data(int code) {
    switch (code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA: return true;
    default: return false;
    }
}

void on_message(j_common_ptr common, int level) {
    if (level < 0 && loses_data(common->err->msg_code)) on_error(common);
}
void no_output(j_common_ptr) {}

// ------------------------------------------------------------ the file

// The whole file into memory from zem_memory.
bool read_whole(image_file &file, unsigned char *&data, size_t &length) {
    uint64_t remaining = image_file_remaining(file);
    if (remaining != image_unknown_size) {
        if (remaining > image_max_bytes) {
            image_fail(file, "file of %llu bytes is too large", static_cast<unsigned long long>(remaining));
            return false;
        }
        length = size_t(remaining);
        data = static_cast<unsigned char *>(zem_memory(nullptr, std::max<size_t>(length, 1), 1, zem_program_name));
        return image_file_read_exact(file, data, length);
    }
    size_t capacity = 0;
    length = 0;
    for (;;) {
        if (length == capacity) {
            if (capacity >= image_max_bytes) {
                image_fail(file, "file is too large");
                return false;
            }
            capacity = capacity ? 2 * capacity : size_t(1) << 16;
            data = static_cast<unsigned char *>(zem_memory(data, capacity, 1, zem_program_name));
        }
        ptrdiff_t got = image_file_read(file, data + length, capacity - length);
        if (got < 0) return false;
        if (got == 0) return true;
        length += size_t(got);
    }
}

quillo_jpeg_colours colours_of(const jpeg_decompress_struct &info) {
    if (info.num_components == 1) return quillo_jpeg_grey;
    if (info.num_components == 3) return quillo_jpeg_rgb;
    return info.saw_Adobe_marker ? quillo_jpeg_inverted_cmyk : quillo_jpeg_cmyk;
}

// Whether a PostScript DCT filter reads the data as libjpeg does.
bool filter_reads(const jpeg_decompress_struct &info) {
    if (info.arith_code || info.data_precision != 8) return false;
    if (info.num_components == 3) return info.jpeg_color_space == JCS_YCbCr || info.saw_Adobe_marker;
    return info.num_components == 1 || info.num_components == 4;
}

unsigned char from_ink(unsigned ink, unsigned black) {
    return static_cast<unsigned char>(((255 - ink) * (255 - black) + 127) / 255);
}

// Decodes the scanlines into the image: grey, RGB, or grey by luminance.
void decode_pixels(jpeg_state &s, quillo_raster &image, bool monochrome) {
    jpeg_decompress_struct &info = s.info;
    bool cmyk = info.num_components == 4, inverted = cmyk && info.saw_Adobe_marker;
    bool grey_file = info.num_components == 1;
    info.out_color_space = grey_file ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    image.layout = grey_file || monochrome ? quillo_grey : quillo_rgb;
    image.depth = image.layout == quillo_grey ? 8 : 24;
    image.row_bytes = quillo_row_bytes(image.width, image.depth);
    image.pixels =
        static_cast<unsigned char *>(zem_memory(nullptr, size_t(image.height), image.row_bytes, zem_program_name));
    size_t width = size_t(image.width), channels = size_t(info.output_components);
    s.row = static_cast<unsigned char *>(zem_memory(nullptr, width, channels, zem_program_name));
    while (info.output_scanline < info.output_height) {
        unsigned char *out = image.pixels + size_t(info.output_scanline) * image.row_bytes;
        bool direct = channels * 8 == size_t(image.depth);
        JSAMPROW target = direct ? out : s.row;
        jpeg_read_scanlines(&info, &target, 1);
        if (direct) continue;
        for (size_t x = 0; x < width; x++) {
            const unsigned char *p = s.row + x * channels;
            unsigned r = p[0], g = p[1], b = p[2];
            if (cmyk) {
                unsigned c = p[0], m = p[1], y = p[2], k = p[3];
                if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                r = from_ink(c, k), g = from_ink(m, k), b = from_ink(y, k);
            }
            if (image.depth == 8) {
                out[x] = luminance(r, g, b);
            } else {
                out[3 * x] = static_cast<unsigned char>(r);
                out[3 * x + 1] = static_cast<unsigned char>(g);
                out[3 * x + 2] = static_cast<unsigned char>(b);
            }
        }
    }
}

// Turns decoded pixels upright as the EXIF orientation says.
void turn_upright(quillo_raster &image, int orientation) {
    if (orientation == 1) return;
    exif_turn t = exif_turn_of(orientation);
    size_t pixel = size_t(image.depth / 8);
    long stored_w = image.width, stored_h = image.height;
    bool quarter = exif_turns_quarter(orientation);
    int shown_w = quarter ? image.height : image.width, shown_h = quarter ? image.width : image.height;
    size_t shown_row = quillo_row_bytes(shown_w, image.depth), stored_row = image.row_bytes;
    auto *turned = static_cast<unsigned char *>(zem_memory(nullptr, size_t(shown_h), shown_row, zem_program_name));
    for (long y = 0; y < shown_h; y++)
        for (long x = 0; x < shown_w; x++) {
            long sx = t.xx * x + t.xy * y + t.x_from_right * (stored_w - 1);
            long sy = t.yx * x + t.yy * y + t.y_from_bottom * (stored_h - 1);
            std::memcpy(turned + size_t(y) * shown_row + size_t(x) * pixel,
                        image.pixels + size_t(sy) * stored_row + size_t(sx) * pixel, pixel);
        }
    zem_free(image.pixels);
    image.pixels = turned;
    image.width = shown_w;
    image.height = shown_h;
    image.row_bytes = shown_row;
}

// Decodes every scan to find a cut or damaged file, at an eighth of the
// size: every coefficient is still read, but the inverse DCT keeps only the
// DC term, and a baseline file needs no more memory than a row of blocks.
void check_all_scans(jpeg_state &s) {
    jpeg_decompress_struct &info = s.info;
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    s.row = static_cast<unsigned char *>(
        zem_memory(nullptr, info.output_width, size_t(info.output_components), zem_program_name));
    JSAMPROW row = s.row;
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, &row, 1);
    jpeg_finish_decompress(&info);
}

bool read_jpeg(jpeg_state &s, quillo_raster &image, bool monochrome) {
    if (setjmp(s.escape)) return false;
    jpeg_create_decompress(&s.info);
    s.created = true;
    // libjpeg keeps no backing store: beyond this an allocation is an error.
    s.info.mem->max_memory_to_use = long(image_max_bytes);
    jpeg_mem_src(&s.info, image.jpeg, image.jpeg_bytes);
    jpeg_read_header(&s.info, TRUE);
    image.width = int(s.info.image_width);
    image.height = int(s.info.image_height);
    if (!image_check_size(*s.file, s.info.image_width, s.info.image_height, 24)) return false;
    // Every 8 x 8 block of the first component takes at least a bit.
    if (uint64_t(s.info.image_width) * s.info.image_height / 512 > image.jpeg_bytes) {
        image_fail(*s.file, "truncated image data");
        return false;
    }
    image.jpeg_colours = colours_of(s.info);
    if (monochrome || !filter_reads(s.info)) {
        // The decoded pixels are drawn, turned as EXIF says.
        decode_pixels(s, image, monochrome);
        jpeg_finish_decompress(&s.info);
        turn_upright(image, image.jpeg_orientation);
        image.jpeg_orientation = 1;
        zem_free(image.jpeg);
        image.jpeg = nullptr;
        image.jpeg_bytes = 0;
        return true;
    }
    check_all_scans(s);
    image.layout = s.info.num_components == 1 ? quillo_grey : quillo_rgb;
    image.depth = image.layout == quillo_grey ? 8 : 24;
    // The picture's shape as shown: a quarter turn swaps its sides.
    if (exif_turns_quarter(image.jpeg_orientation)) std::swap(image.width, image.height);
    image.row_bytes = quillo_row_bytes(image.width, image.depth);
    return true;
}

}   // namespace

bool jpeg_decode(image_file &file, const image_load_options &options, quillo_raster &image) {
    if (!read_whole(file, image.jpeg, image.jpeg_bytes)) return false;
    // What is decoded, checked and carried onto the page is the picture's
    // own data: the metadata goes before anything else is done.
    jpeg_walk walk = jpeg_keep_decoding_segments(image.jpeg, image.jpeg_bytes);
    if (walk.scans > jpeg_scan_limit) {
        image_fail(file, "too many scans (%zu, at most %zu)", walk.scans, jpeg_scan_limit);
        return false;
    }
    image.jpeg_bytes = walk.length;
    image.jpeg = static_cast<unsigned char *>(
        zem_memory(image.jpeg, std::max<size_t>(image.jpeg_bytes, 1), 1, zem_program_name));
    image.jpeg_orientation = walk.orientation;
    jpeg_state s{};
    s.file = &file;
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = on_error;
    s.errors.emit_message = on_message;
    s.errors.output_message = no_output;
    bool done = read_jpeg(s, image, options.monochrome != 0);
    if (s.created) jpeg_destroy_decompress(&s.info);
    zem_free(s.row);
    if (!done && !image_failed(file)) image_fail(file, "%s", s.message[0] ? s.message : "damaged JPEG data");
    return done;
}
