// ASCII85 text of Flate (zlib) or LZW compressed image rows, with the PNG
// predictors for continuous-tone images.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

#include "encode_internal.h"

namespace {

class ascii85_writer {
  public:
    explicit ascii85_writer(quillo_sink sink) : sink_(sink) {}
    ascii85_writer(const ascii85_writer &) = delete;
    ascii85_writer &operator=(const ascii85_writer &) = delete;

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
            std::memset(pending_ + pending_count_, 0, 4 - pending_count_);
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

    quillo_sink sink_;
    char buffer_[capacity];
    size_t used_ = 0, total_ = 0;
    int column_ = 0;
    unsigned char pending_[4] = {};
    int pending_count_ = 0;
};

inline int magnitude(unsigned char filtered) { return std::abs(static_cast<int>(static_cast<signed char>(filtered))); }

// Sub, Up, Average and Paeth of row[begin, end), and the sums of absolute
// values of None and of each. Branch-free and free of aliasing, so that the
// compiler can run it on vectors.
void filter_block(const unsigned char *__restrict row, const unsigned char *__restrict previous, size_t bpp,
                  size_t begin, size_t end, unsigned char *__restrict sub, unsigned char *__restrict up,
                  unsigned char *__restrict average, unsigned char *__restrict best, long *sums) {
    int32_t none_sum = 0, sub_sum = 0, up_sum = 0, average_sum = 0, best_sum = 0;
    for (size_t i = begin; i < end; i++) {
        int x = row[i], a = row[i - bpp], b = previous[i], c = previous[i - bpp];
        int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        unsigned char s = static_cast<unsigned char>(x - a), u = static_cast<unsigned char>(x - b);
        unsigned char v = static_cast<unsigned char>(x - ((a + b) >> 1));
        unsigned char w = static_cast<unsigned char>(x - predicted);
        sub[i] = s;
        up[i] = u;
        average[i] = v;
        best[i] = w;
        none_sum += magnitude(static_cast<unsigned char>(x));
        sub_sum += magnitude(s);
        up_sum += magnitude(u);
        average_sum += magnitude(v);
        best_sum += magnitude(w);
    }
    sums[0] += none_sum;
    sums[1] += sub_sum;
    sums[2] += up_sum;
    sums[3] += average_sum;
    sums[4] += best_sum;
}

// Applies the PNG filter (None, Sub, Up, Average, Paeth) with the smallest
// sum of absolute differences, the usual choice of PNG writers. tagged gets
// the filter type byte and the filtered row.
class row_predictor {
  public:
    row_predictor(size_t row_bytes, int bytes_per_pixel)
        : n_(row_bytes), bpp_(static_cast<size_t>(bytes_per_pixel)), zeros_(row_bytes, 0),
          work_(4 * row_bytes), tagged_(row_bytes + 1) {}

    const std::vector<unsigned char> &filter(const unsigned char *row, const unsigned char *previous) {
        if (!previous) previous = zeros_.data();
        unsigned char *sub = work_.data(), *up = sub + n_, *average = up + n_, *best = average + n_;
        long sums[5] = {0, 0, 0, 0, 0};
        size_t lead = std::min(bpp_, n_);
        for (size_t i = 0; i < lead; i++) {
            int x = row[i], b = previous[i];
            sub[i] = static_cast<unsigned char>(x);
            up[i] = static_cast<unsigned char>(x - b);
            average[i] = static_cast<unsigned char>(x - (b >> 1));
            best[i] = static_cast<unsigned char>(x - b);   // Paeth of (0, b, 0) is b
        }
        for (size_t i = 0; i < lead; i++) {
            sums[0] += magnitude(row[i]);
            sums[1] += magnitude(sub[i]);
            sums[2] += magnitude(up[i]);
            sums[3] += magnitude(average[i]);
            sums[4] += magnitude(best[i]);
        }
        // Branch-free with 32-bit sums over blocks that cannot overflow them,
        // so that the compiler can run it on vectors.
        // 32-bit sums over blocks that cannot overflow them.
        for (size_t block = lead; block < n_; block += block_length)
            filter_block(row, previous, bpp_, block, std::min(n_, block + block_length), sub, up, average, best, sums);
        int type = static_cast<int>(std::min_element(sums, sums + 5) - sums);
        const unsigned char *chosen = type == 0 ? row : work_.data() + (type - 1) * n_;
        tagged_[0] = static_cast<unsigned char>(type);
        if (n_ > 0) std::memcpy(tagged_.data() + 1, chosen, n_);
        return tagged_;
    }

  private:
    static constexpr size_t block_length = 1 << 23;   // 128 * block_length < 2^31
    size_t n_, bpp_;
    std::vector<unsigned char> zeros_, work_, tagged_;
};

class deflater {
  public:
    deflater(int level, bool filtered, ascii85_writer &text) : text_(text), out_(1 << 16) {
        ok_ = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~deflater() {
        if (ok_) deflateEnd(&stream_);
    }
    deflater(const deflater &) = delete;
    deflater &operator=(const deflater &) = delete;

    void put(const unsigned char *data, size_t length) {
        while (ok_ && length > 0) {
            uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
            pump(data, piece, Z_NO_FLUSH);
            data += piece;
            length -= piece;
        }
    }
    void finish() {
        if (ok_) pump(nullptr, 0, Z_FINISH);
    }

  private:
    void pump(const unsigned char *data, uInt length, int flush) {
        stream_.next_in = const_cast<Bytef *>(data);
        stream_.avail_in = length;
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            int result = deflate(&stream_, flush);
            text_.put(out_.data(), out_.size() - stream_.avail_out);
            if (result == Z_STREAM_ERROR) {
                ok_ = false;
                return;
            }
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_out != 0) return;
        }
    }

    ascii85_writer &text_;
    z_stream stream_{};
    std::vector<unsigned char> out_;
    bool ok_ = false;
};

// LZW as the LZWDecode filter reads it: 9 to 12 bit codes, most significant
// bit first, code widths growing one code early (EarlyChange 1).
class lzw_encoder {
  public:
    explicit lzw_encoder(ascii85_writer &text) : text_(text), table_(table_size) { reset_table(); }

    void put(const unsigned char *data, size_t length) {
        size_t i = 0;
        if (prefix_ < 0 && length > 0) {
            put_code(clear_code);
            prefix_ = data[i++];
        }
        for (; i < length; i++) {
            uint32_t key = static_cast<uint32_t>(prefix_) << 8 | data[i];
            size_t slot = find(key);
            if (table_[slot].key == key) {
                prefix_ = table_[slot].code;
                continue;
            }
            put_code(prefix_);
            table_[slot] = {key, static_cast<int>(next_code_)};
            grow();
            prefix_ = data[i];
        }
    }

    void finish() {
        if (prefix_ < 0) {
            put_code(clear_code);
        } else {
            put_code(prefix_);
            grow();   // the reader adds an entry for this code too
        }
        put_code(end_code);
        if (bit_count_ > 0) put_byte(static_cast<unsigned char>(bits_ << (8 - bit_count_)));
        flush_bytes();
    }

  private:
    static constexpr int clear_code = 256, end_code = 257, first_code = 258, max_width = 12;
    static constexpr size_t table_size = 1 << 13;
    struct entry {
        uint32_t key;
        int code;
    };
    static constexpr uint32_t empty = 0xffffffffu;

    size_t find(uint32_t key) const {
        size_t slot = (key * 2654435761u) >> 19 & (table_size - 1);
        while (table_[slot].key != empty && table_[slot].key != key) slot = (slot + 1) & (table_size - 1);
        return slot;
    }
    void reset_table() {
        std::fill(table_.begin(), table_.end(), entry{empty, 0});
        next_code_ = first_code;
        width_ = 9;
    }
    // After each new entry: a wider code once the next code no longer fits,
    // and a fresh table before the reader's would pass 4095 entries.
    void grow() {
        next_code_++;
        if (next_code_ == (1u << max_width) - 2) {
            put_code(clear_code);
            reset_table();
        } else if (next_code_ == 1u << width_) {
            width_++;
        }
    }
    void put_code(int code) {
        bits_ = bits_ << width_ | static_cast<uint32_t>(code);
        bit_count_ += width_;
        while (bit_count_ >= 8) {
            bit_count_ -= 8;
            put_byte(static_cast<unsigned char>(bits_ >> bit_count_));
        }
        bits_ &= (1u << bit_count_) - 1;
    }
    void put_byte(unsigned char byte) {
        bytes_[byte_count_++] = byte;
        if (byte_count_ == sizeof bytes_) flush_bytes();
    }
    void flush_bytes() {
        text_.put(bytes_, byte_count_);
        byte_count_ = 0;
    }

    ascii85_writer &text_;
    std::vector<entry> table_;
    unsigned next_code_ = first_code;
    unsigned width_ = 9;
    int prefix_ = -1;
    uint32_t bits_ = 0;
    unsigned bit_count_ = 0;
    unsigned char bytes_[4096];
    size_t byte_count_ = 0;
};

}  // namespace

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

size_t quillo_encode_flate(const quillo_rows &rows, int zlib_level, quillo_sink sink) {
    auto text = std::make_unique<ascii85_writer>(sink);
    {
        deflater zlib(zlib_level, rows.bytes_per_pixel > 0, *text);
        if (rows.bytes_per_pixel > 0) {
            row_predictor predictor(rows.row_bytes, rows.bytes_per_pixel);
            const unsigned char *previous = nullptr;
            for (int r = 0; r < rows.rows; r++) {
                const unsigned char *row = rows.pixels + static_cast<size_t>(r) * rows.row_bytes;
                const std::vector<unsigned char> &tagged = predictor.filter(row, previous);
                zlib.put(tagged.data(), tagged.size());
                previous = row;
            }
        } else if (rows.rows > 0) {
            zlib.put(rows.pixels, rows.row_bytes * static_cast<size_t>(rows.rows));
        }
        zlib.finish();
    }
    return text->finish();
}

size_t quillo_encode_ascii85(const unsigned char *data, size_t length, quillo_sink sink) {
    auto text = std::make_unique<ascii85_writer>(sink);
    text->put(data, length);
    return text->finish();
}

size_t quillo_encode_lzw(const quillo_rows &rows, quillo_sink sink) {
    auto text = std::make_unique<ascii85_writer>(sink);
    {
        auto lzw = std::make_unique<lzw_encoder>(*text);
        if (rows.rows > 0) lzw->put(rows.pixels, rows.row_bytes * static_cast<size_t>(rows.rows));
        lzw->finish();
    }
    return text->finish();
}
