// Decoders for what quillo writes into image data, written from the
// descriptions of PostScript's filters, for tests and fuzz targets:
// ASCII85Decode (with the layout rules quillo keeps), FlateDecode through
// zlib, and the PNG predictors.
// Header-only; each returns false with a reason when its input is not
// what the filter accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

using byte_string = std::vector<unsigned char>;

// ASCII85 text as quillo lays it out: lines of at most 255 characters, none
// starting with '%', the data ending in "~>" on one line and a newline.
inline bool decode_ascii85(std::string_view text, byte_string &out, std::string &why) {
    out.clear();
    size_t line_start = 0;
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') {
            if (i - line_start > 255) return why = "a line over 255 characters", false;
            line_start = i + 1;
        } else if (i == line_start && text[i] == '%') {
            return why = "a line starting with %", false;
        }
    size_t end = text.find('~');
    if (end == std::string_view::npos) return why = "no end marker", false;
    if (text.substr(end) != "~>\n") return why = "the end marker is not \"~>\" and a newline", false;
    uint32_t tuple = 0;
    int count = 0;
    for (size_t i = 0; i < end; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') continue;
        if (c == 'z') {
            if (count != 0) return why = "z inside a group", false;
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (c < '!' || c > 'u') return why = "a character outside the alphabet", false;
        uint64_t next = uint64_t(tuple) * 85 + (c - '!');
        if (count == 4 && next > 0xffffffffu) return why = "a group beyond 32 bits", false;
        tuple = static_cast<uint32_t>(next);
        if (++count == 5) {
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(tuple >> shift));
            tuple = 0;
            count = 0;
        }
    }
    if (count == 1) return why = "a final group of one character", false;
    if (count > 1) {
        uint64_t padded = tuple;
        for (int i = count; i < 5; i++) padded = padded * 85 + 84;
        if (padded > 0xffffffffu) return why = "a final group beyond 32 bits", false;
        for (int i = 0; i < count - 1; i++) out.push_back(static_cast<unsigned char>(padded >> (24 - 8 * i)));
    }
    return true;
}

// A whole zlib stream, and nothing after it.
inline bool inflate_all(const byte_string &in, byte_string &out, std::string &why) {
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return why = "inflateInit failed", false;
    stream.next_in = const_cast<Bytef *>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    unsigned char piece[1 << 16];
    int result;
    do {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
    } while (result == Z_OK);
    size_t left = stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return why = "the zlib stream is broken or cut", false;
    if (left != 0) return why = "data after the zlib stream", false;
    return true;
}

// Rows of `row_bytes` each led by a PNG filter type (0 None, 1 Sub, 2 Up,
// 3 Average, 4 Paeth), with `bpp` bytes per pixel, back to plain rows.
inline bool unpredict_png(const byte_string &in, size_t row_bytes, size_t bpp, byte_string &out, std::string &why) {
    out.clear();
    if (in.size() % (row_bytes + 1) != 0) return why = "not a whole number of tagged rows", false;
    size_t rows = in.size() / (row_bytes + 1);
    out.resize(rows * row_bytes);
    for (size_t r = 0; r < rows; r++) {
        const unsigned char *tagged = in.data() + r * (row_bytes + 1);
        unsigned char *row = out.data() + r * row_bytes;
        const unsigned char *above = r > 0 ? row - row_bytes : nullptr;
        int type = tagged[0];
        if (type > 4) return why = "an unknown filter type", false;
        for (size_t i = 0; i < row_bytes; i++) {
            int x = tagged[1 + i];
            int a = i >= bpp ? row[i - bpp] : 0, b = above ? above[i] : 0, c = above && i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break;
            }
            row[i] = static_cast<unsigned char>(x + predicted);
        }
    }
    return true;
}
