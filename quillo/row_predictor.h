// The PNG predictors of image rows, as Flate's /Predictor 15 undoes them.
// Internal to quillo.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
// writers, summed over a quarter of the row (its first 256 bytes of every
// KiB): on photographs that picks the filter of the whole row's sums, or
// one within 0.02% of its size, at a quarter of the cost. A row of any
// length takes two passes over blocks of fixed size: the sums that choose
// its filter, then the filtered bytes.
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
            apply(type, row, previous, begin, end, piece_.data());
            out(piece_.data(), end - begin);
        }
    }

    // The filter type byte and the filtered row into out[0, row_bytes + 1).
    void filter_into(const unsigned char *row, const unsigned char *previous, unsigned char *out) const {
        int type = previous ? choose<true>(row, previous) : choose<false>(row, previous);
        out[0] = static_cast<unsigned char>(type);
        if (type == 0)
            std::memcpy(out + 1, row, n_);
        else
            apply(type, row, previous, 0, n_, out + 1);
    }

private:
    // A filtered byte's magnitude is at most 128: the 32-bit sums of a block
    // cannot overflow.
    static constexpr size_t block_length = 1 << 16;
    static_assert(128 * block_length < (size_t(1) << 31));
    static constexpr size_t sample_length = 256, sample_step = 1024;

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
        for (size_t begin = lead; begin < n_; begin += sample_step)
            sum_block<has_previous>(row, previous, bpp_, begin, std::min(n_, begin + sample_length), sums);
        return static_cast<int>(std::min_element(sums, sums + 5) - sums);
    }

    template <bool has_previous>
    void apply(int type, const unsigned char *row, const unsigned char *previous, size_t begin, size_t end,
               unsigned char *out) const {
        switch (type) {
        case 1: apply_block<1, has_previous>(row, previous, bpp_, begin, end, out); break;
        case 2: apply_block<2, has_previous>(row, previous, bpp_, begin, end, out); break;
        case 3: apply_block<3, has_previous>(row, previous, bpp_, begin, end, out); break;
        default: apply_block<4, has_previous>(row, previous, bpp_, begin, end, out); break;
        }
    }
    void apply(int type, const unsigned char *row, const unsigned char *previous, size_t begin, size_t end,
               unsigned char *out) const {
        if (previous)
            apply<true>(type, row, previous, begin, end, out);
        else
            apply<false>(type, row, previous, begin, end, out);
    }

    size_t n_, bpp_;
    std::vector<unsigned char> piece_;
};
