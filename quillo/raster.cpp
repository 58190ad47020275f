// quillo_load_raster: opens the file and hands it to the decoder as it
// comes; owns the error text and the buffer's release.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "raster.h"
#include "raster_decode.h"

namespace {

char last_error[512];

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

ptrdiff_t read_file(void *context, unsigned char *out, size_t length) {
    auto *f = static_cast<std::FILE *>(context);
    size_t got = std::fread(out, 1, length, f);
    if (got == 0 && std::ferror(f)) {
        raster_fail("cannot read the file (%s)", std::strerror(errno));
        return -1;
    }
    return ptrdiff_t(got);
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

// The loader reads the file once, from the front, and never looks at the
// length field: old files leave it 0, others get it wrong. Run-length data
// is decoded until the image is full and the rest ignored. The header is
// judged before anything else is read, and with a regular file the data's
// size before the image's memory is taken, so a corrupt header never decides
// how much memory the load takes. The header is written only on success;
// quillo_last_error() is "" after one.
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
    size_t size = fstat(fileno(f.get()), &info) == 0 && S_ISREG(info.st_mode) ? size_t(info.st_size)
                                                                               : raster_unknown_size;
    raster_source source{read_file, f.get(), size};
    raster_load_options options{polarity, monochrome, colorize, foreground, background};
    return raster_decode(source, header, options);
}

void quillo_free(quillo_raster *raster) {
    if (!raster)
        return;
    zem_free(raster->pixels);
    zem_free(raster);
}
