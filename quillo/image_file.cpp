// The image file: a descriptor or any other source, with the peek that lets
// the format be told before a decoder takes the file.
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decoded_image.h"
#include "zem.h"

namespace {

// Plain reads of the descriptor: decoders ask for large pieces (or whole
// rows straight into the image), so a stream buffer would only copy.
ptrdiff_t read_descriptor(void *context, unsigned char *out, size_t length) {
    image_file &file = *static_cast<image_file *>(context);
    for (;;) {
        // A request is capped at 1 GiB a call; the short count this gives is no loss, as
        // read_source asks again for the rest.
        ssize_t got = ::read(file.descriptor, out, std::min<size_t>(length, size_t(1) << 30));
        if (got >= 0) return got;
        // A signal that arrives before any byte was read is not a failure, so the same read is
        // tried again.
        if (errno == EINTR) continue;
        image_fail(file, "cannot read the file (%s)", std::strerror(errno));
        return -1;
    }
}

bool seek_descriptor(void *context, uint64_t offset) {
    image_file &file = *static_cast<image_file *>(context);
    // The range is checked before the cast: an offset above INT64_MAX could turn negative as an
    // off_t.
    if (offset > uint64_t(INT64_MAX) || lseek(file.descriptor, off_t(offset), SEEK_SET) < 0) {
        image_fail(file, "cannot seek in the file");
        return false;
    }
    return true;
}

// Up to `length` bytes from the source itself: fewer only at its end.
ptrdiff_t read_source(image_source &source, unsigned char *out, size_t length) {
    size_t done = 0;
    // A pipe may hand over less than was asked long before its end, so only a read of 0 ends the
    // loop early.
    while (done < length) {
        ptrdiff_t got = source.read(source.context, out + done, length - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return ptrdiff_t(done);
}

}   // namespace

// The text is cut to the size of the error buffer, and a later failure replaces an earlier one.
// The message must not come out empty, since image_failed takes an empty text for success.
void image_fail(image_file &file, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(file.error.text, sizeof file.error.text, format, args);
    va_end(args);
}

bool image_failed(const image_file &file) { return file.error.text[0] != '\0'; }

bool image_file_open(image_file &file, const char *path) {
    file = image_file{};
    file.name = path ? path : "";
    if (!path) {
        image_fail(file, "no file name given");
        return false;
    }
    file.descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (file.descriptor < 0) {
        image_fail(file, "cannot open the file (%s)", std::strerror(errno));
        return false;
    }
    struct stat info;
    // Only a regular file gets a seek callback and a size. A pipe, or a descriptor fstat fails on,
    // gets neither: image_file_seek then reads its way forward and image_file_remaining answers
    // image_unknown_size.
    bool regular = fstat(file.descriptor, &info) == 0 && S_ISREG(info.st_mode);
    file.source = {read_descriptor, regular ? seek_descriptor : nullptr, nullptr,
                   regular ? uint64_t(info.st_size) : image_unknown_size};
    return true;
}

image_file image_file_over(image_source source, const char *name) {
    image_file file;
    file.source = source;
    file.name = name ? name : "";
    return file;
}

void image_file_close(image_file &file) {
    if (file.descriptor >= 0) close(file.descriptor);
    // With the descriptor at -1 a second close does nothing.
    file.descriptor = -1;
}

// A descriptor's callbacks find the file through the context; it is set at
// each use, since the image_file may have been moved since it was opened.
static image_source &source_of(image_file &file) {
    if (file.descriptor >= 0) file.source.context = &file;
    return file.source;
}

ptrdiff_t image_file_peek(image_file &file, size_t wanted, const unsigned char **bytes) {
    wanted = std::min(wanted, image_peek_size);
    if (file.peek_length < wanted) {
        // Only the bytes not yet held are read, behind those already there: a peek of 4 and then
        // of 8 reads 4 more. file.position stays, as the peeked bytes are still to be delivered by
        // image_file_read.
        ptrdiff_t got = read_source(source_of(file), file.peek + file.peek_length, wanted - file.peek_length);
        if (got < 0) return -1;
        file.peek_length += size_t(got);
    }
    *bytes = file.peek;
    return ptrdiff_t(std::min(wanted, file.peek_length));
}

ptrdiff_t image_file_read(image_file &file, unsigned char *out, size_t length) {
    // Peeked bytes go out first, since the source is already past them. With 8 peeked, a read of 3
    // copies 3, moves the other 5 to the front and leaves position 3 further on.
    size_t done = std::min(length, file.peek_length);
    if (done > 0) {
        std::memcpy(out, file.peek, done);
        std::memmove(file.peek, file.peek + done, file.peek_length - done);
        file.peek_length -= done;
    }
    ptrdiff_t got = done < length ? read_source(source_of(file), out + done, length - done) : 0;
    if (got < 0) return -1;
    done += size_t(got);
    file.position += done;
    return ptrdiff_t(done);
}

bool image_file_read_exact(image_file &file, unsigned char *out, size_t length) {
    ptrdiff_t got = image_file_read(file, out, length);
    if (got < 0) return false;
    if (size_t(got) < length) {
        image_fail(file, "truncated image data");
        return false;
    }
    return true;
}

bool image_file_seekable(const image_file &file) { return file.source.seek != nullptr; }

bool image_file_seek(image_file &file, uint64_t offset) {
    // Staying in place needs no seek, so it works on a pipe too and keeps the peeked bytes.
    if (offset == file.position) return true;
    if (file.source.seek) {
        image_source &source = source_of(file);
        if (!source.seek(source.context, offset)) return false;
        file.position = offset;
        // The peeked bytes belong to the old position; kept, they would be delivered as the data
        // at the new offset.
        file.peek_length = 0;
        return true;
    }
    if (offset < file.position) {
        image_fail(file, "cannot seek in the file");
        return false;
    }
    unsigned char skipped[4096];
    // Skipping goes through image_file_read, which uses up the peeked bytes and advances
    // file.position. From 100 to 5000 it reads 4096 bytes, then 804.
    while (file.position < offset) {
        ptrdiff_t got =
            image_file_read(file, skipped, size_t(std::min<uint64_t>(sizeof skipped, offset - file.position)));
        if (got < 0) return false;
        if (got == 0) {
            image_fail(file, "cannot seek in the file");
            return false;
        }
    }
    return true;
}

uint64_t image_file_remaining(const image_file &file) {
    if (file.source.size == image_unknown_size) return image_unknown_size;
    // A seek may leave the position beyond the end; the min keeps the unsigned difference from
    // wrapping, so size 100 at position 150 gives 0.
    return file.source.size - std::min(file.source.size, file.position);
}

image_bytes::~image_bytes() { zem_free(data); }

bool image_file_read_all(image_file &file, uint64_t limit, image_bytes &bytes) {
    size_t capacity = bytes.size = 0;
    for (;;) {
        if (bytes.size == capacity) {
            if (capacity >= limit) {
                // The buffer is full at the limit, so one byte more is tried: data of exactly
                // `limit` bytes is accepted, and anything longer fails.
                unsigned char more;
                ptrdiff_t got = image_file_read(file, &more, 1);
                if (got < 0) return false;
                if (got == 0) break;
                image_fail(file, "more than %llu MiB from a pipe: name the file instead",
                           static_cast<unsigned long long>(limit >> 20));
                return false;
            }
            // Half as much again each time: zem_memory touches every byte it
            // adds, so the room held beyond the data stays small.
            capacity = size_t(std::min<uint64_t>(limit, std::max<uint64_t>(capacity + capacity / 2, 1 << 12)));
            // From empty the capacities run 4096, 6144, 9216 and so on, never above `limit`.
            bytes.data = static_cast<unsigned char *>(zem_memory(bytes.data, capacity, 1, zem_program_name));
        }
        ptrdiff_t got = image_file_read(file, bytes.data + bytes.size, capacity - bytes.size);
        if (got < 0) return false;
        if (got == 0) break;
        bytes.size += size_t(got);
    }
    // The spare room is given back; empty input still asks for one byte, not for a block of size
    // zero.
    bytes.data =
        static_cast<unsigned char *>(zem_memory(bytes.data, std::max<size_t>(bytes.size, 1), 1, zem_program_name));
    bytes.at = 0;
    return true;
}

namespace {

ptrdiff_t read_bytes(void *context, unsigned char *out, size_t length) {
    auto *bytes = static_cast<image_bytes *>(context);
    // The position may lie beyond the end after seek_bytes; without the test the subtraction would
    // wrap and the copy would run past the data.
    size_t count = bytes->at < bytes->size ? std::min(length, bytes->size - bytes->at) : 0;
    if (count) std::memcpy(out, bytes->data + bytes->at, count);
    bytes->at += count;
    return ptrdiff_t(count);
}

bool seek_bytes(void *context, uint64_t offset) {
    // Beyond the end, reads find nothing.
    static_cast<image_bytes *>(context)->at = size_t(std::min<uint64_t>(offset, SIZE_MAX));
    return true;
}

}   // namespace

// The source keeps a pointer to `bytes` and a copy of its size, so `bytes` must be filled
// beforehand and must stay in place while the image_file is read. The read position lives in
// `bytes` too, so two files over the same bytes would move each other.
image_file image_file_over_bytes(image_bytes &bytes, const char *name) {
    return image_file_over({read_bytes, seek_bytes, &bytes, bytes.size}, name);
}
