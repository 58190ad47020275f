// Reads a PNG into RGB triples, for comparing decoded images with their
// reference renderings. Header-only, needs zlib. Handles non-interlaced
// grey (1, 2, 4, 8 bits), RGB (8), palette (1..8) and their alpha forms at
// 8 bits (alpha dropped); anything else is reported, not guessed.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Decodes a whole PNG in memory. read_png walks the chunks, gathers header, palette and compressed
// data, inflates the data in one go, then undoes the row filters and expands each row to RGB. Rows
// must be handled top to bottom, as each may be predicted from the one above. Failure shows only
// in a non-empty error; the size and some pixels may already be filled in by then, so test error
// before using them.
struct png_image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;   // 3 bytes a pixel, top row first
    std::string error;          // empty on success
};

// PNG numbers are big-endian: bytes 0, 0, 1, 0 give 256. The casts come before the shifts because
// a byte of 128 or more, promoted to int, would overflow when shifted by 24.
inline uint32_t png_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Picks the neighbour closest to a + b - c, where a is left, b above and c above left. With 10, 20
// and 12 the estimate is 18, the distances are 8, 2 and 6, and b wins. Ties go to a, then b; the
// format fixes that order, and another would decode wrong pixels.
inline int png_paeth(int a, int b, int c) {
    int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

inline png_image read_png(const std::string &path) {
    png_image image;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test has to come first, as the comparison reads 8 bytes. A file that cannot be
    // opened yields no bytes and ends here too.
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) {
        image.error = "not a PNG file";
        return image;
    }
    int bit_depth = 0, colour_type = -1, interlace = 0;
    std::vector<uint8_t> palette, compressed;
    // The 12 bytes are what surrounds a chunk's data: 4 of length, 4 of type and 4 of checksum.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = png_be32(&file[at]);
        std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        if (at + 12 + length > file.size()) {
            image.error = "truncated chunk " + type;
            return image;
        }
        const uint8_t *data = &file[at + 8];
        if (type == "IHDR") {
            image.width = int(png_be32(data));
            image.height = int(png_be32(data + 4));
            bit_depth = data[8];
            colour_type = data[9];
            interlace = data[12];
        } else if (type == "PLTE") {
            palette.assign(data, data + length);
        } else if (type == "IDAT") {
            // The image data is one zlib stream that may be cut anywhere into several chunks, so
            // the pieces are joined in file order before inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    // An unknown colour type, or the initial -1 when no header chunk was met, gives 0 channels and
    // is refused below.
    int channels = colour_type == 0   ? 1
                   : colour_type == 2 ? 3
                   : colour_type == 3 ? 1
                   : colour_type == 4 ? 2
                   : colour_type == 6 ? 4
                                      : 0;
    bool supported = channels != 0 && interlace == 0 &&
                     (bit_depth == 8 || ((colour_type == 0 || colour_type == 3) && bit_depth < 8));
    if (!supported || image.width <= 0 || image.height <= 0) {
        image.error = "unsupported PNG form";
        return image;
    }
    size_t bits_per_pixel = size_t(channels) * size_t(bit_depth);
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes.
    size_t row_bytes = (size_t(image.width) * bits_per_pixel + 7) / 8;
    // Distance in bytes to the left neighbour that the filters use: 3 for RGB, 4 with alpha, and 1
    // for pixels smaller than a byte.
    size_t step = bits_per_pixel >= 8 ? bits_per_pixel / 8 : 1;
    // Each row is preceded by one byte naming its filter, hence the extra 1.
    std::vector<uint8_t> raw(size_t(image.height) * (row_bytes + 1));
    // Holds the room available on the way in and the bytes produced on the way out, so a stream
    // that is too short is caught by the comparison and one that is too long by the return code.
    uLongf raw_size = uLongf(raw.size());
    if (uncompress(raw.data(), &raw_size, compressed.data(), uLong(compressed.size())) != Z_OK ||
        raw_size != raw.size()) {
        image.error = "bad compressed data";
        return image;
    }
    // The row above the first counts as all zeros.
    std::vector<uint8_t> previous(row_bytes, 0), row(row_bytes);
    image.rgb.resize(3 * size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; y++) {
        const uint8_t *line = &raw[size_t(y) * (row_bytes + 1)];
        int filter = line[0];
        for (size_t i = 0; i < row_bytes; i++) {
            // Neighbours come from rows already decoded, not from the filtered bytes, and count as
            // 0 left of the edge.
            int a = i >= step ? row[i - step] : 0, b = previous[i], c = i >= step ? previous[i - step] : 0;
            int predicted = filter == 0   ? 0
                            : filter == 1 ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                                          : png_paeth(a, b, c);
            // The cast keeps the sum modulo 256, as the filters require: 200 + 100 becomes 44.
            row[i] = uint8_t(line[1 + i] + predicted);
        }
        // Filter numbers above 4 went through the Paeth branch above; the row is dropped here
        // before any of its pixels are stored.
        if (filter > 4) {
            image.error = "bad filter type";
            return image;
        }
        for (int x = 0; x < image.width; x++) {
            uint8_t *out = &image.rgb[3 * (size_t(y) * size_t(image.width) + size_t(x))];
            if (bit_depth < 8) {
                size_t bit = size_t(x) * size_t(bit_depth);
                int max = (1 << bit_depth) - 1;
                // The leftmost pixel sits in the highest bits. At 2 bits, pixel 1 starts at bit 2,
                // so the byte is shifted right by 4 and masked with 3.
                int v = (row[bit / 8] >> (8 - bit_depth - int(bit % 8))) & max;
                if (colour_type == 3) {
                    // Tests the last of the entry's three bytes, so index 5 needs a palette of at
                    // least 18 bytes.
                    if (size_t(3 * v + 2) >= palette.size()) {
                        image.error = "palette index out of range";
                        return image;
                    }
                    out[0] = palette[3 * size_t(v)];
                    out[1] = palette[3 * size_t(v) + 1];
                    out[2] = palette[3 * size_t(v) + 2];
                } else {
                    // Stretches the grey range to 0..255: at 4 bits, 7 becomes 119 and 15 becomes
                    // 255.
                    out[0] = out[1] = out[2] = uint8_t(v * 255 / max);
                }
                continue;
            }
            // At 8 bits step is the whole pixel, so any alpha byte is stepped over.
            const uint8_t *p = &row[size_t(x) * step];
            if (colour_type == 3) {
                if (size_t(3 * p[0] + 2) >= palette.size()) {
                    image.error = "palette index out of range";
                    return image;
                }
                out[0] = palette[3 * size_t(p[0])];
                out[1] = palette[3 * size_t(p[0]) + 1];
                out[2] = palette[3 * size_t(p[0]) + 2];
            } else if (channels <= 2) {
                out[0] = out[1] = out[2] = p[0];
            } else {
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
            }
        }
        // Must follow the decoding of the row, since the next one takes its b and c from here.
        previous = row;
    }
    return image;
}
