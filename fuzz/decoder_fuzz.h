// What the image decoders' fuzz targets share: any bytes as an image file,
// from memory (size known, seekable) or as a stream handed out a few bytes
// at a time (size unknown, front to back only), and the checks every
// decoded image must pass. A decoder must refuse the bytes with a reason,
// or hand out an image that is whole and consistent, without touching
// memory it does not own, printing, or ending the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "decoded_image.h"
#include "image_decoders.h"
#include "image_file.h"
#include "quillo.h"
#include "zem.h"

namespace decoder_fuzz {

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct memory_file {
    std::span<const unsigned char> data;
    size_t at = 0;
    static ptrdiff_t read(void *context, unsigned char *out, size_t length) {
        auto *self = static_cast<memory_file *>(context);
        size_t count = std::min(length, self->data.size() - std::min(self->at, self->data.size()));
        if (count) std::memcpy(out, self->data.data() + self->at, count);
        self->at += count;
        return ptrdiff_t(count);
    }
    static bool seek(void *context, uint64_t offset) {
        static_cast<memory_file *>(context)->at = size_t(std::min<uint64_t>(offset, SIZE_MAX));
        return true;
    }
};

// Pieces of 1 to 64 bytes, their sizes taken from the bytes themselves.
struct trickle_file {
    std::span<const unsigned char> data;
    size_t at = 0;
    static ptrdiff_t read(void *context, unsigned char *out, size_t length) {
        auto *self = static_cast<trickle_file *>(context);
        if (self->at >= self->data.size()) return 0;
        size_t count = std::min({length, self->data.size() - self->at, size_t(1) + self->data[self->at] % 64});
        std::memcpy(out, self->data.data() + self->at, count);
        self->at += count;
        return ptrdiff_t(count);
    }
};

inline unsigned pixel_at(const unsigned char *row, size_t x, int depth) {
    if (depth == 8) return row[x];
    unsigned per_byte = 8 / unsigned(depth);
    return unsigned(row[x / per_byte]) >> (unsigned(depth) * (per_byte - 1 - unsigned(x % per_byte))) &
           ((1u << depth) - 1);
}

inline void check_spare_bits(const unsigned char *row, size_t width, int depth) {
    size_t used = width * size_t(depth) % 8;
    if (used) check((row[(width * size_t(depth) - 1) / 8] & (0xff >> used)) == 0);
}

// Every field in range and every byte of the buffers read.
inline void check_image(const quillo_raster &image) {
    check(image.width >= 1 && image.height >= 1);
    size_t width = size_t(image.width), height = size_t(image.height);
    switch (image.layout) {
    case quillo_bits: check(image.depth == 1); break;
    case quillo_grey: check(image.depth == 8); break;
    case quillo_rgb: check(image.depth == 24); break;
    case quillo_indexed:
        check(image.depth == 1 || image.depth == 2 || image.depth == 4 || image.depth == 8);
        check(image.palette_entries >= 1 && image.palette_entries <= 256);
        check(image.key[0] < image.palette_entries);
        break;
    default: check(false);
    }
    check(image.row_bytes == quillo_row_bytes(image.width, image.depth));
    check(image.pixels || image.jpeg);
    if (image.jpeg) {
        check(image.jpeg_bytes > 0 && image.jpeg_orientation >= 1 && image.jpeg_orientation <= 8);
        unsigned sum = 0;
        for (size_t i = 0; i < image.jpeg_bytes; i++) sum += image.jpeg[i];
        check(sum != UINT32_MAX);
    }
    if (image.pixels)
        for (size_t y = 0; y < height; y++) {
            const unsigned char *row = image.pixels + y * image.row_bytes;
            if (image.depth < 8) check_spare_bits(row, width, image.depth);
            if (image.layout == quillo_indexed)
                for (size_t x = 0; x < width; x++)
                    check(pixel_at(row, x, image.depth) < unsigned(image.palette_entries));
        }
    if (image.mask) {
        check(image.key[0] < 0);
        size_t mask_row = quillo_row_bytes(image.width, 1);
        for (size_t y = 0; y < height; y++) check_spare_bits(image.mask + y * mask_row, width, 1);
    }
}

inline bool same_image(const quillo_raster &a, const quillo_raster &b) {
    if (a.width != b.width || a.height != b.height || a.layout != b.layout || a.depth != b.depth) return false;
    if ((a.pixels == nullptr) != (b.pixels == nullptr) || (a.mask == nullptr) != (b.mask == nullptr)) return false;
    size_t bytes = a.row_bytes * size_t(a.height), mask_bytes = quillo_row_bytes(a.width, 1) * size_t(a.height);
    return (!a.pixels || std::memcmp(a.pixels, b.pixels, bytes) == 0) &&
           (!a.mask || std::memcmp(a.mask, b.mask, mask_bytes) == 0) && a.palette_entries == b.palette_entries &&
           std::memcmp(a.key, b.key, sizeof a.key) == 0 && a.jpeg_bytes == b.jpeg_bytes &&
           a.jpeg_orientation == b.jpeg_orientation;
}

// Decodes through the decoder and the options' pass; null with the reason
// in `reason` when refused.
inline quillo_raster *decode(image_decoder decoder, image_source source, const image_load_options &options,
                             std::string &reason) {
    image_file file = image_file_over(source, "fuzz");
    auto *image =
        new (zem_memory(nullptr, 1, sizeof(quillo_raster), zem_program_name)) quillo_raster(quillo_empty_raster());
    bool done = decoder(file, options, *image);
    reason = file.error.text;
    if (!done) {
        check(!reason.empty());
        quillo_free(image);
        return nullptr;
    }
    check(reason.empty());
    apply_load_options(*image, options);
    return image;
}

// The bytes from memory under two sets of options, and once more as a
// stream when the format is read front to back: the stream gives the same
// image, or is refused too.
inline void run(image_decoder decoder, const uint8_t *data, size_t size, bool streamable) {
    static const int orange[3] = {255, 128, 0}, clear[3] = {-1, -1, -1};
    const image_load_options choices[] = {{1, 0, 0, nullptr, nullptr}, {0, 1, 1, orange, clear}};
    std::span<const unsigned char> bytes(data, size);
    for (const image_load_options &options : choices) {
        memory_file memory{bytes};
        std::string reason;
        quillo_raster *image = decode(decoder, {memory_file::read, memory_file::seek, &memory, size}, options, reason);
        if (image) check_image(*image);
        if (streamable) {
            trickle_file stream{bytes};
            std::string again_reason;
            quillo_raster *again =
                decode(decoder, {trickle_file::read, nullptr, &stream, image_unknown_size}, options, again_reason);
            check((image == nullptr) == (again == nullptr));
            if (image && again) check(same_image(*image, *again));
            quillo_free(again);
        }
        quillo_free(image);
    }
}

}   // namespace decoder_fuzz
