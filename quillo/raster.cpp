// quillo_load_raster: opens the file and hands it to the decoder as it
// comes; owns the error text and the buffer's release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image_internal.h"
#include "page_internal.h"
#include "raster.h"
#include "raster_decode.h"

namespace {

char last_error[quillo_message_size];

// Plain reads of the file descriptor: the decoder asks for large pieces (or
// whole rows straight into the image), so a stream buffer would only copy.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
};

ptrdiff_t read_file(void *context, unsigned char *out, size_t length) {
    int fd = static_cast<descriptor *>(context)->fd;
    for (;;) {
        ssize_t got = ::read(fd, out, std::min<size_t>(length, size_t(1) << 30));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        raster_fail("cannot read the file (%s)", std::strerror(errno));
        return -1;
    }
}

}   // namespace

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
quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome, int colorize,
                                  const int *foreground, const int *background) {
    raster_clear_error();
    if (!file) {
        raster_fail("no file name given");
        return nullptr;
    }
    descriptor f{open(file, O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        raster_fail("cannot open the file (%s)", std::strerror(errno));
        return nullptr;
    }
    struct stat info;
    size_t size = fstat(f.fd, &info) == 0 && S_ISREG(info.st_mode) ? size_t(info.st_size) : raster_unknown_size;
    raster_source source{read_file, &f, size};
    raster_load_options options{polarity, monochrome, colorize, foreground, background};
    return raster_decode(source, header, options);
}

void quillo_free(quillo_raster *raster) {
    if (!raster) return;
    quillo_forget_raster(raster);
    zem_free(raster->pixels);
    zem_free(raster);
}
