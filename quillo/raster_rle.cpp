// Byte-encoded (type 2) rasterfile data: 0x80 n v is n + 1 copies of v,
// 0x80 0 is a single 0x80, every other byte stands for itself.
#include <algorithm>
#include <cstring>

#include "raster_decode.h"

namespace {
constexpr unsigned char escape_byte = 0x80;
}

size_t rle_most_decoded(size_t encoded_bytes) {
    // Three bytes give at most a run of 256; what is left over is literal.
    return encoded_bytes / 3 * 256 + encoded_bytes % 3;
}

rle_status rle_decode(std::span<const unsigned char> in, std::span<unsigned char> out) {
    const unsigned char *p = in.data(), *end = p + in.size();
    unsigned char *o = out.data(), *o_end = o + out.size();
    while (o < o_end) {
        if (p == end)
            return rle_truncated;
        // Literal stretches go in one copy rather than byte by byte.
        size_t room = std::min(size_t(end - p), size_t(o_end - o));
        auto *escape = static_cast<const unsigned char *>(std::memchr(p, escape_byte, room));
        size_t literal = escape ? size_t(escape - p) : room;
        std::memcpy(o, p, literal);
        o += literal;
        p += literal;
        if (!escape)
            continue;
        if (end - p < 2)
            return rle_truncated;
        size_t count = p[1];
        if (count == 0) {
            *o++ = escape_byte;
            p += 2;
            continue;
        }
        if (end - p < 3)
            return rle_truncated;
        // A run past the last row means a corrupt file, not data to clip.
        if (count + 1 > size_t(o_end - o))
            return rle_overrun;
        std::memset(o, p[2], count + 1);
        o += count + 1;
        p += 3;
    }
    return rle_ok;
}
