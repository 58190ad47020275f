// An image file opened once, as every decoder reads it: its first bytes can
// be looked at before a decoder is chosen (a peek, which consumes nothing),
// then it is read from the front, and where the source allows it, at any
// offset (TIFF). Its size, when known, lets a decoder refuse data too short
// for the image before it takes the image's memory. Internal to quillo.
//
// The read and seek functions fit the callbacks of libpng (png_set_read_fn),
// libjpeg (a source manager) and libtiff (TIFFClientOpen): the decoder keeps
// the image_file as the callbacks' context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillo.h"

// Where the bytes come from: a descriptor (quillo_load_raster), memory, or
// anything else that a test or fuzz target supplies.
struct image_source {
    // Up to `length` bytes into `out`: the count read, 0 at the end of the
    // file, -1 after a read error whose reason it has recorded (image_fail;
    // the context is the image_file when the source is a descriptor).
    ptrdiff_t (*read)(void *context, unsigned char *out, size_t length);
    // Moves to `offset` bytes from the start: false, with the reason
    // recorded, when it cannot. Null for a source read from the front only
    // (a pipe).
    bool (*seek)(void *context, uint64_t offset);
    void *context;
    uint64_t size;   // the bytes it holds, or image_unknown_size
};
constexpr uint64_t image_unknown_size = UINT64_MAX;

// Room for the first bytes a format is told by: Sun's whole header.
constexpr size_t image_peek_size = 32;

struct image_file {
    image_source source;
    const char *name;        // for messages; "" when there is none
    uint64_t position = 0;   // of the next byte a read hands out
    // Bytes read from the source for a peek and not yet handed out: those
    // at `position` onwards.
    unsigned char peek[image_peek_size] = {};
    size_t peek_length = 0;
    int descriptor = -1;   // owned when opened by image_file_open
    quillo_error error;    // why the load of the file failed; "" while it has not
};

// Records why the load failed, printf-style: the reason alone
// ("truncated image data"), which the caller hands on with the load.
void image_fail(image_file &file, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Whether a reason has been recorded.
bool image_failed(const image_file &file);

// Opens the named file for reading; false with the reason recorded.
bool image_file_open(image_file &file, const char *path);
// A file over any source; it owns nothing.
image_file image_file_over(image_source source, const char *name);
// Closes what image_file_open opened.
void image_file_close(image_file &file);

// The next bytes, up to `wanted` (at most image_peek_size), without
// consuming them: fewer only at the end of the file. -1 after a read error.
ptrdiff_t image_file_peek(image_file &file, size_t wanted, const unsigned char **bytes);

// Up to `length` bytes, fewer only at the end of the file; -1 after a read
// error (reason recorded).
ptrdiff_t image_file_read(image_file &file, unsigned char *out, size_t length);
// Exactly `length` bytes; false when the file ends first (the reason is
// "truncated image data") or cannot be read.
bool image_file_read_exact(image_file &file, unsigned char *out, size_t length);

// Whether image_file_seek can go back as well as forward.
bool image_file_seekable(const image_file &file);
// Moves to `offset` from the start. A source without seek can only move
// forward, by reading. False with the reason recorded ("cannot seek in the
// file") when that is not possible.
bool image_file_seek(image_file &file, uint64_t offset);

// The bytes not yet read, when the size is known; image_unknown_size
// otherwise.
uint64_t image_file_remaining(const image_file &file);

// The rest of a file held in memory, for a format read at any offset (TIFF)
// from a source that reads only from the front (a pipe): once it is all
// there, its size is known and every check against it holds.
struct image_bytes {
    unsigned char *data = nullptr;   // from zem_memory
    size_t size = 0;
    size_t at = 0;   // of the next read
    image_bytes() = default;
    image_bytes(const image_bytes &) = delete;
    image_bytes &operator=(const image_bytes &) = delete;
    ~image_bytes();
};
// Reads the file to its end into `bytes`: false with the reason recorded
// after a read error or beyond `limit` bytes.
bool image_file_read_all(image_file &file, uint64_t limit, image_bytes &bytes);
// A file over bytes held in memory, seekable and of known size; it owns
// none of them.
image_file image_file_over_bytes(image_bytes &bytes, const char *name);
