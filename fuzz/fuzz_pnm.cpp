// Any bytes as a PNM file: the loader must refuse them with a reason or hand
// out an image that is whole and consistent, never touch memory it does not
// own, and decode the same image (or refuse it, for the same reason unless
// the file is too short for its image) whether the file comes from memory,
// its size known, or from a stream of unknown size that hands out a few
// bytes at a time. A plain file (P1 to P3) taken
// must also read the same when written raw (P4 to P6) from what was
// decoded, and a bitmap under polarity 0 must have every bit inverted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "decoder_fuzz.h"
#include "image_decoders.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The reason of a refusal into `reason` (may be null).
quillo_raster *load_whole(std::span<const unsigned char> file, int polarity, std::string *reason = nullptr) {
    decoder_fuzz::memory_file memory{file};
    image_file whole = image_file_over({decoder_fuzz::memory_file::read, nullptr, &memory, file.size()}, "");
    quillo_raster *image = quillo_decode_image(whole, nullptr, {polarity, 0, 0, nullptr, nullptr});
    if (reason) *reason = whole.error.text;
    return image;
}

bool same_image(const quillo_raster &a, const quillo_raster &b) {
    return a.width == b.width && a.height == b.height && a.layout == b.layout && a.depth == b.depth &&
           a.row_bytes == b.row_bytes && std::memcmp(a.pixels, b.pixels, a.row_bytes * size_t(a.height)) == 0;
}

void check_image(const quillo_raster &image) {
    check(image.width >= 1 && image.height >= 1);
    check(image.layout == quillo_bits || image.layout == quillo_grey || image.layout == quillo_rgb);
    check(image.depth == (image.layout == quillo_bits ? 1 : image.layout == quillo_grey ? 8 : 24));
    check(image.row_bytes == quillo_row_bytes(image.width, image.depth));
    if (image.depth == 1 && image.width % 8 != 0)
        for (size_t y = 0; y < size_t(image.height); y++)
            check((image.pixels[y * image.row_bytes + image.row_bytes - 1] & (0xff >> (image.width % 8))) == 0);
}

// The decoded image written as a raw PNM of maxval 255.
std::vector<unsigned char> as_raw(const quillo_raster &image) {
    int kind = image.layout == quillo_bits ? 4 : image.layout == quillo_grey ? 5 : 6;
    char head[64];
    int length =
        std::snprintf(head, sizeof head, "P%d\n%d %d\n%s", kind, image.width, image.height, kind == 4 ? "" : "255\n");
    std::vector<unsigned char> out(head, head + length);
    out.insert(out.end(), image.pixels, image.pixels + image.row_bytes * size_t(image.height));
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Only PNM: other formats have their own targets.
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return 0;
    std::span<const unsigned char> file(data, size);
    std::string reason;
    quillo_raster *image = load_whole(file, 1, &reason);
    decoder_fuzz::trickle_file stream{std::span<const unsigned char>(data, size)};
    image_file piecemeal =
        image_file_over({decoder_fuzz::trickle_file::read, nullptr, &stream, image_unknown_size}, "");
    quillo_raster *again = quillo_decode_image(piecemeal, nullptr, {1, 0, 0, nullptr, nullptr});
    if (!image) {
        check(!reason.empty());
        check(again == nullptr);
        // With the size known, data too short for the image is refused
        // before it is read; read as it comes, it may show a bad sample
        // first.
        check(reason == piecemeal.error.text || reason == "truncated image data");
        return 0;
    }
    check(reason.empty());
    check_image(*image);
    check(again != nullptr && same_image(*image, *again));
    quillo_free(again);
    if (data[1] <= '3') {
        quillo_raster *raw = load_whole(as_raw(*image), 1);
        check(raw != nullptr && same_image(*image, *raw));
        quillo_free(raw);
    }
    if (image->layout == quillo_bits) {
        quillo_raster *inverted = load_whole(file, 0);
        check(inverted != nullptr);
        size_t spare = image->row_bytes * 8 - size_t(image->width);
        for (size_t y = 0; y < size_t(image->height); y++)
            for (size_t x = 0; x < image->row_bytes; x++) {
                unsigned char want = static_cast<unsigned char>(~image->pixels[y * image->row_bytes + x]);
                if (x + 1 == image->row_bytes) want = static_cast<unsigned char>(want & (0xff << spare));
                check(inverted->pixels[y * image->row_bytes + x] == want);
            }
        quillo_free(inverted);
    }
    quillo_free(image);
    return 0;
}
