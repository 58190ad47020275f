// Any bytes as a Sun rasterfile: the loader must refuse them with a reason
// or hand out a buffer that is whole and consistent, never touch memory it
// does not own, and decode the same image (or refuse with the same reason)
// whether the file comes from memory, its size known, or from a stream of
// unknown size that hands out a few bytes at a time.
//
// A file it takes is then written again in the other ways the format allows
// for the same picture, each of which must give the same image: stored data
// run-length encoded (type 2) and run-length data decoded here from the
// format's description (type 1), 24- and 32-bit pixels in red-first order
// (type 3) and back; and a 1-bit image under polarity 0 must have every bit
// inverted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

quillo_raster *load_whole(std::span<const unsigned char> file, const image_load_options &options) {
    decoder_fuzz::memory_file memory{file};
    image_file whole = image_file_over({decoder_fuzz::memory_file::read, nullptr, &memory, file.size()}, "");
    raster_header header{};
    return quillo_decode_image(whole, &header, options);
}

// --------------------------------------------------- the same picture again

using bytes = std::vector<unsigned char>;

uint32_t big_endian(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void put_big_endian(bytes &file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) file[at + size_t(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// What the header of a file the loader took says about its data.
struct file_layout {
    uint32_t depth, type;
    size_t data_at;                 // after the header and the colour map
    size_t row_bytes, data_bytes;   // as stored: rows padded to 16 bits
};

file_layout layout_of(std::span<const unsigned char> file) {
    file_layout l;
    size_t width = big_endian(&file[4]), height = big_endian(&file[8]);
    l.depth = big_endian(&file[12]);
    l.type = big_endian(&file[20]);
    l.data_at = 32 + size_t(big_endian(&file[28]));
    l.row_bytes = (width * l.depth + 15) / 16 * 2;
    l.data_bytes = l.row_bytes * height;
    return l;
}

bytes with_data(std::span<const unsigned char> file, const file_layout &l, uint32_t type, const bytes &data) {
    bytes out(file.begin(), file.begin() + ptrdiff_t(l.data_at));
    put_big_endian(out, 16, static_cast<uint32_t>(data.size()));
    put_big_endian(out, 20, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// 0x80 n v: n + 1 copies of v; 0x80 0: one 0x80; any other byte itself.
bytes run_length_encoded(const unsigned char *data, size_t length) {
    bytes out;
    for (size_t i = 0; i < length;) {
        size_t run = 1;
        while (i + run < length && run < 256 && data[i + run] == data[i]) run++;
        if (run >= 3 || data[i] == 0x80) {
            out.push_back(0x80);
            out.push_back(static_cast<unsigned char>(run - 1));
            if (run > 1) out.push_back(data[i]);
        } else {
            out.insert(out.end(), data + i, data + i + run);
        }
        i += run;
    }
    return out;
}

// Decodes until `wanted` bytes are there; what follows, even the rest of a
// run, is ignored. Fewer bytes when the data ends first.
bytes run_length_decoded(const unsigned char *data, size_t length, size_t wanted) {
    bytes out;
    for (size_t i = 0; i < length && out.size() < wanted;) {
        unsigned char byte = data[i++];
        if (byte != 0x80) {
            out.push_back(byte);
            continue;
        }
        if (i == length) break;
        size_t count = data[i++];
        if (count == 0) {
            out.push_back(0x80);
            continue;
        }
        if (i == length) break;
        out.insert(out.end(), std::min(count + 1, wanted - out.size()), data[i++]);
    }
    return out;
}

// Blue-first pixels to red-first and back: the same swap.
bytes channels_swapped(const unsigned char *data, const file_layout &l) {
    bytes out(data, data + l.data_bytes);
    size_t unit = l.depth / 8, first = l.depth == 32 ? 1 : 0;
    for (size_t row = 0; row < l.data_bytes; row += l.row_bytes)
        for (size_t at = row; at + unit <= row + l.row_bytes - l.row_bytes % unit; at += unit)
            std::swap(out[at + first], out[at + first + 2]);
    return out;
}

std::vector<bytes> same_picture_files(std::span<const unsigned char> file) {
    std::vector<bytes> files;
    file_layout l = layout_of(file);
    const unsigned char *data = file.data() + l.data_at;
    size_t available = file.size() - l.data_at;
    bytes stored;
    if (l.type == 2) {
        stored = run_length_decoded(data, available, l.data_bytes);
        // The loader took the file, so its data fills the image.
        check(stored.size() == l.data_bytes);
    } else {
        stored.assign(data, data + l.data_bytes);
    }
    // Only type 3 stores 24- and 32-bit pixels red first.
    bool colour = l.depth == 24 || l.depth == 32;
    bytes blue_first = colour && l.type == 3 ? channels_swapped(stored.data(), l) : stored;
    if (l.type != 1) files.push_back(with_data(file, l, 1, blue_first));
    if (l.type != 2) files.push_back(with_data(file, l, 2, run_length_encoded(blue_first.data(), blue_first.size())));
    if (colour && l.type != 3) files.push_back(with_data(file, l, 3, channels_swapped(blue_first.data(), l)));
    return files;
}

void check_inverted(const quillo_raster &raster, const quillo_raster &inverted) {
    check(inverted.width == raster.width && inverted.height == raster.height && inverted.depth == 1);
    size_t row = raster.row_bytes;
    unsigned char spare = raster.width % 8 ? static_cast<unsigned char>(0xff >> (raster.width % 8)) : 0;
    for (size_t y = 0; y < size_t(raster.height); y++)
        for (size_t x = 0; x < row; x++) {
            unsigned char wanted = static_cast<unsigned char>(~raster.pixels[y * row + x]);
            if (x + 1 == row) wanted = static_cast<unsigned char>(wanted & ~spare);
            check(inverted.pixels[y * row + x] == wanted);
        }
}

void check_same_picture(std::span<const unsigned char> file, const quillo_raster &raster,
                        const image_load_options &options) {
    for (const bytes &other : same_picture_files(file)) {
        quillo_raster *same = load_whole(other, options);
        check(same != nullptr);
        check(same_image(raster, *same));
        quillo_free(same);
    }
    if (raster.depth == 1 && options.polarity == 1) {
        image_load_options inverting = options;
        inverting.polarity = 0;
        quillo_raster *inverted = load_whole(file, inverting);
        check(inverted != nullptr);
        check_inverted(raster, *inverted);
        quillo_free(inverted);
    }
}

bool is_sun_raster(std::span<const unsigned char> file) {
    return file.size() >= 32 && big_endian(file.data()) == 0x59a66a95;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int orange[3] = {255, 128, 0}, clear[3] = {-1, -1, -1};
    const image_load_options choices[] = {
        {1, 0, 0, nullptr, nullptr},
        {0, 1, 1, orange, clear},
        // Two threads: a photograph's bands begin while it is decoded.
        {1, 0, 0, nullptr, nullptr, 0, 2},
    };
    std::span<const unsigned char> file(data, size);
    for (const image_load_options &options : choices) {
        raster_header header{};
        decoder_fuzz::memory_file memory{file};
        image_file whole = image_file_over({decoder_fuzz::memory_file::read, nullptr, &memory, file.size()}, "");
        quillo_raster *raster = quillo_decode_image(whole, &header, options);
        std::string reason = whole.error.text;
        decoder_fuzz::trickle_file stream{std::span<const unsigned char>(data, size)};
        image_file source =
            image_file_over({decoder_fuzz::trickle_file::read, nullptr, &stream, image_unknown_size}, "");
        raster_header again_header{};
        quillo_raster *again = quillo_decode_image(source, &again_header, options);
        if (!raster) {
            check(!reason.empty());
            check(again == nullptr);
            check(reason == source.error.text);
            continue;
        }
        check(reason.empty());
        check_raster(*raster, header);
        check(again != nullptr);
        check(std::memcmp(&header, &again_header, sizeof header) == 0);
        check(same_image(*raster, *again));
        // The loader takes every format it knows; only a Sun rasterfile
        // can be written again in its other ways.
        if (is_sun_raster(file)) check_same_picture(file, *raster, options);
        quillo_free(again);
        quillo_free(raster);
    }
    return 0;
}
