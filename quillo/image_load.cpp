// quillo_load_raster: opens the file, tells its format by its first bytes,
// hands it to that format's decoder, then applies the user's options; owns
// the error text and the buffer's release.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "decoded_image.h"
#include "image_decoders.h"
#include "image_internal.h"
#include "page_internal.h"
#include "sun_raster.h"

namespace {

char last_error[quillo_message_size];

// A format and the bytes its files begin with. A file shorter than the
// signature is given to the format whose signature it begins, so that the
// decoder names what is missing.
struct image_format {
    std::span<const unsigned char> signature;
    image_decoder decode;
};

constexpr unsigned char pnm_signatures[6][2] = {{'P', '1'}, {'P', '2'}, {'P', '3'}, {'P', '4'}, {'P', '5'}, {'P', '6'}};

constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char jpeg_signature[3] = {0xff, 0xd8, 0xff};
constexpr unsigned char tiff_little_endian[4] = {'I', 'I', 42, 0};
constexpr unsigned char tiff_big_endian[4] = {'M', 'M', 0, 42};
const image_format formats[] = {
    {sun_raster_magic, sun_raster_decode}, {pnm_signatures[0], pnm_decode}, {pnm_signatures[1], pnm_decode},
    {pnm_signatures[2], pnm_decode},       {pnm_signatures[3], pnm_decode}, {pnm_signatures[4], pnm_decode},
    {pnm_signatures[5], pnm_decode},       {png_signature, png_decode},     {jpeg_signature, jpeg_decode},
    {tiff_little_endian, tiff_decode},     {tiff_big_endian, tiff_decode},
};

const image_format *format_of(std::span<const unsigned char> head) {
    for (const image_format &format : formats) {
        size_t compared = std::min(head.size(), format.signature.size());
        if (std::equal(head.begin(), head.begin() + ptrdiff_t(compared), format.signature.begin())) return &format;
    }
    return nullptr;
}

struct raster_deleter {
    void operator()(quillo_raster *raster) const { quillo_free(raster); }
};
using raster_ptr = std::unique_ptr<quillo_raster, raster_deleter>;

// What rastplot reads of the header: the loaded image's shape and depth;
// for a Sun rasterfile the rest of its own header too.
raster_header header_of(const quillo_raster &image, std::span<const unsigned char> head) {
    raster_header header{};
    if (head.size() >= sun_raster_header_size &&
        std::equal(sun_raster_magic, sun_raster_magic + sizeof sun_raster_magic, head.begin()))
        header = sun_raster_header_of(head.data());
    header.width = image.width;
    header.height = image.height;
    header.depth = image.depth;
    return header;
}

}   // namespace

void image_fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_error, sizeof last_error, format, args);
    va_end(args);
}

void image_clear_error() { last_error[0] = '\0'; }

bool image_failed() { return last_error[0] != '\0'; }

const char *quillo_last_error() { return last_error; }

quillo_raster quillo_empty_raster() {
    quillo_raster image{};
    image.foreground[0] = image.foreground[1] = image.foreground[2] = 0;
    image.background[0] = image.background[1] = image.background[2] = 255;
    image.key[0] = image.key[1] = image.key[2] = -1;
    return image;
}

bool image_check_size(int64_t width, int64_t height, int depth, int extra_bits) {
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
        image_fail("invalid image size %lld x %lld", static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    uint64_t row_bits = uint64_t(width) * uint64_t(depth + extra_bits);
    if ((row_bits + 7) / 8 * uint64_t(height) > image_max_bytes) {
        image_fail("image of %lld x %lld pixels is too large", static_cast<long long>(width),
                   static_cast<long long>(height));
        return false;
    }
    return true;
}

quillo_raster *quillo_decode_image(image_file &file, raster_header *header, const image_load_options &options) {
    image_clear_error();
    const unsigned char *peeked = nullptr;
    ptrdiff_t got = image_file_peek(file, image_peek_size, &peeked);
    if (got < 0) return nullptr;
    unsigned char head_bytes[image_peek_size];
    std::memcpy(head_bytes, peeked, size_t(got));
    std::span<const unsigned char> head(head_bytes, size_t(got));
    const image_format *format = format_of(head);
    if (!format) {
        image_fail("not a Sun rasterfile, PNG, JPEG, TIFF or PNM image");
        return nullptr;
    }
    raster_ptr image(static_cast<quillo_raster *>(zem_memory(nullptr, 1, sizeof(quillo_raster), zem_program_name)));
    *image = quillo_empty_raster();
    if (!format->decode(file, options, *image)) {
        if (!image_failed()) image_fail("cannot decode the image");
        return nullptr;
    }
    apply_load_options(*image, options);
    if (header) *header = header_of(*image, head);
    return image.release();
}

quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome, int colorize,
                                  const int *foreground, const int *background, int verbose) {
    image_clear_error();
    image_file opened;
    if (!image_file_open(opened, file)) return nullptr;
    quillo_raster *image =
        quillo_decode_image(opened, header, {polarity, monochrome, colorize, foreground, background, verbose});
    image_file_close(opened);
    return image;
}

void quillo_free(quillo_raster *raster) {
    if (!raster) return;
    quillo_forget_raster(raster);
    zem_free(raster->pixels);
    zem_free(raster->mask);
    zem_free(raster->jpeg);
    zem_free(raster);
}
