// Image data in horizontal bands, each band a zlib stream of its own made by
// libdeflate, so that only a band's filtered rows and its output are held
// beside the image, and the bands are compressed on worker threads while
// their text goes out in order. The page reads the bands one after the
// other as one image's data. Internal to quillo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "encode_internal.h"

// Bytes of filtered rows a band holds at most. Only rows that the PNG
// predictors suit (continuous tone) go in bands: flat images, and rows
// longer than a band, are one zlib stream as quillo_open_flate makes it.
constexpr size_t quillo_band_bytes = size_t(256) << 10;

// Takes the bands' text in order: `band` before each band, then its text.
struct quillo_band_sink {
    void (*band)(void *context);
    quillo_sink text;
};

struct quillo_band_encoder;
struct quillo_band_encoder_deleter {
    void operator()(quillo_band_encoder *encoder) const;
};
using quillo_band_encoder_ptr = std::unique_ptr<quillo_band_encoder, quillo_band_encoder_deleter>;

// The data of `rows` (bytes_per_pixel > 0: levels, which may be predicted;
// quillo_plan_flate decides) made ready on up to `threads` threads: every
// buffer and compressor is set up here, so that running cannot fail for
// want of memory. Null, with the reason in `failure` (may be null), when
// that memory is not there. The rows must stay as they are until the run.
quillo_band_encoder_ptr quillo_open_bands(const quillo_rows &rows, int threads, quillo_encode_failure *failure);
// The number of bands, each a zlib stream of its own: 1 for data in one
// stream.
size_t quillo_band_count(const quillo_band_encoder &encoder);
// Bytes a pixel of the PNG predictors the bands use; 0 for none.
int quillo_band_predictor(const quillo_band_encoder &encoder);
// Writes the bands, each ASCII85 ending with "~>\n". Returns the number of
// characters written, or 0 when compression failed, with the reason in
// `failure` (may be null). Runs once.
size_t quillo_run_bands(quillo_band_encoder &encoder, quillo_band_sink sink, quillo_encode_failure *failure = nullptr);

// Memory that bands begun during a decode take at most, their slots' and
// the compressed bands held together: on two threads about 16 MiB held,
// more than half the 4000 x 3000 photograph of bench/rastplot_bench.sh,
// the part compressed while it decodes; fewer held with more threads, so
// that any thread count stays well inside the memory left beside the image.
constexpr size_t quillo_band_early_bytes = size_t(20) << 20;

// Bands begun while the rows are still being decoded, on up to `threads`
// threads (2 at least), the caller going on with the decode: the rows'
// memory is in place, and bytes_per_pixel (> 0) gives the predictors the
// image will take if it goes in bands. Null when that is not worth it or
// the memory is not there; the page then compresses the rows as usual.
// Only for rows that nothing changes once decoded.
// `most_held` lowers the bytes held below what that memory leaves.
quillo_band_encoder_ptr quillo_open_early_bands(const quillo_rows &rows, int threads, size_t most_held = SIZE_MAX);
// The first `rows` rows are decoded: the bands they complete go to the
// workers. Never waits. The compressed bands are held, up to a fixed
// amount, until the page runs the encoder; beyond it the rest wait.
void quillo_bands_rows_ready(quillo_band_encoder &encoder, size_t rows);
// Whether the page can run an early encoder for `rows`: every row has
// come, it has not run yet, and the rows, read whole, go in the same
// bands quillo_open_bands would make, so that the page is the same.
bool quillo_bands_fit(const quillo_band_encoder &encoder, const quillo_rows &rows);
