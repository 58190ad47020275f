// Writes Sun rasterfiles for tests: any type, depth and colour map, and
// deliberately broken ones. Header-only; needs nothing but the standard
// library.
//
// Typical use:
//
//     sun_image image = sun_image_of(3, 2, 8);          // 3 x 2, 8 bits
//     image.pixels = {0, 1, 2, 3, 4, 5};                // top row first
//     image.type = 2;                                   // run-length encoded
//     image.colour_map = sun_grey_map(256);             // maptype becomes 1
//     write_sun_raster(path, image);
//
// Pixels are given as values, not bytes: depth 1 takes 0 or 1 (1 is a set
// bit, black in the usual rendering), depth 8 takes 0..255, depth 24 and 32
// take 0xRRGGBB (for depth 32, bits 24..31 become the pad byte). The writer
// puts them in the file's own order (blue first except for type 3), pads
// every row to 16 bits and, for type 2, run-length encodes the whole data.
//
// For broken files, sun_raster_bytes() gives the bytes to cut or patch, and
// sun_header_bytes() writes any eight header fields as they are.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The eight header fields, in file order.
struct sun_header {
    int32_t magic = 0x59a66a95;
    int32_t width = 0, height = 0, depth = 0;
    int32_t length = 0;      // bytes of image data after the colour map
    int32_t type = 1;        // 0 old, 1 standard, 2 byte-encoded, 3 RGB order
    int32_t maptype = 0;     // 0 none, 1 equal RGB, 2 raw
    int32_t maplength = 0;   // bytes of colour map
};

// A header with these fields; the magic number is the right one.
inline sun_header sun_header_of(int width, int height, int depth, int type = 1, int maptype = 0, int maplength = 0,
                                int length = 0) {
    sun_header h;
    h.width = width;
    h.height = height;
    h.depth = depth;
    h.type = type;
    h.maptype = maptype;
    h.maplength = maplength;
    h.length = length;
    return h;
}

struct sun_image {
    int width = 0, height = 0, depth = 0;
    std::vector<uint32_t> pixels;   // width * height values, top row first
    int type = 1;
    std::vector<uint8_t> colour_map;   // all reds, then all greens, then all blues
    int maptype = -1;                  // -1: 1 with a colour map, else 0
    int32_t length = -1;               // -1: the real data length (0 for type 0)
};

inline sun_image sun_image_of(int width, int height, int depth) {
    sun_image image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.pixels.assign(size_t(width) * size_t(height), 0);
    return image;
}

// An equal-RGB map with entry i = (i, i, i).
inline std::vector<uint8_t> sun_grey_map(int entries) {
    std::vector<uint8_t> map(3 * size_t(entries));
    for (int plane = 0; plane < 3; plane++)
        for (int i = 0; i < entries; i++) map[size_t(plane * entries + i)] = uint8_t(i);
    return map;
}

// An equal-RGB map from 0xRRGGBB entries.
inline std::vector<uint8_t> sun_colour_map(const std::vector<uint32_t> &entries) {
    size_t n = entries.size();
    std::vector<uint8_t> map(3 * n);
    for (size_t i = 0; i < n; i++) {
        map[i] = uint8_t(entries[i] >> 16);
        map[n + i] = uint8_t(entries[i] >> 8);
        map[2 * n + i] = uint8_t(entries[i]);
    }
    return map;
}

inline void sun_put_32(std::string &out, int32_t value) {
    auto v = uint32_t(value);
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

inline std::string sun_header_bytes(const sun_header &h) {
    std::string out;
    for (int32_t field : {h.magic, h.width, h.height, h.depth, h.length, h.type, h.maptype, h.maplength})
        sun_put_32(out, field);
    return out;
}

// The image data as stored uncompressed: rows padded to 16 bits.
inline std::string sun_row_data(const sun_image &image) {
    size_t row_bytes = (size_t(image.width) * size_t(image.depth) + 15) / 16 * 2;
    std::string out(row_bytes * size_t(image.height), '\0');
    bool rgb_order = image.type == 3;
    for (int y = 0; y < image.height; y++) {
        char *row = out.data() + size_t(y) * row_bytes;
        for (int x = 0; x < image.width; x++) {
            uint32_t v = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            char r = char(v >> 16), g = char(v >> 8), b = char(v), pad = char(v >> 24);
            switch (image.depth) {
            case 1:
                if (v & 1) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
                break;
            case 8: row[x] = char(v); break;
            case 24: {
                char *p = row + 3 * x;
                p[0] = rgb_order ? r : b;
                p[1] = g;
                p[2] = rgb_order ? b : r;
                break;
            }
            case 32: {
                char *p = row + 4 * x;
                p[0] = pad;
                p[1] = rgb_order ? r : b;
                p[2] = g;
                p[3] = rgb_order ? b : r;
                break;
            }
            }
        }
    }
    return out;
}

// Byte-encoded (type 2) form: 0x80 n v for n + 1 copies of v (runs of 3 to
// 256, and any 0x80), 0x80 0 for a single 0x80, other bytes as they are.
inline std::string sun_rle_encode(std::string_view data) {
    std::string out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 256 && data[i + run] == data[i]) run++;
        char value = data[i];
        if (value == char(0x80) && run == 1) {
            out += char(0x80);
            out += char(0);
        } else if (run >= 3 || value == char(0x80)) {
            out += char(0x80);
            out += char(run - 1);
            out += value;
        } else {
            out.append(run, value);
        }
        i += run;
    }
    return out;
}

// The whole file.
inline std::string sun_raster_bytes(const sun_image &image) {
    std::string data = sun_row_data(image);
    if (image.type == 2) data = sun_rle_encode(data);
    sun_header h;
    h.width = image.width;
    h.height = image.height;
    h.depth = image.depth;
    h.type = image.type;
    h.maptype = image.maptype >= 0 ? image.maptype : image.colour_map.empty() ? 0 : 1;
    h.maplength = int32_t(image.colour_map.size());
    h.length = image.length >= 0 ? image.length : image.type == 0 ? 0 : int32_t(data.size());
    std::string out = sun_header_bytes(h);
    out.append(image.colour_map.begin(), image.colour_map.end());
    return out + data;
}

inline bool write_bytes_file(const std::string &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

inline bool write_sun_raster(const std::string &path, const sun_image &image) {
    return write_bytes_file(path, sun_raster_bytes(image));
}
