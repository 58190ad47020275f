// ASCII85 text of Flate (zlib) compressed image rows, with the PNG
// predictors for continuous-tone images.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <zlib.h>

#include "ascii85_writer.h"
#include "encode_internal.h"
#include "row_predictor.h"

namespace {

// zlib's memory through malloc, with the request that failed remembered.
voidpf zlib_allocate(voidpf opaque, uInt items, uInt size) {
    // Where size_t has 32 bits the product can overflow; that counts as a failed request, since a
    // wrapped size would hand zlib a block that is too small.
    size_t bytes;
    void *block = __builtin_mul_overflow(size_t(items), size_t(size), &bytes) ? nullptr : std::malloc(bytes);
    if (!block) {
        // The record is the one open() puts in stream_.opaque. zlib sees only the null and turns
        // it into a status, so the size asked for has to be kept here.
        auto *failure = static_cast<quillo_encode_failure *>(opaque);
        failure->items = items;
        failure->size = size;
    }
    return block;
}
void zlib_release(voidpf, voidpf block) { std::free(block); }

// Deflates what it is given into the ASCII85 text, gathering small pieces
// so that zlib is called for a good amount of data at a time.
class deflater {
public:
    deflater(ascii85_writer &text, quillo_encode_failure &failure)
        : text_(text), failure_(failure), out_(1 << 16), gathered_(1 << 16) {}
    // pump() ends the stream itself on an error and clears open_, so the stream is never ended
    // twice.
    ~deflater() {
        if (open_) deflateEnd(&stream_);
    }
    deflater(const deflater &) = delete;
    deflater &operator=(const deflater &) = delete;

    // False, with the reason in the failure record, when zlib cannot be set up.
    bool open(int level, bool filtered) {
        // The allocators must be in place before deflateInit2, which already takes its memory
        // through them.
        stream_.zalloc = zlib_allocate;
        stream_.zfree = zlib_release;
        stream_.opaque = &failure_;
        failure_.zlib_status =
            deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
        open_ = failure_.zlib_status == Z_OK;
        return open_;
    }

    // Output order is input order: a piece of 64 KiB or more skips the buffer, but only after what
    // was gathered before it has been compressed.
    void put(const unsigned char *data, size_t length) {
        if (length == 0) return;
        if (length >= gathered_.size()) {
            drain();
            compress(data, length);
            return;
        }
        // With 65,000 bytes gathered, a piece of 1,001 would pass 65,536, so the 65,000 go to zlib
        // first and the buffer then holds 1,001.
        if (used_ + length > gathered_.size()) drain();
        std::memcpy(gathered_.data() + used_, data, length);
        used_ += length;
    }

    // False when zlib failed on the way.
    bool finish() {
        // The gathered tail has to go in before Z_FINISH, after which the stream takes no more
        // data. An error while draining clears open_, which skips the finish and returns false.
        drain();
        if (open_) pump(nullptr, 0, Z_FINISH);
        return open_ && failure_.zlib_status == Z_OK;
    }

private:
    void drain() {
        compress(gathered_.data(), used_);
        used_ = 0;
    }
    void compress(const unsigned char *data, size_t length) {
        while (open_ && length > 0) {
            // avail_in is a uInt, so long input is cut into pieces of 1 GiB: 2.5 GiB makes three
            // calls. The loop tests open_ again because any piece may close the stream.
            uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
            pump(data, piece, Z_NO_FLUSH);
            data += piece;
            length -= piece;
        }
    }
    void pump(const unsigned char *data, uInt length, int flush) {
        stream_.next_in = const_cast<Bytef *>(data);
        stream_.avail_in = length;
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            int result = deflate(&stream_, flush);
            text_.put(out_.data(), out_.size() - stream_.avail_out);
            if (result == Z_STREAM_ERROR) {
                failure_.zlib_status = result;
                deflateEnd(&stream_);
                open_ = false;
                return;
            }
            // Without a flush, space left in the output means that all the input was taken. Output
            // that fills exactly costs one more call, which yields nothing and ends the loop.
            // Finishing goes on until zlib reports the end of the stream.
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_out != 0) return;
        }
    }

    ascii85_writer &text_;
    quillo_encode_failure &failure_;
    z_stream stream_{};
    bool open_ = false;
    std::vector<unsigned char> out_, gathered_;
    size_t used_ = 0;
};

}   // namespace

quillo_flate_plan quillo_plan_flate(const quillo_rows &rows) {
    int bpp = rows.bytes_per_pixel;
    // A row shorter than one pixel would make pixels_per_row 0, and the loop below divides by it.
    if (bpp <= 0 || rows.rows <= 0 || rows.row_bytes < static_cast<size_t>(bpp)) return {0, quillo_flat_level};
    // Count the distinct pixel values of a sample of about 64k pixels spread
    // over the image, up to the limit that marks it as continuous tone.
    size_t limit = bpp == 1 ? 32 : 256;
    std::vector<uint32_t> seen;
    seen.reserve(limit + 1);
    size_t pixels_per_row = rows.row_bytes / static_cast<size_t>(bpp);
    size_t total = pixels_per_row * static_cast<size_t>(rows.rows);
    // 4000 x 3000 pixels give a step of 183 and some 65,574 samples; below 131,072 pixels the step
    // is 1 and every pixel is read.
    size_t step = std::max<size_t>(1, total / 65536);
    for (size_t i = 0; i < total && seen.size() <= limit; i += step) {
        const unsigned char *p =
            rows.pixels + (i / pixels_per_row) * rows.row_bytes + (i % pixels_per_row) * static_cast<size_t>(bpp);
        uint32_t value = 0;
        // Only the first four bytes of a pixel fit the value; RGB 1, 2, 3 packs to 0x010203.
        for (int c = 0; c < bpp && c < 4; c++) value = value << 8 | p[c];
        if (std::find(seen.begin(), seen.end(), value) == seen.end()) seen.push_back(value);
    }
    // The loop stops at one value beyond the limit, so 33 distinct values of one-byte pixels, or
    // 257 of wider ones, choose the predictors; exactly 32 or 256 still count as flat.
    if (seen.size() <= limit) return {0, quillo_flat_level};
    return {bpp, quillo_photo_level};
}

// Everything an encoding needs, set up before it runs. It stays where it
// was made (zlib holds the address of `failure`, the deflater those of
// `text` and `failure`).
struct quillo_encoder {
    quillo_encoder(const quillo_rows &rows_, int zlib_level) : rows(rows_), level(zlib_level) {
        if (level < 0) return;
        if (rows.bytes_per_pixel > 0) predictor.emplace(rows.row_bytes, rows.bytes_per_pixel);
        zlib.emplace(text, failure);
    }
    quillo_encoder(const quillo_encoder &) = delete;
    quillo_encoder &operator=(const quillo_encoder &) = delete;

    quillo_rows rows;
    int level;   // -1: ASCII85 alone
    quillo_encode_failure failure;
    ascii85_writer text;
    std::optional<row_predictor> predictor;
    // Declared after `failure` and `text`, so that both exist before the deflater refers to them
    // and outlive it.
    std::optional<deflater> zlib;   // none for ASCII85 alone
};

void quillo_encoder_deleter::operator()(quillo_encoder *encoder) const { delete encoder; }

quillo_encoder_ptr quillo_open_flate(const quillo_rows &rows, int zlib_level, quillo_encode_failure *failure) {
    quillo_encoder_ptr encoder(new quillo_encoder(rows, zlib_level));
    // Needs a zlib_level of 0 or more: the constructor makes no deflater for a negative one.
    // Z_FILTERED goes with the same condition that makes the predictor.
    bool opened = encoder->zlib->open(zlib_level, rows.bytes_per_pixel > 0);
    if (failure) *failure = encoder->failure;
    if (!opened) return nullptr;
    return encoder;
}

quillo_encoder_ptr quillo_open_ascii85(const unsigned char *data, size_t length) {
    // The data becomes one row of `length` bytes, or no rows when empty. It is not copied, so it
    // must stay in place until the run.
    return quillo_encoder_ptr(new quillo_encoder({data, length, length > 0 ? 1 : 0, 0}, -1));
}

// Good for one run, as finishing closes the zlib stream and the text's count is not reset. A
// return of 0 means failure, since even empty data writes the end marker; the sink may have
// received some text by then.
size_t quillo_run_encoder(quillo_encoder &encoder, quillo_sink sink, quillo_encode_failure *failure) {
    const quillo_rows &rows = encoder.rows;
    encoder.text.set_sink(sink);
    size_t written = 0;
    if (encoder.level < 0) {
        encoder.text.put(rows.pixels, rows.row_bytes * static_cast<size_t>(rows.rows));
        written = encoder.text.finish();
    } else {
        if (encoder.predictor) {
            const unsigned char *previous = nullptr;
            for (int r = 0; r < rows.rows; r++) {
                const unsigned char *row = rows.pixels + static_cast<size_t>(r) * rows.row_bytes;
                encoder.predictor->filter(
                    row, previous, [&](const unsigned char *data, size_t length) { encoder.zlib->put(data, length); });
                // Prediction works from the row as it stands in the image, not from its filtered
                // form.
                previous = row;
            }
        } else if (rows.rows > 0) {
            encoder.zlib->put(rows.pixels, rows.row_bytes * static_cast<size_t>(rows.rows));
        }
        // After a zlib failure the text is left without its end marker.
        if (encoder.zlib->finish()) written = encoder.text.finish();
    }
    if (failure) *failure = encoder.failure;
    return written;
}

size_t quillo_encode_flate(const quillo_rows &rows, int zlib_level, quillo_sink sink, quillo_encode_failure *failure) {
    quillo_encoder_ptr encoder = quillo_open_flate(rows, zlib_level, failure);
    return encoder ? quillo_run_encoder(*encoder, sink, failure) : 0;
}

size_t quillo_encode_ascii85(const unsigned char *data, size_t length, quillo_sink sink) {
    quillo_encoder_ptr encoder = quillo_open_ascii85(data, length);
    return quillo_run_encoder(*encoder, sink, nullptr);
}
