// Pages Ghostscript rendered into PPM (or PGM) files, as packed 0xRRGGBB
// pixels, for the tests that compare them with an independent decoder's.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

struct packed_picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;   // 0xRRGGBB, top row first
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A P6 or P5 file of maximum value 255 (Ghostscript's has a comment); a
// P5's grey v is 0xVVVVVV. An empty picture for anything else or a file cut
// short.
inline packed_picture read_pnm_file(const std::string &path) {
    packed_picture p;
    std::string bytes = read_file(path);
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) return p;
    bool colour = bytes[1] == '6';
    // Three numbers after the magic, each possibly preceded by # comments.
    size_t at = 2;
    int numbers[3] = {};
    for (int &number : numbers) {
        while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#'))
            at = bytes[at] == '#' ? bytes.find('\n', at) : at + 1;
        if (at >= bytes.size() || !isdigit(static_cast<unsigned char>(bytes[at]))) return p;
        for (; at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[at])); at++)
            number = number * 10 + (bytes[at] - '0');
    }
    size_t start = at + 1, channels = colour ? 3 : 1, count = size_t(numbers[0]) * size_t(numbers[1]);
    if (numbers[2] != 255 || bytes.size() < start + channels * count) return p;
    p.width = numbers[0];
    p.height = numbers[1];
    p.pixels.resize(count);
    for (size_t i = 0; i < count; i++) {
        auto c = [&](size_t k) { return uint32_t(uint8_t(bytes[start + channels * i + (colour ? k : 0)])); };
        p.pixels[i] = c(0) << 16 | c(1) << 8 | c(2);
    }
    return p;
}
