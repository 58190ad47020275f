// The Sun rasterfile decoder behind quillo_load_raster, working on bytes
// already in memory so that the file reader and the fuzzer share it.
// Internal to quillo.
#pragma once

#include <cstddef>
#include <span>

#include "quillo.h"

struct raster_load_options {
    int polarity;              // 0 inverts 1-bit images
    int monochrome;            // colour becomes grey
    int colorize;              // 1-bit images take foreground and background
    const int *foreground;     // triples of the caller, or null
    const int *background;
};

// How many leading bytes of a file decide its decoding, judged from its
// first bytes (at least the 32 of the header, if the file has them). 0 when
// those bytes already show that the file cannot be loaded; the reason is
// then in quillo_last_error().
size_t raster_bytes_wanted(std::span<const unsigned char> start);

// Decodes a whole rasterfile held in `file`. Null on failure with the reason
// in quillo_last_error(); `header` (may be null) is written only on success.
quillo_raster *raster_from_memory(std::span<const unsigned char> file, raster_header *header,
                                  const raster_load_options &options);
// The same for a file read into a block from malloc, which it takes over
// (and frees): the image is built in that block when it fits.
quillo_raster *raster_from_block(unsigned char *block, size_t size, raster_header *header,
                                 const raster_load_options &options);

// Run-length (type 2) decoding: fills `out` completely from the front of
// `in`; bytes after the last one needed are ignored. Never writes past
// `out`: a run that would is rle_overrun.
enum rle_status { rle_ok, rle_truncated, rle_overrun };
rle_status rle_decode(std::span<const unsigned char> in, std::span<unsigned char> out);
// The most bytes that `encoded_bytes` of run-length data can decode to.
size_t rle_most_decoded(size_t encoded_bytes);

// Records the reason of a failure for quillo_last_error(); printf-style.
void raster_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void raster_clear_error();
