// The decoded image, whatever file it came from: what quillo_load_raster
// hands out and the image operations draw. Every decoder fills one in the
// same terms; nothing here describes a file format. Internal to quillo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// How `pixels` holds a pixel. Rows run top first, each `row_bytes` long,
// with no padding beyond the last byte; pixels of fewer than 8 bits fill a
// byte from its most significant bit, and the spare bits at the end of a
// row are 0.
enum quillo_layout {
    quillo_bits,      // 1 bit: a set bit is a foreground pixel, drawn in `foreground`
    quillo_grey,      // 8 bits of grey, 0 black
    quillo_rgb,       // 8 bits each of red, green, blue
    quillo_indexed,   // 1, 2, 4 or 8 bits: an entry of `palette`
};

// The colour space of a JPEG's own data.
enum quillo_jpeg_colours {
    quillo_jpeg_grey,
    quillo_jpeg_rgb,   // YCbCr or RGB: the DCT filter makes RGB of either
    quillo_jpeg_cmyk,
    quillo_jpeg_inverted_cmyk,   // Adobe's: 0 is full ink
};

// What tells a buffer from every other for as long as a page holds its
// data: the page keeps the identity, so a buffer made after this one is
// released never gets it, even at the same address. Copies of a buffer
// share it. The address is the identity; there is nothing in it.
struct quillo_identity {};

struct quillo_band_encoder;   // band_encode.h

struct quillo_raster {
    std::shared_ptr<const quillo_identity> identity;   // from quillo_empty_raster
    int width, height;                                 // pixels, from 1
    quillo_layout layout;
    int depth;               // bits a pixel in `pixels`: 1 (bits), 8 (grey), 24 (rgb), 1, 2, 4 or 8 (indexed)
    size_t row_bytes;        // (width * depth + 7) / 8
    unsigned char *pixels;   // from zem_memory, fixed from the load until quillo_free; see `jpeg`

    // quillo_bits: the colours of set and clear bits; black on white unless
    // the file or -G says otherwise. A first element below 0 leaves those
    // pixels out (transparent).
    int foreground[3];
    int background[3];

    // quillo_indexed: `palette_entries` (1 to 256) RGB triples; no pixel
    // holds an index beyond them (the decoder refuses such a file).
    int palette_entries;
    unsigned char palette[256][3];

    // Transparency, at most one of these. A mask has the image's shape, one
    // bit a pixel, rows of (width + 7) / 8 bytes, a set bit drawn (alpha >=
    // 128), a clear one left out; from zem_memory, or null. A colour key
    // leaves out the pixels of one value: an index of the palette
    // (quillo_indexed), a grey level (quillo_grey: key[0]) or an RGB triple;
    // key[0] < 0 for none.
    unsigned char *mask;
    int key[3];

    // A JPEG's own compressed bytes (the segments decoding needs, no
    // metadata), which the page carries as they are (DCTDecode); from
    // zem_memory, or null. With them `pixels` may be null:
    // the file has been decoded to be checked, not kept. width and height
    // are the upright picture's; orientation is EXIF's 1 to 8, how the
    // stored picture is turned and mirrored.
    unsigned char *jpeg;
    size_t jpeg_bytes;
    quillo_jpeg_colours jpeg_colours;
    int jpeg_orientation;

    // The pixels' bands, begun while the file was decoded, for the page
    // to finish; or null. Released before the pixels.
    std::shared_ptr<quillo_band_encoder> early_bands;
};

// Row bytes of `width` pixels of `depth` bits.
inline size_t quillo_row_bytes(int width, int depth) { return (size_t(width) * size_t(depth) + 7) / 8; }

// An empty description with an identity of its own: no pixels, no palette,
// no transparency, no JPEG; black on white.
quillo_raster quillo_empty_raster();
