// The user's options over a decoded image, the same for every format.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image_decoders.h"
#include "zem.h"

namespace {

void set_colour(int *target, const int *source) {
    if (source) std::memcpy(target, source, 3 * sizeof(int));
}

void make_grey(int *rgb) {
    if (rgb[0] < 0) return;
    rgb[0] = rgb[1] = rgb[2] = luminance(unsigned(rgb[0]), unsigned(rgb[1]), unsigned(rgb[2]));
}

void invert_bits(quillo_raster &image) {
    // The spare bits at the end of each row stay clear.
    unsigned char spare_mask = static_cast<unsigned char>(0xff << (image.row_bytes * 8 - size_t(image.width)));
    for (size_t y = 0; y < size_t(image.height); y++) {
        unsigned char *row = image.pixels + y * image.row_bytes;
        for (size_t i = 0; i < image.row_bytes; i++) row[i] = static_cast<unsigned char>(~row[i]);
        row[image.row_bytes - 1] &= spare_mask;
    }
}

void shrink_to(quillo_raster &image, quillo_layout layout, int depth) {
    image.layout = layout;
    image.depth = depth;
    image.row_bytes = quillo_row_bytes(image.width, depth);
    image.pixels =
        static_cast<unsigned char *>(zem_memory(image.pixels, size_t(image.height), image.row_bytes, zem_program_name));
}

// The value of pixel x of a row of `depth` bits a pixel (8 or fewer).
unsigned sample_of(const unsigned char *row, size_t x, int depth) {
    if (depth == 8) return row[x];
    size_t bit = x * size_t(depth);
    return unsigned(row[bit / 8] >> (8 - size_t(depth) - bit % 8)) & ((1u << depth) - 1);
}

// A colour key becomes a mask before the pixels it names change: after -M,
// two colours of one luminance would be one value.
void key_to_mask(quillo_raster &image) {
    size_t mask_row = quillo_row_bytes(image.width, 1);
    image.mask = static_cast<unsigned char *>(zem_memory(nullptr, size_t(image.height), mask_row, zem_program_name));
    for (size_t y = 0; y < size_t(image.height); y++) {
        const unsigned char *row = image.pixels + y * image.row_bytes;
        unsigned char *out = image.mask + y * mask_row;
        std::memset(out, 0, mask_row);
        for (size_t x = 0; x < size_t(image.width); x++) {
            bool keyed = image.layout == quillo_rgb ? row[3 * x] == image.key[0] && row[3 * x + 1] == image.key[1] &&
                                                          row[3 * x + 2] == image.key[2]
                                                    : sample_of(row, x, image.depth) == unsigned(image.key[0]);
            if (!keyed) out[x / 8] = static_cast<unsigned char>(out[x / 8] | 0x80 >> (x % 8));
        }
    }
    image.key[0] = image.key[1] = image.key[2] = -1;
}

// RGB to grey where the pixels lie: each grey byte is written at or before
// the RGB bytes it comes from.
void rgb_to_grey(quillo_raster &image) {
    size_t pixels = size_t(image.width) * size_t(image.height);
    unsigned char *p = image.pixels;
    for (size_t i = 0; i < pixels; i++) p[i] = luminance(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    shrink_to(image, quillo_grey, 8);
}

// An indexed image made grey: 8-bit indices become grey levels where they
// lie (the same bytes, without the palette); fewer bits keep their indices,
// into a palette of grey levels.
void indexed_to_grey(quillo_raster &image) {
    unsigned char grey_of[256] = {};
    for (int i = 0; i < image.palette_entries; i++) {
        grey_of[i] = luminance(image.palette[i][0], image.palette[i][1], image.palette[i][2]);
        image.palette[i][0] = image.palette[i][1] = image.palette[i][2] = grey_of[i];
    }
    if (image.depth != 8) return;
    size_t pixels = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < pixels; i++) image.pixels[i] = grey_of[image.pixels[i]];
    image.layout = quillo_grey;
    image.palette_entries = 0;
}

}   // namespace

void apply_load_options(quillo_raster &image, const image_load_options &options) {
    // A JPEG carried as it is may come without pixels; -M is then the
    // decoder's to apply.
    if (!image.pixels) return;
    switch (image.layout) {
    case quillo_bits:
        if (options.polarity == 0) invert_bits(image);
        // The two colours of a 1-bit image follow the bits through an
        // inversion: a file's value 1 keeps its colour wherever it is shown.
        if (options.colorize) {
            set_colour(image.foreground, options.foreground);
            set_colour(image.background, options.background);
        } else if (options.monochrome) {
            make_grey(image.foreground);
            make_grey(image.background);
        }
        break;
    case quillo_grey: break;
    case quillo_rgb:
        if (!options.monochrome) break;
        if (image.key[0] >= 0) key_to_mask(image);
        rgb_to_grey(image);
        break;
    case quillo_indexed:
        if (!options.monochrome) break;
        if (image.key[0] >= 0 && image.depth == 8) key_to_mask(image);
        indexed_to_grey(image);
        break;
    }
    // -M writes the decoded pixels, in grey, rather than a JPEG's own data.
    if (options.monochrome && image.jpeg) {
        zem_free(image.jpeg);
        image.jpeg = nullptr;
        image.jpeg_bytes = 0;
    }
}

namespace {

// Asks for the image's memory in huge pages where the system gives them
// on request: a fault a 2 MiB page instead of one each 4 KiB as the rows
// are written. Only whole huge pages inside the block are named.
void prefer_huge_pages(void *block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = uintptr_t(1) << 21;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}   // namespace

void image_row_store::hold_rows(size_t rows) {
    if (rows <= rows_held) return;
    size_t height = size_t(image.height), wanted = std::max(rows, std::min(height, 2 * rows_held));
    // At least a megabyte at a time.
    wanted = std::max(wanted, std::min(height, (size_t(1) << 20) / image.row_bytes + 1));
    image.pixels = static_cast<unsigned char *>(zem_memory(image.pixels, wanted, image.row_bytes, zem_program_name));
    prefer_huge_pages(image.pixels, wanted * image.row_bytes);
    if (with_mask)
        image.mask = static_cast<unsigned char *>(
            zem_memory(image.mask, wanted, quillo_row_bytes(image.width, 1), zem_program_name));
    rows_held = wanted;
}

void image_row_store::finish() {
    if (rows_held <= size_t(image.height)) return;
    image.pixels =
        static_cast<unsigned char *>(zem_memory(image.pixels, size_t(image.height), image.row_bytes, zem_program_name));
    if (with_mask)
        image.mask = static_cast<unsigned char *>(
            zem_memory(image.mask, size_t(image.height), quillo_row_bytes(image.width, 1), zem_program_name));
}
