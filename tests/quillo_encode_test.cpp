// quillo's image data encoders against decoders written from the filters'
// descriptions: ASCII85 alone, Flate with and without the PNG predictors,
// Flate in bands, each round trip exact, and every text laid out as a page
// needs it (short lines, none starting with '%', "~>" whole at the end).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "band_encode.h"
#include "data/ps_decoders.h"
#include "encode_internal.h"
#include "quillo_render.h"

namespace {

quillo_sink string_sink(std::string &text) {
    return {[](void *context, const char *data, size_t length) {
                static_cast<std::string *>(context)->append(data, length);
            },
            &text};
}

byte_string random_bytes(size_t count, unsigned seed, int zero_every = 0) {
    std::mt19937 random(seed);
    byte_string bytes(count);
    for (size_t i = 0; i < count; i++)
        bytes[i] = zero_every && i / 4 % size_t(zero_every) == 0 ? 0 : static_cast<unsigned char>(random() % 255 + 1);
    return bytes;
}

// Smooth rows with a little noise, where the predictors have work to do.
byte_string smooth_bytes(size_t row_bytes, int rows, unsigned seed) {
    std::mt19937 random(seed);
    byte_string bytes(row_bytes * size_t(rows));
    for (int r = 0; r < rows; r++)
        for (size_t i = 0; i < row_bytes; i++)
            bytes[size_t(r) * row_bytes + i] = static_cast<unsigned char>(i * 2 + size_t(r) * 3 + random() % 5);
    return bytes;
}

TEST(ascii85, every_length_round_trips_and_ends_whole) {
    // Lengths up to 1200 bytes end at every column of the 250-character lines.
    for (size_t length = 0; length <= 1200; length++)
        for (int zero_every : {0, 3}) {
            byte_string data = random_bytes(length, unsigned(length), zero_every);
            std::string text;
            size_t written = quillo_encode_ascii85(data.data(), data.size(), string_sink(text));
            EXPECT_EQ(written, text.size());
            byte_string decoded;
            std::string why;
            ASSERT_TRUE(decode_ascii85(text, decoded, why)) << "length " << length << ": " << why;
            ASSERT_EQ(decoded, data) << "length " << length;
        }
}

// The decoder itself refuses what an interpreter would not read.
TEST(ascii85, the_test_decoder_refuses_a_split_end_marker_and_long_lines) {
    byte_string out;
    std::string why;
    EXPECT_TRUE(decode_ascii85("9jqo^~>\n", out, why)) << why;
    EXPECT_EQ(std::string(out.begin(), out.end()), "Man ");
    EXPECT_FALSE(decode_ascii85("9jqo^~\n>\n", out, why));
    EXPECT_FALSE(decode_ascii85(std::string(260, 'z') + "\n~>\n", out, why));
    EXPECT_FALSE(decode_ascii85("%jqo^~>\n", out, why));
}

struct flate_case {
    const char *name;
    size_t row_bytes;
    int rows;
    int bytes_per_pixel;   // 0: no predictors
    int level;
    bool smooth;
};

TEST(flate, rows_round_trip_with_and_without_predictors) {
    const flate_case cases[] = {
        {"empty", 0, 0, 0, 6, false},
        {"no_rows", 12, 0, 3, 3, false},
        {"one_byte", 1, 1, 0, 9, false},
        {"one_pixel_grey", 1, 1, 1, 3, true},
        {"tall_grey", 1, 5000, 1, 3, true},
        {"wide_colour", 3 * 70000, 2, 3, 3, true},
        {"colour_noise", 3 * 101, 37, 3, 3, false},
        {"grey_smooth", 333, 50, 1, 3, true},
        {"grey_plain", 333, 50, 0, 9, true},
        {"rows_shorter_than_a_pixel", 2, 9, 3, 3, true},
    };
    for (const flate_case &c : cases) {
        SCOPED_TRACE(c.name);
        byte_string data =
            c.smooth ? smooth_bytes(c.row_bytes, c.rows, 5) : random_bytes(c.row_bytes * size_t(c.rows), 7);
        std::string text;
        size_t written =
            quillo_encode_flate({data.data(), c.row_bytes, c.rows, c.bytes_per_pixel}, c.level, string_sink(text));
        EXPECT_EQ(written, text.size());
        byte_string compressed, inflated, rows;
        std::string why;
        ASSERT_TRUE(decode_ascii85(text, compressed, why)) << why;
        ASSERT_TRUE(inflate_all(compressed, inflated, why)) << why;
        if (c.bytes_per_pixel > 0 && c.row_bytes >= size_t(c.bytes_per_pixel)) {
            ASSERT_TRUE(unpredict_png(inflated, c.row_bytes, size_t(c.bytes_per_pixel), rows, why)) << why;
        } else if (c.bytes_per_pixel > 0) {
            ASSERT_TRUE(unpredict_png(inflated, c.row_bytes, c.row_bytes ? c.row_bytes : 1, rows, why)) << why;
        } else {
            rows = inflated;
        }
        EXPECT_EQ(rows, data);
    }
}

// The text of an encoding in bands, cut where each band starts.
struct band_text {
    std::string text;
    std::vector<size_t> starts;
};

quillo_band_sink band_sink(band_text &out) {
    return {[](void *context) {
                auto *bands = static_cast<band_text *>(context);
                bands->starts.push_back(bands->text.size());
            },
            {[](void *context, const char *data, size_t length) {
                 static_cast<band_text *>(context)->text.append(data, length);
             },
             &out}};
}

struct band_case {
    const char *name;
    size_t row_bytes;
    int bytes_per_pixel;
    int rows_past_bands;   // rows: this many past whole bands (or past none)
    int bands;
    bool smooth;   // continuous tone; else two values, which stay one stream
};

// Rows in bands of whole rows, each band its own zlib stream whose first row
// is predicted from nothing above it: on either side of a band's edge, with
// rows that fill a band alone and rows too long for one, each band decodes
// on its own to its rows, and the text is the same for any thread count.
TEST(bands, each_band_decodes_on_its_own_to_its_rows_for_any_threads) {
    const band_case cases[] = {
        {"one_row", 3 * 500, 3, 1, 0, true},
        {"a_band_less_one", 3 * 500, 3, -1, 1, true},
        {"a_band", 3 * 500, 3, 0, 1, true},
        {"a_band_and_one", 3 * 500, 3, 1, 1, true},
        {"three_bands_and_one", 3 * 500, 3, 1, 3, true},
        {"grey", 999, 1, 5, 2, true},
        {"a_row_a_band", quillo_band_bytes - 1, 3, 0, 3, true},
        {"a_row_longer_than_a_band", quillo_band_bytes, 1, 3, 0, true},
        {"flat", 3 * 500, 3, 1, 2, false},
    };
    for (const band_case &c : cases) {
        SCOPED_TRACE(c.name);
        int band_rows = static_cast<int>(quillo_band_bytes / (c.row_bytes + 1));
        int rows = band_rows * c.bands + c.rows_past_bands;
        byte_string data = c.smooth ? smooth_bytes(c.row_bytes, rows, 11) : byte_string(c.row_bytes * size_t(rows));
        if (!c.smooth)
            for (size_t i = 0; i < data.size(); i++) data[i] = i % 7000 < 3000 ? 0x20 : 0xd0;
        quillo_rows source{data.data(), c.row_bytes, rows, c.bytes_per_pixel};
        std::string first_text;
        for (int threads : {1, 2, 5}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            quillo_encode_failure failure;
            quillo_band_encoder_ptr encoder = quillo_open_bands(source, threads, &failure);
            ASSERT_TRUE(encoder);
            bool banded = c.smooth && band_rows > 0;
            size_t expected_bands = banded ? size_t((rows + band_rows - 1) / band_rows) : 1;
            EXPECT_EQ(quillo_band_count(*encoder), expected_bands);
            int predictor = quillo_band_predictor(*encoder);
            EXPECT_EQ(predictor, c.smooth ? c.bytes_per_pixel : 0);
            band_text out;
            size_t written = quillo_run_bands(*encoder, band_sink(out), &failure);
            EXPECT_EQ(written, out.text.size());
            ASSERT_EQ(out.starts.size(), expected_bands);
            EXPECT_EQ(out.starts[0], 0u);
            byte_string rows_out;
            for (size_t b = 0; b < out.starts.size(); b++) {
                size_t end = b + 1 < out.starts.size() ? out.starts[b + 1] : out.text.size();
                byte_string compressed, inflated, band_rows_out;
                std::string why;
                ASSERT_TRUE(decode_ascii85(std::string_view(out.text).substr(out.starts[b], end - out.starts[b]),
                                           compressed, why))
                    << "band " << b << ": " << why;
                ASSERT_TRUE(inflate_all(compressed, inflated, why)) << "band " << b << ": " << why;
                if (predictor > 0) {
                    ASSERT_TRUE(unpredict_png(inflated, c.row_bytes, size_t(predictor), band_rows_out, why))
                        << "band " << b << ": " << why;
                } else {
                    band_rows_out = inflated;
                }
                if (banded && b + 1 < out.starts.size()) {
                    EXPECT_EQ(band_rows_out.size(), size_t(band_rows) * c.row_bytes) << "band " << b;
                }
                rows_out.insert(rows_out.end(), band_rows_out.begin(), band_rows_out.end());
            }
            EXPECT_EQ(rows_out, data);
            if (threads == 1)
                first_text = out.text;
            else
                EXPECT_EQ(out.text, first_text);
        }
    }
}

// Bands begun while the rows come in, a few rows at a time, and finished
// by the page: the text is that of bands made of the whole rows, however
// many bands the hold takes (none, one, all) and whatever the threads.
// Rows that the first band shows to be flat, rows whose bands the whole
// would not make (a row or two of noise is not the whole), and rows not
// all come are not taken.
TEST(bands, bands_begun_as_the_rows_come_are_those_of_the_whole_rows) {
    const size_t row_bytes = 3 * 500;
    const int band_rows = static_cast<int>(quillo_band_bytes / (row_bytes + 1)), rows = 5 * band_rows + 7;
    byte_string data = smooth_bytes(row_bytes, rows, 23);
    quillo_rows source{data.data(), row_bytes, rows, 3};
    band_text whole;
    {
        quillo_band_encoder_ptr encoder = quillo_open_bands(source, 1, nullptr);
        ASSERT_TRUE(encoder);
        ASSERT_EQ(quillo_band_count(*encoder), 6u);
        quillo_run_bands(*encoder, band_sink(whole));
    }
    for (size_t held : {size_t(0), size_t(1) << 10, SIZE_MAX}) {
        for (int threads : {2, 3, 5}) {
            SCOPED_TRACE(std::to_string(held) + " bytes held, " + std::to_string(threads) + " threads");
            quillo_band_encoder_ptr encoder = quillo_open_early_bands(source, threads, held);
            ASSERT_TRUE(encoder);
            for (int ready = 0; ready <= rows; ready += 3) quillo_bands_rows_ready(*encoder, size_t(ready));
            // The workers catch up with the rows while the last are asked
            // again for, as a decoder's last rows are.
            for (int again = 0; again < 2000; again++) quillo_bands_rows_ready(*encoder, size_t(rows));
            ASSERT_TRUE(quillo_bands_fit(*encoder, source));
            band_text out;
            quillo_encode_failure failure;
            size_t written = quillo_run_bands(*encoder, band_sink(out), &failure);
            EXPECT_EQ(written, out.text.size());
            EXPECT_EQ(out.text, whole.text);
            EXPECT_EQ(out.starts, whole.starts);
            EXPECT_FALSE(quillo_bands_fit(*encoder, source));   // it has run
        }
    }
    // One thread: the page's own encoder does it all.
    EXPECT_FALSE(quillo_open_early_bands(source, 1));
    // Rows not all come, or other rows than those begun.
    quillo_band_encoder_ptr partial = quillo_open_early_bands(source, 2);
    ASSERT_TRUE(partial);
    quillo_bands_rows_ready(*partial, size_t(rows - 1));
    EXPECT_FALSE(quillo_bands_fit(*partial, source));
    quillo_bands_rows_ready(*partial, size_t(rows));
    quillo_rows shorter = source;
    shorter.rows--;
    EXPECT_FALSE(quillo_bands_fit(*partial, shorter));
    EXPECT_TRUE(quillo_bands_fit(*partial, source));
    // A flat first band begins nothing.
    byte_string flat(row_bytes * size_t(rows));
    for (size_t i = 0; i < flat.size(); i++) flat[i] = i % 7000 < 3000 ? 0x20 : 0xd0;
    quillo_rows flat_rows{flat.data(), row_bytes, rows, 3};
    quillo_band_encoder_ptr dropped = quillo_open_early_bands(flat_rows, 2);
    ASSERT_TRUE(dropped);
    quillo_bands_rows_ready(*dropped, size_t(rows));
    EXPECT_FALSE(quillo_bands_fit(*dropped, flat_rows));
    // A first band that is smooth but for the pixels the whole image's
    // sample reads (every total/65536th): the whole is flat and makes one
    // stream, so the bands begun are not taken.
    byte_string mixed = flat;
    size_t pixels = row_bytes / 3 * size_t(rows), step = pixels / 65536;
    ASSERT_GT(step, 1u);
    for (size_t i = 0; i < row_bytes / 3 * size_t(band_rows); i++)
        if (i % step != 0) std::copy_n(data.begin() + ptrdiff_t(3 * i), 3, mixed.begin() + ptrdiff_t(3 * i));
    quillo_rows mixed_rows{mixed.data(), row_bytes, rows, 3};
    quillo_band_encoder_ptr mismatched = quillo_open_early_bands(mixed_rows, 2);
    ASSERT_TRUE(mismatched);
    quillo_bands_rows_ready(*mismatched, size_t(rows));
    quillo_encode_failure failure;
    quillo_band_encoder_ptr fresh = quillo_open_bands(mixed_rows, 2, &failure);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(quillo_band_count(*fresh), 1u);
    EXPECT_FALSE(quillo_bands_fit(*mismatched, mixed_rows));
}

// A zlib that cannot be set up is reported, and nothing at all reaches the
// sink, so that the page can be refused whole.
TEST(flate, a_zlib_that_cannot_start_writes_nothing_and_says_why) {
    byte_string data = smooth_bytes(30, 4, 1);
    for (int bytes_per_pixel : {0, 3}) {
        std::string text;
        quillo_encode_failure failure;
        size_t written = quillo_encode_flate({data.data(), 30, 4, bytes_per_pixel}, 42, string_sink(text), &failure);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(text, "");
        EXPECT_EQ(failure.zlib_status, Z_STREAM_ERROR);
        EXPECT_EQ(failure.items, 0u);
    }
}

// On a page: every image's data, of any width, decodes and ends whole.
TEST(page_data, every_image_text_on_a_page_is_whole) {
    for (int width = 185; width <= 205; width++) {
        std::vector<unsigned char> pixels;
        quillo_raster raster = make_raster(width, 3, 8, pixels);
        pixels = random_bytes(pixels.size(), unsigned(width));
        raster.pixels = pixels.data();
        std::string document = capture_output([&](quillo_page &page) {
            begin_plain_page(page, 0);
            quillo_image(page, 1, 1, 1, 1, &raster, width, 3, 8);
            quillo_plot_end(page, 1);
        });
        // The data follows "Qdef" on the line before it.
        size_t start = document.find(" Qdef\n");
        ASSERT_NE(start, std::string::npos);
        start = document.find('\n', start) + 1;
        size_t end = document.find("~>", start);
        ASSERT_NE(end, std::string::npos);
        byte_string data;
        std::string why;
        EXPECT_TRUE(decode_ascii85(std::string_view(document).substr(start, end + 3 - start), data, why))
            << "width " << width << ": " << why;
    }
}

}   // namespace
