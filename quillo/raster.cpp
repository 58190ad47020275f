// quillo_load_raster: reads the part of a Sun rasterfile that matters and
// hands it to the decoder; owns the error text and the buffer's release.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "raster.h"
#include "raster_decode.h"

namespace {

char last_error[512];

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

struct byte_buffer {
    unsigned char *data = nullptr;
    size_t size = 0, capacity = 0;
    ~byte_buffer() { std::free(data); }
};

bool reserve(byte_buffer &buffer, size_t capacity) {
    if (capacity <= buffer.capacity)
        return true;
    auto *grown = static_cast<unsigned char *>(std::realloc(buffer.data, capacity));
    if (!grown)
        return false;
    buffer.data = grown;
    buffer.capacity = capacity;
    return true;
}

// Reads until `limit` bytes are held or the file ends. `expected` (the file
// size, when known) sizes the buffer in one go, with a byte to spare so the
// end shows without growing it; otherwise it doubles.
bool read_up_to(std::FILE *f, size_t limit, size_t expected, byte_buffer &buffer) {
    while (buffer.size < limit) {
        if (buffer.size == buffer.capacity) {
            size_t want = expected >= buffer.size ? expected + 1 : 2 * buffer.capacity + 65536;
            if (!reserve(buffer, want < limit ? want : limit)) {
                raster_fail("out of memory reading the file");
                return false;
            }
        }
        size_t got = std::fread(buffer.data + buffer.size, 1, buffer.capacity - buffer.size, f);
        buffer.size += got;
        if (got == 0) {
            if (std::ferror(f)) {
                raster_fail("cannot read the file (%s)", std::strerror(errno));
                return false;
            }
            return true;
        }
    }
    return true;
}

}  // namespace

void raster_fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_error, sizeof last_error, format, args);
    va_end(args);
}

void raster_clear_error() { last_error[0] = '\0'; }

const char *quillo_last_error() { return last_error; }

// What the loader makes of a file:
// - depth 1 stays packed bits; a set bit is foreground (a file's 1, or its
//   0 under polarity 0). Colours: the caller's with colorize, else entries 1
//   (foreground) and 0 (background) of a colour map, else black on white.
//   Monochrome greys the map's colours, not the caller's.
// - depth 8 stays grey with no map or a grey one (value -> map grey); with
//   any other map it becomes RGB, or grey under monochrome. A value past the
//   end of a short map is an error.
// - depth 24 and 32 become RGB (the pad byte dropped), or grey under
//   monochrome; a colour map is skipped.
// - the length field is never used: old files leave it 0, others get it
//   wrong. Run-length data is read until the image is full; a run reaching
//   past the last row is an error.
// The header is written only on success; quillo_last_error() is "" after one.
quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome,
                                  int colorize, int *foreground, int *background) {
    raster_clear_error();
    if (!file) {
        raster_fail("no file name given");
        return nullptr;
    }
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(file, "rb"));
    if (!f) {
        raster_fail("cannot open the file (%s)", std::strerror(errno));
        return nullptr;
    }
    struct stat info;
    size_t file_size = fstat(fileno(f.get()), &info) == 0 && S_ISREG(info.st_mode) ? size_t(info.st_size) : 0;
    // The header is judged before the rest is read, so a corrupt one never
    // decides how much memory the read takes.
    byte_buffer bytes;
    if (!read_up_to(f.get(), 32, 32, bytes))
        return nullptr;
    size_t wanted = raster_bytes_wanted({bytes.data, bytes.size});
    if (wanted == 0)
        return nullptr;
    if (!read_up_to(f.get(), wanted, file_size, bytes))
        return nullptr;
    raster_load_options options{polarity, monochrome, colorize, foreground, background};
    size_t size = bytes.size;
    return raster_from_block(std::exchange(bytes.data, nullptr), size, header, options);
}

void quillo_free(quillo_raster *raster) {
    if (!raster)
        return;
    std::free(raster->pixels);
    std::free(raster);
}
