// quillo's image data encoders against decoders written from the filters'
// descriptions: ASCII85 alone, Flate with and without the PNG predictors,
// each round trip exact, and every text laid out as a page needs it (short lines, none starting with '%', "~>" whole at the end).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
