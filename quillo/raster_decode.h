// The Sun rasterfile decoder behind quillo_load_raster. It reads the file
// as it comes, a piece at a time, and converts it straight into the image
// buffer, so that loading takes the decoded image plus a few buffers of
// fixed size, whatever the file's type or shape. Internal to quillo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillo.h"
#include "raster.h"

struct raster_load_options {
    int polarity;            // 0 inverts 1-bit images
    int monochrome;          // colour becomes grey
    int colorize;            // 1-bit images take foreground and background
    const int *foreground;   // triples of the caller, or null
    const int *background;
};

// Where the bytes of a rasterfile come from.
struct raster_source {
    // Reads up to `length` bytes into `out`: the count read, 0 at the end of
    // the file, or -1 after a read error whose reason it has recorded with
    // raster_fail.
    ptrdiff_t (*read)(void *context, unsigned char *out, size_t length);
    void *context;
    // The bytes it holds, when known (a regular file, memory): short data is
    // then refused before any memory is taken for the image.
    size_t size;
};
constexpr size_t raster_unknown_size = SIZE_MAX;

// Decodes a whole rasterfile from the source. Null on failure with the
// reason in quillo_last_error(), which is "" after a success; `header` (may
// be null) is written only on success. Memory comes from zem_memory, which ends the run when there is
// none.
quillo_raster *raster_decode(raster_source &source, raster_header *header, const raster_load_options &options);

// The image data of a file as the file lays it out (rows padded to 16
// bits): the bytes as they stand, or run-length (type 2) decoded, where
// 0x80 n v is n + 1 copies of v, 0x80 0 a single 0x80, and every other byte
// stands for itself. Decoding stops when the image is full: what follows,
// the rest of a run that reaches past the last row included, is ignored.
class raster_data {
public:
    raster_data(raster_source &source, bool run_length);
    // Exactly `length` bytes into `out`; false when the data ends first
    // ("truncated image data") or cannot be read.
    bool read(unsigned char *out, size_t length);

private:
    bool read_stored(unsigned char *out, size_t length);
    bool read_run_length(unsigned char *out, size_t length);
    bool next_byte(unsigned char &byte);
    bool refill();

    raster_source &source_;
    bool run_length_;
    std::vector<unsigned char> input_;   // run-length: encoded bytes read ahead
    size_t next_ = 0, end_ = 0;
    size_t run_left_ = 0;
    unsigned char run_value_ = 0;
};

// The most bytes that `encoded_bytes` of run-length data can decode to.
size_t rle_most_decoded(size_t encoded_bytes);
