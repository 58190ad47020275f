// Any bytes as a Sun rasterfile: the loader must refuse them with a reason
// or hand out a buffer that is whole and consistent, never touch memory it
// does not own, and decode the same image (or refuse with the same reason)
// whether the file comes from memory, its size known, or from a stream of
// unknown size that hands out a few bytes at a time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "raster.h"
#include "raster_decode.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool same_image(const quillo_raster &a, const quillo_raster &b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.row_bytes == b.row_bytes &&
           std::memcmp(a.pixels, b.pixels, a.row_bytes * size_t(a.height)) == 0 &&
           std::memcmp(a.foreground, b.foreground, sizeof a.foreground) == 0 &&
           std::memcmp(a.background, b.background, sizeof a.background) == 0;
}

void check_raster(const quillo_raster &raster, const raster_header &header) {
    check(raster.width >= 1 && raster.height >= 1);
    check(raster.depth == 1 || raster.depth == 8 || raster.depth == 24);
    check(header.width == raster.width && header.height == raster.height && header.depth == raster.depth);
    size_t row = raster.depth == 1 ? (size_t(raster.width) + 7) / 8 : size_t(raster.width) * size_t(raster.depth / 8);
    check(raster.row_bytes == row);
    if (raster.depth == 1 && raster.width % 8 != 0)
        for (int y = 0; y < raster.height; y++)
            check((raster.pixels[size_t(y) * row + row - 1] & (0xff >> (raster.width % 8))) == 0);
}

// Hands out all the bytes at once and tells how many there are, as a
// regular file does.
struct whole_file {
    std::span<const unsigned char> rest;
    static ptrdiff_t read(void *context, unsigned char *out, size_t length) {
        auto *self = static_cast<whole_file *>(context);
        size_t count = std::min(length, self->rest.size());
        if (count) std::memcpy(out, self->rest.data(), count);
        self->rest = self->rest.subspan(count);
        return ptrdiff_t(count);
    }
};

// Hands out the bytes in pieces of 1 to 64 bytes, their sizes taken from
// the bytes themselves, and does not tell how many there are.
struct trickle {
    const uint8_t *data;
    size_t size, at = 0;
    static ptrdiff_t read(void *context, unsigned char *out, size_t length) {
        auto *self = static_cast<trickle *>(context);
        size_t left = self->size - self->at;
        size_t piece = self->at < self->size ? 1 + self->data[self->at] % 64 : 0;
        size_t count = std::min({length, left, piece});
        std::memcpy(out, self->data + self->at, count);
        self->at += count;
        return ptrdiff_t(count);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int orange[3] = {255, 128, 0}, clear[3] = {-1, -1, -1};
    const raster_load_options choices[] = {
        {1, 0, 0, nullptr, nullptr},
        {0, 1, 1, orange, clear},
    };
    std::span<const unsigned char> file(data, size);
    for (const raster_load_options &options : choices) {
        raster_header header{};
        whole_file memory{file};
        raster_source whole{whole_file::read, &memory, file.size()};
        quillo_raster *raster = raster_decode(whole, &header, options);
        std::string reason = quillo_last_error();
        trickle stream{data, size};
        raster_source source{trickle::read, &stream, raster_unknown_size};
        raster_header again_header{};
        raster_clear_error();
        quillo_raster *again = raster_decode(source, &again_header, options);
        if (!raster) {
            check(!reason.empty());
            check(again == nullptr);
            check(reason == quillo_last_error());
            continue;
        }
        check(reason.empty());
        check_raster(*raster, header);
        check(again != nullptr);
        check(std::memcmp(&header, &again_header, sizeof header) == 0);
        check(same_image(*raster, *again));
        quillo_free(again);
        quillo_free(raster);
    }
    return 0;
}
