// The image decoders behind quillo_load_raster, and what they share.
//
// Adding a format: write `<format>_decode` in its own file, quillo/<format>_
// decode.cpp (add it to quillo/CMakeLists.txt, and its library there too).
// It reads the image_file from the front, or at any offset (image_file.h),
// and fills a quillo_raster (decoded_image.h) in the common layout: 1-bit,
// 8-bit grey, RGB or indexed with its palette, the transparency as a mask or
// a colour key, and nothing of the user's options: -M, -I and -G are applied
// afterwards, by apply_load_options, the same way for every format. A
// decoder checks the image's size with image_check_size, and the file's
// size (image_file_remaining) against what the image needs, before it takes
// the image's memory; it takes memory from zem_memory and leaves it in the
// quillo_raster even when it fails, for the loader frees it; it reports a
// failure with image_fail (the reason alone, "truncated image data": the
// loader adds the program's and the file's names) and returns false. No
// library may print or end the run on its own. Then add a line to the table
// in image_load.cpp, the format's first bytes, and its decoder to
// decoder_of there.
#pragma once

#include <cstdint>

#include "decoded_image.h"
#include "image_file.h"
#include "quillo.h"

// The decoders' common measures of a sample. 16 bits become 8 to nearest
// (v / 257, rounded); an 8-bit alpha draws its pixel from half up.
inline uint8_t level_16_to_8(unsigned v) { return static_cast<uint8_t>((v + 128) / 257); }
inline bool alpha_drawn(unsigned alpha8) { return alpha8 >= 128; }

// What the user asked of the load (rastplot's -I, -M, -G).
struct image_load_options {
    int polarity;            // 0 inverts 1-bit images
    int monochrome;          // colour becomes grey
    int colorize;            // 1-bit images take foreground and background
    const int *foreground;   // triples of the caller, or null
    const int *background;
    int verbose = 0;   // warnings that do not stop a decoder are shown
    // Threads the page compresses with: from 2, a decoder may begin the
    // compression of rows that nothing changes once decoded.
    int threads = 1;
};

// Tells the format by the file's first bytes and decodes it with that
// format's decoder, then applies the options: what quillo_load_raster does
// with the file it opens. Null on failure with the reason in file.error,
// which is "" after a success; `header` (may be null) is written only on
// success.
quillo_raster *quillo_decode_image(image_file &file, raster_header *header, const image_load_options &options);

// A decoder: true with `image` filled in, or false with the reason recorded
// in the file (image_fail).
// The options are there for what they save (a JPEG decoded only to be
// checked, say); they are applied by apply_load_options, not by decoders.
using image_decoder = bool (*)(image_file &file, const image_load_options &options, quillo_raster &image);

bool sun_raster_decode(image_file &file, const image_load_options &options, quillo_raster &image);
bool pnm_decode(image_file &file, const image_load_options &options, quillo_raster &image);
bool png_decode(image_file &file, const image_load_options &options, quillo_raster &image);
bool jpeg_decode(image_file &file, const image_load_options &options, quillo_raster &image);
bool tiff_decode(image_file &file, const image_load_options &options, quillo_raster &image);

// The one pass of the user's options over a decoded image, for every
// format: -M turns colour into grey by the YIQ luminance (the palette and
// a 1-bit image's colours too); -I inverts the bits of a 1-bit image; -G
// gives a 1-bit image its two colours. Memory from zem_memory.
void apply_load_options(quillo_raster &image, const image_load_options &options);

// YIQ luminance, rounded to nearest.
inline unsigned char luminance(unsigned red, unsigned green, unsigned blue) {
    return static_cast<unsigned char>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// The largest image buffer a load takes, whatever the file says: a corrupt
// or hostile header never decides how much memory the load takes.
constexpr uint64_t image_max_bytes = uint64_t(1) << 30;

// The image's rows as the data comes. When the file's size is not known (a
// pipe), a header that lies would otherwise decide the memory taken: the
// buffer grows with the rows read, doubling, at least a megabyte at a time.
// With the size known, and checked, all rows at once.
struct image_row_store {
    quillo_raster &image;   // width, height and row_bytes set
    size_t rows_held = 0;
    bool with_mask = false;   // image.mask grows with the rows too
    // Room for rows [0, rows) in image.pixels (and image.mask); may move
    // the buffers. New rows are zero.
    void hold_rows(size_t rows);
    // Trims the buffers to the image's height.
    void finish();
};

// Whether an image of width x height pixels of `depth` bits (as it will be
// held, and `extra_bits` more a pixel for a mask or the like) may be
// loaded: false with "invalid image size" or "image of W x H pixels is too
// large" recorded.
bool image_check_size(image_file &file, int64_t width, int64_t height, int depth, int extra_bits = 0);
