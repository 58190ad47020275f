// The image data of a Sun rasterfile, stored or byte-encoded (type 2), read
// a piece at a time.
#include <algorithm>
#include <cstring>

#include "decoded_image.h"
#include "sun_raster.h"

namespace {
constexpr unsigned char escape_byte = 0x80;
constexpr size_t input_size = 1 << 16;
}   // namespace

// The division comes first, so only whole triples count as runs: 7 encoded bytes give 2 * 256 + 1
// = 513 at most.
uint64_t rle_most_decoded(uint64_t encoded_bytes) {
    // Three bytes give at most a run of 256; what is left over is literal.
    return encoded_bytes / 3 * 256 + encoded_bytes % 3;
}

// Stored data goes straight into the caller's buffer, so only encoded data needs an input buffer.
sun_raster_data::sun_raster_data(image_file &file, bool run_length)
    : file_(file), run_length_(run_length), input_(run_length ? input_size : 0) {}

bool sun_raster_data::read(unsigned char *out, size_t length) {
    return run_length_ ? read_run_length(out, length) : read_stored(out, length);
}

// A short read just goes round again; end of file counts as truncation only while bytes are still
// owed.
bool sun_raster_data::read_stored(unsigned char *out, size_t length) {
    while (length > 0) {
        ptrdiff_t got = image_file_read(file_, out, length);
        if (got < 0) return false;
        if (got == 0) {
            image_fail(file_, "truncated image data");
            return false;
        }
        out += got;
        length -= size_t(got);
    }
    return true;
}

// Overwrites the buffer from its start, so call it only once next_ has reached end_, or unread
// bytes are lost.
bool sun_raster_data::refill() {
    ptrdiff_t got = image_file_read(file_, input_.data(), input_.size());
    if (got < 0) return false;
    if (got == 0) {
        image_fail(file_, "truncated image data");
        return false;
    }
    next_ = 0;
    end_ = size_t(got);
    return true;
}

bool sun_raster_data::next_byte(unsigned char &byte) {
    if (next_ == end_ && !refill()) return false;
    byte = input_[next_++];
    return true;
}

// A run may outlast the call: with 100 bytes wanted, a run of 256 leaves 156 in run_left_ for the
// next call.
bool sun_raster_data::read_run_length(unsigned char *out, size_t length) {
    while (length > 0) {
        if (run_left_ > 0) {
            size_t count = std::min(run_left_, length);
            std::memset(out, run_value_, count);
            out += count;
            length -= count;
            run_left_ -= count;
            continue;
        }
        if (next_ == end_ && !refill()) return false;
        // Literal stretches go in one copy rather than byte by byte.
        size_t room = std::min(end_ - next_, length);
        const unsigned char *from = input_.data() + next_;
        // The search stops at room, so an escape beyond what the caller wants stays unread for the
        // next call.
        auto *escape = static_cast<const unsigned char *>(std::memchr(from, escape_byte, room));
        size_t literal = escape ? size_t(escape - from) : room;
        std::memcpy(out, from, literal);
        out += literal;
        length -= literal;
        next_ += literal;
        if (!escape) continue;
        // The count and value may lie beyond the buffer's end, hence next_byte, which refills.
        next_++;
        unsigned char count;
        if (!next_byte(count)) return false;
        // A zero count has no value byte: 0x80 0x00 is a single literal 0x80.
        if (count == 0) {
            run_value_ = escape_byte;
            run_left_ = 1;
        } else {
            if (!next_byte(run_value_)) return false;
            // The count is one less than the run: 0x80 0x03 0x41 gives four bytes of 0x41.
            run_left_ = size_t(count) + 1;
        }
    }
    return true;
}
