// Any bytes through every image data encoder of quillo (ASCII85 alone,
// Flate with and without the PNG predictors), then back through
// decoders written from the filters' descriptions: the round trip must be
// exact, the reported length the text's, and the text laid out as a page
// needs it (short lines, none starting with '%', "~>" whole at the end).
//
// The first three bytes choose: the encoder, the row length, and the bytes
// per pixel of the predictors with the zlib level; the rest are the pixels.
#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/data/ps_decoders.h"
#include "encode_internal.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void append(void *context, const char *data, size_t length) {
    check(length > 0);
    static_cast<std::string *>(context)->append(data, length);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    int encoder = data[0] % 3;
    size_t row_bytes = 1 + data[1] % 97;
    int bytes_per_pixel = 1 + data[2] % 4, level = data[2] / 4 % 10;
    const unsigned char *pixels = data + 3;
    size_t length = size - 3;
    int rows = static_cast<int>(length / row_bytes);
    byte_string expected, decoded, stage, stage2;
    std::string text, why;
    quillo_sink sink{append, &text};
    size_t written = 0;
    switch (encoder) {
    case 0:
        written = quillo_encode_ascii85(pixels, length, sink);
        check(decode_ascii85(text, decoded, why));
        expected.assign(pixels, pixels + length);
        break;
    case 1:
        written = quillo_encode_flate({pixels, length, length ? 1 : 0, 0}, level, sink);
        check(decode_ascii85(text, stage, why));
        check(inflate_all(stage, decoded, why));
        expected.assign(pixels, pixels + length);
        break;
    default:
        written = quillo_encode_flate({pixels, row_bytes, rows, bytes_per_pixel}, level, sink);
        check(decode_ascii85(text, stage, why));
        check(inflate_all(stage, stage2, why));
        check(unpredict_png(stage2, row_bytes,
                            row_bytes < size_t(bytes_per_pixel) ? row_bytes : size_t(bytes_per_pixel), decoded, why));
        expected.assign(pixels, pixels + row_bytes * size_t(rows));
        break;
    }
    check(written == text.size());
    check(decoded == expected);
    return 0;
}
