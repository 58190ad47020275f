// Image data encoders: rows of pixels in, ASCII85 text of compressed data out.
#pragma once

#include <cstddef>
#include <memory>

// Takes the encoded text in chunks.
struct quillo_sink {
    void (*write)(void *context, const char *text, size_t length);
    void *context;
};

struct quillo_rows {
    const unsigned char *pixels;   // rows top first, row_bytes apart
    size_t row_bytes;
    int rows;
    int bytes_per_pixel;   // for the PNG predictors; 0: rows go unpredicted
};

// Why a Flate encoding failed.
struct quillo_encode_failure {
    int zlib_status = 0;          // Z_OK, or what zlib answered
    size_t items = 0, size = 0;   // the allocation zlib asked for and did not get, if one failed
    bool no_compressor = false;   // libdeflate could not set up a compressor
};

// An encoding made ready: everything it needs (zlib too) is set up when it
// is opened, so that running it cannot fail for want of memory, and the
// caller can write what goes before its text knowing that the text will
// follow.
struct quillo_encoder;
struct quillo_encoder_deleter {
    void operator()(quillo_encoder *encoder) const;
};
using quillo_encoder_ptr = std::unique_ptr<quillo_encoder, quillo_encoder_deleter>;

// Zlib (FlateDecode) data of the rows, each row led by its PNG predictor
// tag when bytes_per_pixel > 0 (/Predictor 15). Null when zlib cannot be set
// up (no memory, a level it does not know), with the reason in `failure`
// (may be null). Memory beyond zlib's is a few buffers of fixed size,
// whatever the rows. The rows must stay as they are until the run.
quillo_encoder_ptr quillo_open_flate(const quillo_rows &rows, int zlib_level, quillo_encode_failure *failure);
// The bytes alone, in ASCII85.
quillo_encoder_ptr quillo_open_ascii85(const unsigned char *data, size_t length);
// Writes the encoded data into the sink in ASCII85 ending with "~>\n";
// lines are at most 251 characters and none starts with '%'. Returns the
// number of characters written, or 0 when zlib failed on the way, with the
// reason in `failure` (may be null). Runs once.
size_t quillo_run_encoder(quillo_encoder &encoder, quillo_sink sink, quillo_encode_failure *failure = nullptr);

// Both steps at once: 0 when zlib could not be set up leaves the sink
// untouched.
size_t quillo_encode_flate(const quillo_rows &rows, int zlib_level, quillo_sink sink,
                           quillo_encode_failure *failure = nullptr);
size_t quillo_encode_ascii85(const unsigned char *data, size_t length, quillo_sink sink);

// How an image is best compressed: continuous tone (photographs, shaded
// relief) gains most from the predictors at a moderate zlib level; flat
// images of few colours (maps, charts) from plain rows at the best level,
// as the predictors only break up their long runs.
struct quillo_flate_plan {
    int bytes_per_pixel;   // 0: no predictors
    int zlib_level;
};
quillo_flate_plan quillo_plan_flate(const quillo_rows &rows);
constexpr int quillo_photo_level = 3, quillo_flat_level = 9;
