// The Sun rasterfile: its header, and its image data read a piece at a
// time. sun_raster_decode (image_decoders.h) reads the file as it comes and
// converts it straight into the image buffer, so that loading takes the
// decoded image plus a few buffers of fixed size, whatever the file's type
// or shape. Internal to quillo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_file.h"
#include "quillo.h"

constexpr size_t sun_raster_header_size = 32;
constexpr unsigned char sun_raster_magic[4] = {0x59, 0xa6, 0x6a, 0x95};

// The header as the file's first 32 bytes give it.
raster_header sun_raster_header_of(const unsigned char *bytes);

// The image data of a file as the file lays it out (rows padded to 16
// bits): the bytes as they stand, or run-length (type 2) decoded, where
// 0x80 n v is n + 1 copies of v, 0x80 0 a single 0x80, and every other byte
// stands for itself. Decoding stops when the image is full: what follows,
// the rest of a run that reaches past the last row included, is ignored.
class sun_raster_data {
public:
    sun_raster_data(image_file &file, bool run_length);
    // Exactly `length` bytes into `out`; false when the data ends first
    // ("truncated image data") or cannot be read.
    bool read(unsigned char *out, size_t length);

private:
    bool read_stored(unsigned char *out, size_t length);
    bool read_run_length(unsigned char *out, size_t length);
    bool next_byte(unsigned char &byte);
    bool refill();

    image_file &file_;
    bool run_length_;
    std::vector<unsigned char> input_;   // run-length: encoded bytes read ahead
    size_t next_ = 0, end_ = 0;
    size_t run_left_ = 0;
    unsigned char run_value_ = 0;
};

// The most bytes that `encoded_bytes` of run-length data can decode to.
uint64_t rle_most_decoded(uint64_t encoded_bytes);
