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

#include "encode_internal.h"

namespace {

class ascii85_writer {
public:
    ascii85_writer() = default;
    ascii85_writer(const ascii85_writer &) = delete;
    ascii85_writer &operator=(const ascii85_writer &) = delete;

    void set_sink(quillo_sink sink) { sink_ = sink; }

    void put(const unsigned char *data, size_t length) {
        while (pending_count_ > 0 && pending_count_ < 4 && length > 0) {
            pending_[pending_count_++] = *data++;
            length--;
        }
        if (pending_count_ == 4) {
            put_group(load(pending_));
            pending_count_ = 0;
        }
        for (; length >= 4; data += 4, length -= 4) put_group(load(data));
        while (length-- > 0) pending_[pending_count_++] = *data++;
    }

    size_t finish() {
        if (used_ > capacity - 32) flush();   // room for the last group and the end
        if (pending_count_ > 0) {
            std::memset(pending_ + pending_count_, 0, static_cast<size_t>(4 - pending_count_));
            char digits[5];
            spell(load(pending_), digits);
            for (int i = 0; i <= pending_count_; i++) put_char(digits[i]);
            pending_count_ = 0;
        }
        // The end marker is one token: never broken over two lines.
        if (column_ + 2 > line_length) {
            buffer_[used_++] = '\n';
            column_ = 0;
        }
        put_char('~');
        put_char('>');
        buffer_[used_++] = '\n';
        flush();
        return total_;
    }

private:
    static constexpr int line_length = 250;   // DSC allows 255
    static constexpr size_t capacity = 1 << 16;
    // put_group flushes with 16 bytes to go, finish with 32: a group, a
    // newline and a blank before a '%' always fit.
    static_assert(capacity > 32 && line_length + 2 <= 255);

    static uint32_t load(const unsigned char *p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    static void spell(uint32_t tuple, char *digits) {
        for (int i = 4; i >= 0; i--) {
            digits[i] = static_cast<char>('!' + tuple % 85);
            tuple /= 85;
        }
    }
    void put_group(uint32_t tuple) {
        if (used_ > capacity - 16) flush();
        if (tuple == 0) {
            put_char('z');
            return;
        }
        char digits[5];
        spell(tuple, digits);
        if (column_ > 0 && column_ + 5 <= line_length) {
            std::memcpy(buffer_ + used_, digits, 5);
            used_ += 5;
            column_ += 5;
            return;
        }
        for (char c : digits) put_char(c);
    }
    void put_char(char c) {
        if (column_ == line_length) {
            buffer_[used_++] = '\n';
            column_ = 0;
        }
        // A line starting with '%' could read as a DSC comment; the decoder
        // skips the blank.
        if (column_ == 0 && c == '%') {
            buffer_[used_++] = ' ';
            column_++;
        }
        buffer_[used_++] = c;
        column_++;
    }
    void flush() {
        if (used_ > 0) sink_.write(sink_.context, buffer_, used_);
        total_ += used_;
        used_ = 0;
    }

    quillo_sink sink_{};
    char buffer_[capacity];
    size_t used_ = 0, total_ = 0;
    int column_ = 0;
    unsigned char pending_[4] = {};
    int pending_count_ = 0;
};

inline int magnitude(unsigned char filtered) { return std::abs(static_cast<int>(static_cast<signed char>(filtered))); }

// The PNG filters of byte i of a row: x the byte, a the byte a pixel to the
// left, b the one above, c the one above and to the left (0 where there is
// none).
struct filtered_byte {
    unsigned char sub, up, average, paeth;
};
inline filtered_byte filters_of(int x, int a, int b, int c) {
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    return {static_cast<unsigned char>(x - a), static_cast<unsigned char>(x - b),
            static_cast<unsigned char>(x - ((a + b) >> 1)), static_cast<unsigned char>(x - predicted)};
}

// The sums of absolute values of None, Sub, Up, Average and Paeth over
// row[begin, end), begin >= bpp; `previous` null for the first row. 32-bit
// sums over a block that cannot overflow them, branch-free and free of
// aliasing, so that the compiler can run it on vectors.
template <bool has_previous>
void sum_block(const unsigned char *__restrict row, const unsigned char *__restrict previous, size_t bpp, size_t begin,
               size_t end, long *sums) {
    int32_t none_sum = 0, sub_sum = 0, up_sum = 0, average_sum = 0, paeth_sum = 0;
    for (size_t i = begin; i < end; i++) {
        int b = has_previous ? previous[i] : 0, c = has_previous ? previous[i - bpp] : 0;
        filtered_byte f = filters_of(row[i], row[i - bpp], b, c);
        none_sum += magnitude(row[i]);
        sub_sum += magnitude(f.sub);
        up_sum += magnitude(f.up);
        average_sum += magnitude(f.average);
        paeth_sum += magnitude(f.paeth);
    }
    sums[0] += none_sum;
    sums[1] += sub_sum;
    sums[2] += up_sum;
    sums[3] += average_sum;
    sums[4] += paeth_sum;
}

// Filter `type` (1 to 4) of row[begin, end) into out[0, end - begin).
template <int type, bool has_previous>
void apply_block(const unsigned char *__restrict row, const unsigned char *__restrict previous, size_t bpp,
                 size_t begin, size_t end, unsigned char *__restrict out) {
    for (size_t i = begin; i < end; i++) {
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = has_previous ? previous[i] : 0, c = has_previous && i >= bpp ? previous[i - bpp] : 0;
        filtered_byte f = filters_of(row[i], a, b, c);
        out[i - begin] = type == 1 ? f.sub : type == 2 ? f.up : type == 3 ? f.average : f.paeth;
    }
}

// Applies to each row the PNG filter (None, Sub, Up, Average, Paeth) with
// the smallest sum of absolute differences, the usual choice of PNG
// writers. A row of any length takes two passes over blocks of fixed size:
// the sums that choose its filter, then the filtered bytes.
class row_predictor {
public:
    row_predictor(size_t row_bytes, int bytes_per_pixel)
        : n_(row_bytes), bpp_(static_cast<size_t>(bytes_per_pixel)), piece_(std::min(row_bytes, block_length)) {}

    // Hands the filter type byte and the filtered row to `out` in pieces.
    template <class Out>
    void filter(const unsigned char *row, const unsigned char *previous, Out &&out) {
        int type = previous ? choose<true>(row, previous) : choose<false>(row, previous);
        unsigned char tag = static_cast<unsigned char>(type);
        out(&tag, 1);
        if (type == 0) {
            out(row, n_);
            return;
        }
        for (size_t begin = 0; begin < n_; begin += block_length) {
            size_t end = std::min(n_, begin + block_length);
            if (previous)
                apply<true>(type, row, previous, begin, end);
            else
                apply<false>(type, row, previous, begin, end);
            out(piece_.data(), end - begin);
        }
    }

private:
    // A filtered byte's magnitude is at most 128: the 32-bit sums of a block
    // cannot overflow.
    static constexpr size_t block_length = 1 << 16;
    static_assert(128 * block_length < (size_t(1) << 31));

    template <bool has_previous>
    int choose(const unsigned char *row, const unsigned char *previous) const {
        long sums[5] = {0, 0, 0, 0, 0};
        size_t lead = std::min(bpp_, n_);
        for (size_t i = 0; i < lead; i++) {
            filtered_byte f = filters_of(row[i], 0, has_previous ? previous[i] : 0, 0);
            sums[0] += magnitude(row[i]);
            sums[1] += magnitude(f.sub);
            sums[2] += magnitude(f.up);
            sums[3] += magnitude(f.average);
            sums[4] += magnitude(f.paeth);
        }
        for (size_t begin = lead; begin < n_; begin += block_length)
            sum_block<has_previous>(row, previous, bpp_, begin, std::min(n_, begin + block_length), sums);
        return static_cast<int>(std::min_element(sums, sums + 5) - sums);
    }

    template <bool has_previous>
    void apply(int type, const unsigned char *row, const unsigned char *previous, size_t begin, size_t end) {
        unsigned char *out = piece_.data();
        switch (type) {
        case 1: apply_block<1, has_previous>(row, previous, bpp_, begin, end, out); break;
        case 2: apply_block<2, has_previous>(row, previous, bpp_, begin, end, out); break;
        case 3: apply_block<3, has_previous>(row, previous, bpp_, begin, end, out); break;
        default: apply_block<4, has_previous>(row, previous, bpp_, begin, end, out); break;
        }
    }

    size_t n_, bpp_;
    std::vector<unsigned char> piece_;
};

// zlib's memory through malloc, with the request that failed remembered.
voidpf zlib_allocate(voidpf opaque, uInt items, uInt size) {
    size_t bytes;
    void *block = __builtin_mul_overflow(size_t(items), size_t(size), &bytes) ? nullptr : std::malloc(bytes);
    if (!block) {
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
    ~deflater() {
        if (open_) deflateEnd(&stream_);
    }
    deflater(const deflater &) = delete;
    deflater &operator=(const deflater &) = delete;

    // False, with the reason in the failure record, when zlib cannot be set up.
    bool open(int level, bool filtered) {
        stream_.zalloc = zlib_allocate;
        stream_.zfree = zlib_release;
        stream_.opaque = &failure_;
        failure_.zlib_status =
            deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
        open_ = failure_.zlib_status == Z_OK;
        return open_;
    }

    void put(const unsigned char *data, size_t length) {
        if (length == 0) return;
        if (length >= gathered_.size()) {
            drain();
            compress(data, length);
            return;
        }
        if (used_ + length > gathered_.size()) drain();
        std::memcpy(gathered_.data() + used_, data, length);
        used_ += length;
    }

    // False when zlib failed on the way.
    bool finish() {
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
    if (bpp <= 0 || rows.rows <= 0 || rows.row_bytes < static_cast<size_t>(bpp)) return {0, quillo_flat_level};
    // Count the distinct pixel values of a sample of about 64k pixels spread
    // over the image, up to the limit that marks it as continuous tone.
    size_t limit = bpp == 1 ? 32 : 256;
    std::vector<uint32_t> seen;
    seen.reserve(limit + 1);
    size_t pixels_per_row = rows.row_bytes / static_cast<size_t>(bpp);
    size_t total = pixels_per_row * static_cast<size_t>(rows.rows);
    size_t step = std::max<size_t>(1, total / 65536);
    for (size_t i = 0; i < total && seen.size() <= limit; i += step) {
        const unsigned char *p =
            rows.pixels + (i / pixels_per_row) * rows.row_bytes + (i % pixels_per_row) * static_cast<size_t>(bpp);
        uint32_t value = 0;
        for (int c = 0; c < bpp && c < 4; c++) value = value << 8 | p[c];
        if (std::find(seen.begin(), seen.end(), value) == seen.end()) seen.push_back(value);
    }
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
    std::optional<deflater> zlib;   // none for ASCII85 alone
};

void quillo_encoder_deleter::operator()(quillo_encoder *encoder) const { delete encoder; }

quillo_encoder_ptr quillo_open_flate(const quillo_rows &rows, int zlib_level, quillo_encode_failure *failure) {
    quillo_encoder_ptr encoder(new quillo_encoder(rows, zlib_level));
    bool opened = encoder->zlib->open(zlib_level, rows.bytes_per_pixel > 0);
    if (failure) *failure = encoder->failure;
    if (!opened) return nullptr;
    return encoder;
}

quillo_encoder_ptr quillo_open_ascii85(const unsigned char *data, size_t length) {
    return quillo_encoder_ptr(new quillo_encoder({data, length, length > 0 ? 1 : 0, 0}, -1));
}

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
                previous = row;
            }
        } else if (rows.rows > 0) {
            encoder.zlib->put(rows.pixels, rows.row_bytes * static_cast<size_t>(rows.rows));
        }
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
