// netpbm's PNM: P1 to P3 (plain, samples as decimal text) and P4 to P6
// (raw), bitmaps, grey and RGB, maxval up to 65535. A bitmap's 1 is black,
// a set bit of the common layout; grey and RGB samples are scaled from
// maxval to 0..255, rounded to nearest. Only the first image of a file is
// read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image_decoders.h"
#include "zem.h"

namespace {

// The file read a buffer at a time, for the header and for plain samples.
struct text_reader {
    image_file &file;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 16);
    size_t at = 0, end = 0;
    bool failed = false;   // a read error, its reason recorded

    // The next byte, or -1 at the end of the file (or after a read error).
    int next() {
        if (at == end) {
            ptrdiff_t got = image_file_read(file, buffer.data(), buffer.size());
            if (got <= 0) {
                failed = got < 0;
                return -1;
            }
            at = 0;
            end = size_t(got);
        }
        return buffer[at++];
    }
    // Bytes read from the file but not handed out: raw data starts here.
    size_t held() const { return end - at; }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips blanks and comments (from '#' to the end of the line); the next
// byte, or -1.
int skip_to_token(text_reader &in) {
    for (;;) {
        int c = in.next();
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != -1) c = in.next();
            if (c == -1) return -1;
        } else if (!is_space(c)) {
            return c;
        }
    }
}

// The byte that ends a number: a comment right after it counts as the end
// of its line, as netpbm reads it, so that "255#c\n" ends the header.
int end_of_number(text_reader &in, int c) {
    if (c != '#') return c;
    while (c != '\n' && c != '\r' && c != -1) c = in.next();
    return c;
}

// A decimal number of the header: false when there is none. Values beyond
// 2^31 stick there, to be refused as too large.
bool read_number(text_reader &in, int64_t &value, int &after) {
    int c = skip_to_token(in);
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = in.next()) value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(1) << 31);
    after = end_of_number(in, c);
    return true;
}

struct pnm_header {
    int kind;   // 1 to 6: P1 .. P6
    int64_t width, height, maxval;
    bool plain() const { return kind <= 3; }
    int channels() const { return kind == 3 || kind == 6 ? 3 : 1; }
    bool bitmap() const { return kind == 1 || kind == 4; }
};

bool read_header(text_reader &in, pnm_header &h) {
    int p = in.next(), digit = in.next();
    if (p != 'P' || digit < '1' || digit > '6') {
        if (in.failed) return false;
        image_fail(in.file, p == -1 || digit == -1 ? "truncated header" : "not a PNM image");
        return false;
    }
    h.kind = digit - '0';
    int after = 0;
    h.maxval = 1;
    if (!read_number(in, h.width, after) || !read_number(in, h.height, after) ||
        (!h.bitmap() && !read_number(in, h.maxval, after))) {
        if (!in.failed) image_fail(in.file, "truncated or invalid header");
        return false;
    }
    // One blank ends the header; the raw data follows it at once.
    if (!is_space(after)) {
        if (!in.failed) image_fail(in.file, after == -1 ? "truncated header" : "invalid header");
        return false;
    }
    if (h.maxval < 1 || h.maxval > 65535) {
        image_fail(in.file, "invalid maxval %lld (1 to 65535)", static_cast<long long>(h.maxval));
        return false;
    }
    return true;
}

// The least bytes of data the image needs: raw samples, or for plain text
// a character and a blank a sample (bitmaps' digits may run together).
uint64_t least_data_bytes(const pnm_header &h) {
    uint64_t width = uint64_t(h.width), height = uint64_t(h.height), samples = width * height * uint64_t(h.channels());
    if (h.kind == 4) return (width + 7) / 8 * height;
    if (h.kind == 1) return samples;
    if (h.plain()) return 2 * samples - 1;
    return samples * (h.maxval > 255 ? 2 : 1);
}

// Sample scaling from 0..maxval to 0..255, rounded to nearest.
inline unsigned char scaled(unsigned value, unsigned maxval) {
    return static_cast<unsigned char>((value * 255u + maxval / 2) / maxval);
}

// A plain sample: a decimal number up to maxval.
bool read_plain_sample(text_reader &in, unsigned maxval, unsigned &value) {
    int c = skip_to_token(in);
    if (c < '0' || c > '9') {
        if (!in.failed) image_fail(in.file, c == -1 ? "truncated image data" : "invalid sample in the image data");
        return false;
    }
    uint64_t v = 0;
    for (; c >= '0' && c <= '9'; c = in.next()) v = std::min<uint64_t>(v * 10 + unsigned(c - '0'), 1u << 20);
    end_of_number(in, c);
    if (v > maxval) {
        image_fail(in.file, "sample value %llu above the maxval %u", static_cast<unsigned long long>(v), maxval);
        return false;
    }
    value = unsigned(v);
    return !in.failed;
}

// A plain bitmap's pixel: a 0 or 1, blanks and comments between them
// optional.
bool read_plain_bit(text_reader &in, bool &set) {
    int c = skip_to_token(in);
    if (c != '0' && c != '1') {
        if (!in.failed) image_fail(in.file, c == -1 ? "truncated image data" : "invalid sample in the image data");
        return false;
    }
    set = c == '1';
    return true;
}

bool read_plain(text_reader &in, const pnm_header &h, image_row_store &store) {
    quillo_raster &image = store.image;
    unsigned maxval = unsigned(h.maxval);
    size_t width = size_t(h.width), samples_per_row = width * size_t(h.channels());
    for (size_t y = 0; y < size_t(h.height); y++) {
        store.hold_rows(y + 1);
        unsigned char *row = image.pixels + y * image.row_bytes;
        std::memset(row, 0, image.row_bytes);
        for (size_t x = 0; x < samples_per_row; x++) {
            if (h.bitmap()) {
                bool set = false;
                if (!read_plain_bit(in, set)) return false;
                if (set) row[x / 8] = static_cast<unsigned char>(row[x / 8] | 0x80 >> (x % 8));
            } else {
                unsigned value = 0;
                if (!read_plain_sample(in, maxval, value)) return false;
                row[x] = scaled(value, maxval);
            }
        }
    }
    return true;
}

// Raw rows: the bytes the reader holds first, then the file.
bool read_raw(text_reader &in, const pnm_header &h, image_row_store &store) {
    quillo_raster &image = store.image;
    unsigned maxval = unsigned(h.maxval);
    size_t bytes_per_sample = maxval > 255 ? 2 : 1;
    size_t file_row = h.kind == 4 ? image.row_bytes : size_t(h.width) * size_t(h.channels()) * bytes_per_sample;
    bool as_is = h.kind == 4 || maxval == 255;
    std::vector<unsigned char> scratch(as_is ? 0 : file_row);
    auto read_bytes = [&](unsigned char *out, size_t length) {
        size_t from_buffer = std::min(length, in.held());
        std::memcpy(out, in.buffer.data() + in.at, from_buffer);
        in.at += from_buffer;
        return image_file_read_exact(in.file, out + from_buffer, length - from_buffer);
    };
    // The spare bits of a bitmap's last byte are clear in the common layout.
    size_t spare = image.row_bytes * 8 - size_t(image.width);
    unsigned char last_mask = h.kind == 4 ? static_cast<unsigned char>(0xff << spare) : 0xff;
    for (size_t y = 0; y < size_t(h.height); y++) {
        store.hold_rows(y + 1);
        unsigned char *row = image.pixels + y * image.row_bytes;
        if (as_is) {
            if (!read_bytes(row, file_row)) return false;
            row[image.row_bytes - 1] &= last_mask;
            continue;
        }
        if (!read_bytes(scratch.data(), file_row)) return false;
        size_t samples = file_row / bytes_per_sample;
        for (size_t i = 0; i < samples; i++) {
            unsigned value = bytes_per_sample == 2 ? unsigned(scratch[2 * i]) << 8 | scratch[2 * i + 1] : scratch[i];
            if (value > maxval) {
                image_fail(in.file, "sample value %u above the maxval %u", value, maxval);
                return false;
            }
            row[i] = scaled(value, maxval);
        }
    }
    return true;
}

}   // namespace

bool pnm_decode(image_file &file, const image_load_options &, quillo_raster &image) {
    text_reader in{file};
    pnm_header h{};
    if (!read_header(in, h)) return false;
    int depth = h.bitmap() ? 1 : 8 * h.channels();
    if (!image_check_size(file, h.width, h.height, depth)) return false;
    // A file too short for its header is read as one of unknown size: rows
    // as they come, so that it fails where a stream of it fails, at its
    // first bad sample or at its end, with the same reason.
    uint64_t remaining = image_file_remaining(file);
    bool whole = remaining != image_unknown_size && remaining + in.held() >= least_data_bytes(h);
    image.width = int(h.width);
    image.height = int(h.height);
    image.layout = h.bitmap() ? quillo_bits : h.channels() == 3 ? quillo_rgb : quillo_grey;
    image.depth = depth;
    image.row_bytes = quillo_row_bytes(image.width, depth);
    // Rows as they come when the size is unknown: a header that lies takes
    // no more memory than the data that really comes.
    image_row_store store{image};
    if (whole) store.hold_rows(size_t(image.height));
    if (!(h.plain() ? read_plain(in, h, store) : read_raw(in, h, store))) return false;
    store.finish();
    return true;
}
