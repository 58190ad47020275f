// quillo's image operators, rendered by Ghostscript and compared pixel by
// pixel where each image pixel covers a whole number of device pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "encode_internal.h"
#include "quillo_render.h"

namespace {

// The height in points of the A4 page the tests draw on. The drawing calls measure y upwards from
// the bottom, a rendered picture counts rows downwards from the top, so every expected row is
// found by subtracting from this.
constexpr int page_height_points = 842;

// Colour that image pixel (column, row) should show.
std::vector<int> expected_pixel(const quillo_raster &raster, int column, int row) {
    // Rows are stepped by row_bytes and not by width, since a row of 1-bit or 24-bit pixels is not
    // width bytes long.
    const unsigned char *line = raster.pixels + static_cast<size_t>(row) * raster.row_bytes;
    // A grey value is repeated three times because rendered pages are compared as RGB.
    if (raster.depth == 8) return {line[column], line[column], line[column]};
    if (raster.depth == 24) return {line[3 * column], line[3 * column + 1], line[3 * column + 2]};
    // Bits run from the most significant down: column 10 is in byte 1, at 10 % 8 = 2 from the
    // left, so the byte is shifted right by 5.
    bool set = line[column / 8] >> (7 - column % 8) & 1;
    const int *rgb = set ? raster.foreground : raster.background;
    return {rgb[0], rgb[1], rgb[2]};
}

// Checks every device pixel of an image drawn at (x, y) points, each image
// pixel `zoom` device pixels wide, on a page rendered at 72 * zoom dpi.
// `under` gives the colour expected where the image is transparent.
void expect_image_pixels(const picture &page, const quillo_raster &raster, int x, int y, int zoom,
                         const std::function<std::vector<int>(int, int)> &expected, bool white_around = true) {
    // With y = 101, a height of 7 and zoom 2, the top row is (842 - 101 - 7) * 2 = 1468; x = 37
    // gives left = 74.
    int top = (page_height_points - y - raster.height) * zoom, left = x * zoom;
    int mismatches = 0;
    for (int row = 0; row < raster.height * zoom; row++)
        for (int column = 0; column < raster.width * zoom; column++) {
            // Integer division maps device pixels back to image pixels: at zoom 2, device columns
            // 0 and 1 both ask for image column 0. The callback runs once for each device pixel,
            // which callers that count inside it rely on.
            std::vector<int> want = expected(column / zoom, row / zoom);
            std::vector<int> got = page.at(left + column, top + row);
            // The && raises the count only on a mismatch. The first five are described; later ones
            // are just counted, so that a wholly wrong image does not flood the log.
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << "device pixel " << column << "," << row << " of the image: got " << got[0] << " "
                              << got[1] << " " << got[2] << ", want " << want[0] << " " << want[1] << " " << want[2];
        }
    EXPECT_EQ(mismatches, 0);
    // Callers whose image lies on a coloured square or touches another image pass false, as its
    // neighbours are not white there.
    if (!white_around) return;
    // The pixels just outside the image are the page's white.
    EXPECT_EQ(page.at(left - 1, top), (std::vector<int>{255, 255, 255}));
    // One pixel past the right edge on the last row, after one pixel before the left edge on the
    // first: an image a pixel too wide, or moved sideways by one, would colour one of the two.
    EXPECT_EQ(page.at(left + raster.width * zoom, top + raster.height * zoom - 1), (std::vector<int>{255, 255, 255}));
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform and a
// failure can be repeated. Unlike a ramp, noise leaves hardly any neighbouring pixels equal, so a
// shift of one pixel shows.
std::vector<unsigned char> noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// Smooth colour ramps with a little noise, like a photograph.
void fill_photo(quillo_raster &raster, unsigned seed) {
    // This writes through raster.pixels in place, so the raster must already point at a buffer of
    // height * row_bytes bytes.
    std::mt19937 random(seed);
    for (int row = 0; row < raster.height; row++)
        for (size_t i = 0; i < raster.row_bytes; i++) {
            // For row 2 and byte 100: 300 + 4 + 1 * 40 = 344, and 344 % 256 = 88. The i % 3 term
            // sets the three samples of a colour pixel 40 apart, so swapped channels would show.
            int value = (static_cast<int>(i) * 3 + row * 2 + static_cast<int>(i % 3) * 40) % 256;
            // The noise is -3 to 3. The cast to int comes before the subtraction, which would
            // otherwise be done unsigned and never go below zero.
            value += static_cast<int>(random() % 7) - 3;
            // Without the clamp a ramp value of 255 plus 3 would wrap to 2 and put a stray dark
            // sample in a bright area.
            raster.pixels[static_cast<size_t>(row) * raster.row_bytes + i] =
                static_cast<unsigned char>(std::clamp(value, 0, 255));
        }
}

// One image to draw and compare. The depth also picks the operator: 24 goes through
// quillo_color_image, 1 and 8 through quillo_image.
struct image_case {
    const char *name;
    int width, height, depth;
    // The page is rendered at 72 * zoom dpi, so this has to be a whole number of at least 1 for
    // image pixels to fall exactly on device pixels.
    int zoom;     // device pixels per image pixel
    bool photo;   // smooth data rather than noise
};

// ctest names show the case's name, not the bytes of the struct.
void PrintTo(const image_case &c, std::ostream *out) { *out << c.name; }

class image_pixels : public testing::TestWithParam<image_case> {};

// The image is drawn one point per pixel, the page is rendered by Ghostscript, and the picture is
// compared with the buffer it came from. Nothing is compared with stored output, so a change in
// the way the data is encoded passes as long as the pixels stay the same.
TEST_P(image_pixels, every_pixel_matches_the_buffer) {
    const image_case &c = GetParam();
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(c.width, c.height, c.depth, pixels);
    // fill_photo() writes into the buffer the raster already points at. Assigning noise() hands
    // the vector new storage instead, so raster.pixels must be taken again or it would point at
    // the freed buffer.
    if (c.photo)
        fill_photo(raster, 7);
    else
        pixels = noise(pixels.size(), 11), raster.pixels = pixels.data();
    // Whole points, so the image's edges fall on device pixel edges at any whole zoom.
    int x = 37, y = 101;   // points
    std::string document = capture_output([&](quillo_page &page) {
        begin_plain_page(page, 0);
        // The drawing calls take inches: width / 72 makes each image pixel one point wide.
        double w = c.width / 72.0, h = c.height / 72.0;
        if (c.depth == 24)
            quillo_color_image(page, x / 72.0, y / 72.0, w, h, &raster, c.width, c.height);
        else
            quillo_image(page, x / 72.0, y / 72.0, w, h, &raster, c.width, c.height, c.depth);
        // The 1 finishes the page. The tests with layers pass 0 after a layer that another one
        // follows on the same page.
        quillo_plot_end(page, 1);
    });
    rendering result = render(document, 72 * c.zoom);
    ASSERT_EQ(result.status, 0) << result.messages;
    // Ghostscript may print a complaint and still finish with status 0, so its messages must be
    // empty too.
    EXPECT_EQ(result.messages, "");
    ASSERT_EQ(result.pages.size(), 1u);
    expect_image_pixels(result.pages[0], raster, x, y, c.zoom,
                        [&](int column, int row) { return expected_pixel(raster, column, row); });
}

// The odd widths matter for 1-bit rows: 13 pixels take two bytes and leave 3 bits over, 21 take
// three and leave 3, so a reader that ignores row ends goes wrong from the second row on. The
// names become part of the test names, for which gtest takes only letters, digits and underscores,
// each name once.
INSTANTIATE_TEST_SUITE_P(
    cases, image_pixels,
    testing::Values(image_case{"grey_13_wide", 13, 7, 8, 1, false}, image_case{"grey_doubled", 13, 7, 8, 2, false},
                    image_case{"grey_photo", 120, 90, 8, 1, true}, image_case{"bits_13_wide", 13, 5, 1, 1, false},
                    image_case{"bits_doubled", 21, 9, 1, 2, false}, image_case{"colour_13_wide", 13, 7, 24, 1, false},
                    image_case{"colour_doubled", 13, 7, 24, 2, false},
                    image_case{"colour_photo", 200, 150, 24, 1, true},
                    image_case{"colour_noise", 160, 120, 24, 1, false},
                    image_case{"colour_photo_wide", 300, 200, 24, 1, true}),
    [](const testing::TestParamInfo<image_case> &test) { return std::string(test.param.name); });

}   // namespace

namespace {

// The two colours of a 1-bit image, each as red, green and blue from 0 to 255.
struct bitmap_case {
    const char *name;
    int foreground[3], background[3];
};

void PrintTo(const bitmap_case &c, std::ostream *out) { *out << c.name; }

class bitmap_colours : public testing::TestWithParam<bitmap_case> {};

// 1-bit images paint set bits in the foreground and clear bits in the
// background colour: black on white, two greys, or any two colours.
TEST_P(bitmap_colours, set_and_clear_bits_take_their_colours) {
    const bitmap_case &c = GetParam();
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(13, 6, 1, pixels);
    pixels = noise(pixels.size(), 5);
    // The assignment above gave the vector new storage, so the pointer is renewed before anything
    // reads the raster.
    raster.pixels = pixels.data();
    for (int i = 0; i < 3; i++) raster.foreground[i] = c.foreground[i], raster.background[i] = c.background[i];
    std::string document = capture_output([&](quillo_page &page) {
        begin_plain_page(page);
        // 13 pixels over 13 / 72 inch, rendered at 144 dpi, make 26 device columns: the zoom of 2
        // passed to expect_image_pixels() below.
        quillo_image(page, 1, 1, 13 / 72.0, 6 / 72.0, &raster, 13, 6, 1);
        quillo_plot_end(page, 1);
    });
    rendering result = render(document, 144);
    ASSERT_EQ(result.pages.size(), 1u) << result.messages;
    EXPECT_EQ(result.messages, "");
    expect_image_pixels(result.pages[0], raster, 72, 72, 2,
                        [&](int column, int row) { return expected_pixel(raster, column, row); });
}

// The first three pairs have equal components in both colours, the last two do not, so greys and
// true colours are both drawn.
INSTANTIATE_TEST_SUITE_P(cases, bitmap_colours,
                         testing::Values(bitmap_case{"black_on_white", {0, 0, 0}, {255, 255, 255}},
                                         bitmap_case{"white_on_black", {255, 255, 255}, {0, 0, 0}},
                                         bitmap_case{"two_greys", {64, 64, 64}, {200, 200, 200}},
                                         bitmap_case{"red_on_blue", {255, 0, 0}, {0, 0, 255}},
                                         bitmap_case{"olive_on_pink", {128, 128, 0}, {255, 192, 203}}),
                         [](const testing::TestParamInfo<bitmap_case> &test) { return std::string(test.param.name); });

// A colour of -1 marks the bit value that is not painted. transparent_bit must agree with it: 0
// goes with a foreground of -1, 1 with a background of -1. The test works out what to expect from
// transparent_bit, while the raster is given only the colours.
struct transparency_case {
    const char *name;
    int transparent_bit;   // 0: set bits left out, 1: clear bits left out
    int foreground[3], background[3];
};

void PrintTo(const transparency_case &c, std::ostream *out) { *out << c.name; }

class bit_image_transparency : public testing::TestWithParam<transparency_case> {};

// A layer fills a green square; the next layer's bitmap paints only its
// opaque pixels over it, in the colour the raster gives them.
TEST_P(bit_image_transparency, only_the_opaque_value_is_painted) {
    const transparency_case &c = GetParam();
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(13, 9, 1, pixels);
    pixels = noise(pixels.size(), 9);
    raster.pixels = pixels.data();
    for (int i = 0; i < 3; i++) raster.foreground[i] = c.foreground[i], raster.background[i] = c.background[i];
    const int green[3] = {0, 255, 0};
    // The layers are captured apart and joined below, so the second text has to carry on the page
    // that the first leaves open with quillo_plot_end(page, 0).
    std::string first = capture_output([&](quillo_page &page) {
        begin_plain_page(page, 0);
        quillo_rectangle(page, 1, 1, 2, 2, green, 0);
        quillo_plot_end(page, 0);
    });
    std::string second = capture_output([&](quillo_page &page) {
        begin_plain_page(page, 1);
        quillo_image(page, 1, 1, 13 / 72.0, 9 / 72.0, &raster, 13, 9, 1);
        quillo_plot_end(page, 1);
    });
    rendering result = render(first + second, 72);
    ASSERT_EQ(result.pages.size(), 1u) << result.messages;
    EXPECT_EQ(result.messages, "");
    const picture &page = result.pages[0];
    // The image's bottom is 72 points up and it is 9 high, so its top row is 842 - 72 - 9 = 761.
    int top = page_height_points - 72 - 9, mismatches = 0;
    for (int row = 0; row < 9; row++)
        for (int column = 0; column < 13; column++) {
            bool set = pixels[static_cast<size_t>(row) * raster.row_bytes + static_cast<size_t>(column / 8)] >>
                           (7 - column % 8) &
                       1;
            // With transparent_bit 1 this is true for set bits; with 0, set == false is true for
            // clear bits. Either way it picks the value that is not transparent.
            bool painted = set == (c.transparent_bit == 1);
            // The transparent value's colour of -1 is never chosen here, because painted is false
            // for that value and green is taken instead.
            const int *rgb = painted ? (set ? c.foreground : c.background) : green;
            if (page.at(72 + column, top + row) != std::vector<int>{rgb[0], rgb[1], rgb[2]}) mismatches++;
        }
    EXPECT_EQ(mismatches, 0);
    // Column 112 lies beyond the image's 13 columns. It must still be green, which shows that the
    // second layer did not wipe the first.
    EXPECT_EQ(page.at(72 + 40, top), (std::vector<int>{0, 255, 0}));   // the square beside the image
}

INSTANTIATE_TEST_SUITE_P(
    cases, bit_image_transparency,
    testing::Values(transparency_case{"set_bits_transparent", 0, {-1, -1, -1}, {255, 255, 255}},
                    transparency_case{"clear_bits_transparent", 1, {0, 0, 0}, {-1, -1, -1}},
                    transparency_case{"coloured_background_shows", 0, {-1, -1, -1}, {200, 0, 100}},
                    transparency_case{"coloured_foreground_shows", 1, {0, 0, 160}, {-1, -1, -1}},
                    transparency_case{"plain_image_set_bits_transparent", 0, {-1, -1, -1}, {0, 0, 0}},
                    transparency_case{"plain_image_clear_bits_transparent", 1, {20, 20, 20}, {-1, -1, -1}}),
    [](const testing::TestParamInfo<transparency_case> &test) { return std::string(test.param.name); });

// Indexed images (1 to 8 bits an index), masks and colour keys, over a
// green square of a first layer: where the mask is clear or the pixel is
// the key, the square shows; elsewhere the pixel's colour.
struct masked_case {
    const char *name;
    // Layout and depth have to belong together: 1, 2, 4 or 8 bits for an index, 8 for grey, 24 for
    // RGB.
    quillo_layout layout;
    int depth;
    bool mask;   // a mask of noise; otherwise a key of the first pixel's value, if keyed
    // Looked at only when mask is false; a case has one kind of transparency or none.
    bool keyed;
};

void PrintTo(const masked_case &c, std::ostream *out) { *out << c.name; }

class masked_images : public testing::TestWithParam<masked_case> {};

// Reads one sample of 1, 2, 4 or 8 bits. These sizes divide 8, so a sample never crosses a byte.
// At depth 2, column 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked with
// 3. It does not serve 24-bit rasters, whose callers read three bytes themselves.
unsigned sample_at(const quillo_raster &raster, int column, int row) {
    const unsigned char *line = raster.pixels + static_cast<size_t>(row) * raster.row_bytes;
    if (raster.depth == 8) return line[column];
    size_t bit = static_cast<size_t>(column) * static_cast<size_t>(raster.depth);
    return unsigned(line[bit / 8] >> (8 - static_cast<size_t>(raster.depth) - bit % 8)) & ((1u << raster.depth) - 1);
}

TEST_P(masked_images, the_layer_below_shows_where_the_image_is_transparent) {
    const masked_case &c = GetParam();
    int width = 29, height = 11;
    std::vector<unsigned char> pixels, mask;
    // Made as 8-bit grey and then changed. Layout, depth and row_bytes must be changed together,
    // and the pixel buffer below is sized from the new row_bytes, not from the one made here.
    quillo_raster raster = make_raster(width, height, 8, pixels);
    raster.layout = c.layout;
    raster.depth = c.depth;
    raster.row_bytes = quillo_row_bytes(width, c.depth);
    pixels = noise(raster.row_bytes * size_t(height), 21);
    raster.pixels = pixels.data();
    if (c.layout == quillo_indexed) {
        // A palette of exactly as many entries as an index can name, 2 for 1 bit up to 256 for 8
        // bits, so any index in the noise has a colour.
        raster.palette_entries = 1 << c.depth;
        std::vector<unsigned char> colours = noise(3 * 256, 4);
        for (int i = 0; i < raster.palette_entries; i++)
            for (int k = 0; k < 3; k++) raster.palette[i][k] = colours[size_t(3 * i + k)];
        // Keep the spare bits of each row clear, as a decoder leaves them.
        size_t used_bits = size_t(width) * size_t(c.depth);
        // At 4 bits, 29 pixels use 116 bits, 116 % 8 = 4, and the last byte is masked with 0xf0.
        // At 2 bits, 58 % 8 = 2 leaves 0xc0. At 8 bits nothing is spare, and shifting by 8 would
        // clear a real pixel's byte, hence the test for a remainder.
        for (int row = 0; row < height; row++)
            if (used_bits % 8)
                pixels[size_t(row) * raster.row_bytes + raster.row_bytes - 1] &=
                    static_cast<unsigned char>(0xff << (8 - used_bits % 8));
    }
    // The mask has one bit per pixel and its own row length, whatever the depth of the image. A
    // set bit means painted.
    if (c.mask) {
        mask = noise(quillo_row_bytes(width, 1) * size_t(height), 8);
        raster.mask = mask.data();
    } else if (c.keyed) {
        // An RGB key takes all three samples of the first pixel; other layouts use key[0] alone
        // and leave the rest at -1. Since the key is taken from pixel (0, 0), at least that pixel
        // must turn out transparent.
        for (int k = 0; k < 3; k++)
            raster.key[k] = c.layout == quillo_rgb ? pixels[size_t(k)] : k == 0 ? int(sample_at(raster, 0, 0)) : -1;
    }
    const int green[3] = {0, 255, 0};
    // Both layers come from one capture here: the green square ends with 0 to keep the page open,
    // and the image is laid over it.
    std::string document = capture_output([&](quillo_page &page) {
        begin_plain_page(page, 0);
        quillo_rectangle(page, 0.5, 0.5, 2.5, 2.5, green, 0);
        quillo_plot_end(page, 0);
        begin_plain_page(page, 1);
        quillo_image(page, 1, 1, width / 72.0, height / 72.0, &raster, width, height, c.depth);
        quillo_plot_end(page, 1);
    });
    rendering result = render(document, 72);
    ASSERT_EQ(result.pages.size(), 1u) << result.messages;
    EXPECT_EQ(result.messages, "");
    // Raised by the callback below while the pixels are compared, so they mean something only
    // after expect_image_pixels() has returned. At zoom 1 each image pixel is counted once.
    int keyed_pixels = 0, masked_pixels = 0;
    expect_image_pixels(
        result.pages[0], raster, 72, 72, 1,
        [&](int column, int row) -> std::vector<int> {
            const unsigned char *line = pixels.data() + size_t(row) * raster.row_bytes;
            // The comma operator counts the pixel and then returns green. The mask is asked first,
            // as a masked pixel shows the layer below whatever its value.
            if (c.mask &&
                !(mask[size_t(row) * quillo_row_bytes(width, 1) + size_t(column / 8)] >> (7 - column % 8) & 1))
                return masked_pixels++, std::vector<int>{0, 255, 0};
            if (c.layout == quillo_rgb) {
                std::vector<int> rgb{line[3 * column], line[3 * column + 1], line[3 * column + 2]};
                // A negative key[0] means no key, so the comparison counts only for keyed rasters.
                // All three samples must match for the pixel to be left out.
                if (raster.key[0] >= 0 && rgb == std::vector<int>{raster.key[0], raster.key[1], raster.key[2]})
                    return keyed_pixels++, std::vector<int>{0, 255, 0};
                return rgb;
            }
            unsigned value = sample_at(raster, column, row);
            // For indexed images the key is compared with the index, not with the colour it stands
            // for: two entries of the same colour are still told apart.
            if (raster.key[0] >= 0 && value == unsigned(raster.key[0]))
                return keyed_pixels++, std::vector<int>{0, 255, 0};
            if (c.layout == quillo_grey) return {int(value), int(value), int(value)};
            const unsigned char *entry = raster.palette[value];
            return {entry[0], entry[1], entry[2]};
        },
        false);
    // The cases show what they are about.
    EXPECT_TRUE(!c.mask || masked_pixels > 0);
    // Without these two checks a case could pass with no transparent pixel in it and so prove
    // nothing.
    EXPECT_TRUE(!c.keyed || keyed_pixels > 0);
}

INSTANTIATE_TEST_SUITE_P(cases, masked_images,
                         testing::Values(masked_case{"indexed_1_bit", quillo_indexed, 1, false, false},
                                         masked_case{"indexed_2_bits", quillo_indexed, 2, false, false},
                                         masked_case{"indexed_4_bits", quillo_indexed, 4, false, false},
                                         masked_case{"indexed_8_bits", quillo_indexed, 8, false, false},
                                         masked_case{"indexed_4_bits_keyed", quillo_indexed, 4, false, true},
                                         masked_case{"indexed_2_bits_masked", quillo_indexed, 2, true, false},
                                         masked_case{"grey_keyed", quillo_grey, 8, false, true},
                                         masked_case{"grey_masked", quillo_grey, 8, true, false},
                                         masked_case{"rgb_keyed", quillo_rgb, 24, false, true},
                                         masked_case{"rgb_masked", quillo_rgb, 24, true, false}),
                         [](const testing::TestParamInfo<masked_case> &test) { return std::string(test.param.name); });

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string &text, const std::string &word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) count++;
    return count;
}

// A page without images defines no image procedure; each layer that draws
// one defines those it uses, so an overlay never depends on the layer below.
TEST(image_copies, procedures_are_defined_by_the_layers_that_use_them) {
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(5, 4, 8, pixels);
    std::string bare = capture_output([&](quillo_page &page) {
        begin_plain_page(page);
        quillo_plot_end(page, 1);
    });
    for (const char *name : {"Qdef", "Qsrc", "Qinl"}) EXPECT_EQ(count_of(bare, name), 0u) << name;
    // Three layers: the first draws no image, the second two, the third one.
    std::string layered = capture_output([&](quillo_page &page) {
        begin_plain_page(page);
        quillo_plot_end(page, 0);
        quillo_plot_begin(page, 0, 1, 1, 0, 0, 1, 1, 1, 3, 1, &a4_paper, white_page, "second");
        quillo_image(page, 1, 1, 1, 1, &raster, 5, 4, 8);
        quillo_image(page, 2, 1, 1, 1, &raster, 5, 4, 8);
        quillo_plot_end(page, 0);
        quillo_plot_begin(page, 0, 1, 1, 0, 0, 1, 1, 1, 3, 1, &a4_paper, white_page, "third");
        quillo_image(page, 3, 1, 1, 1, &raster, 5, 4, 8);
        quillo_plot_end(page, 1);
    });
    // One definition in each of the two layers with images: the second image of a layer uses the
    // one already there, and the third layer does not rely on the second's.
    EXPECT_EQ(count_of(layered, "/Qdef {"), 2u);
    EXPECT_EQ(count_of(layered, "/Qsrc {"), 2u);
    // The text before the second layer's heading is the first layer's. If the heading were not
    // found, substr() would return the whole text, which does contain Qdef, and the check would
    // fail rather than pass by accident.
    EXPECT_EQ(count_of(layered.substr(0, layered.find("%% Layer: second")), "Qdef"), 0u);
    EXPECT_EQ(render(layered, 72).pages.size(), 1u);
}

// Copies of one buffer share one copy of the data, and every copy shows the
// whole image.
TEST(image_copies, each_copy_is_drawn_and_the_data_is_written_once) {
    {
        std::vector<unsigned char> pixels;
        quillo_raster raster = make_raster(17, 11, 24, pixels);
        fill_photo(raster, 3);
        std::string document = capture_output([&](quillo_page &page) {
            begin_plain_page(page, 0);
            // The copies stand at 100, 117 and 134 points, edge to edge with a width of 17. That
            // is why the check below passes false for white surroundings.
            for (int copy = 0; copy < 3; copy++)
                quillo_color_image(page, (100 + 17 * copy) / 72.0, 2, 17 / 72.0, 11 / 72.0, &raster, 17, 11);
            quillo_plot_end(page, 1);
        });
        // The procedures defined once, the data once.
        EXPECT_EQ(count_of(document, "Qdef"), 2u);   // definition + one use
        // "~>" closes each ASCII85 text, and '~' is not one of its digits, so counting the marker
        // counts the data written.
        EXPECT_EQ(count_of(document, "~>"), 1u);
        rendering result = render(document, 72);
        ASSERT_EQ(result.pages.size(), 1u) << result.messages;
        for (int copy = 0; copy < 3; copy++)
            expect_image_pixels(
                result.pages[0], raster, 100 + 17 * copy, 144, 1,
                [&](int column, int row) { return expected_pixel(raster, column, row); }, false);
    }
}

// A buffer's data is written once and kept until the buffer is released:
// a buffer loaded after the release, at the same address or not, is another
// image and is written anew. Shown for buffers from files, and for one whose
// memory is reused at the very same address by a new buffer.
TEST(image_copies, a_buffer_released_and_another_in_its_place_is_written_anew) {
    std::string paths[2];
    for (int i = 0; i < 2; i++) {
        std::string bytes = "\x59\xa6\x6a\x95";
        // Each field is four bytes, the high byte first, so these small values sit in the last
        // one. The braces build the string from a list of characters; a string literal would stop
        // at the first zero byte.
        for (int field : {6, 4, 8, 24, 1, 0, 0}) bytes += std::string{0, 0, 0, static_cast<char>(field)};
        // Four rows of 6 bytes, the 24 bytes of pixel data. The files differ only in their grey,
        // 40 or 220, so the page shows which one an image was drawn from.
        for (int row = 0; row < 4; row++) bytes += std::string(6, static_cast<char>(i == 0 ? 40 : 220));
        paths[i] = scratch_dir() + "/reloaded" + std::to_string(i) + ".ras";
        write_file(paths[i], bytes);
    }
    std::string document = capture_output([&](quillo_page &page) {
        begin_plain_page(page);
        // The first file is drawn at 1 and 3 inches, the second at 2 and 4.
        for (int i = 0; i < 2; i++) {
            raster_header header{};
            quillo_error reason;
            quillo_raster *raster = quillo_load_raster(paths[i].c_str(), &header, 1, 0, 0, nullptr, nullptr, &reason);
            // ASSERT returns from the lambda alone, not from the test, so after a failure here the
            // checks on the document still run.
            ASSERT_NE(raster, nullptr) << reason.text;
            quillo_image(page, 1 + i, 1, 6 / 72.0, 4 / 72.0, raster, 6, 4, 8);
            quillo_image(page, 3 + i, 1, 6 / 72.0, 4 / 72.0, raster, 6, 4, 8);   // a copy: no new data
            // Released only after both draws, which read the buffer. The next load may be given
            // the same address.
            quillo_free(raster);
        }
        std::vector<unsigned char> pixels;
        quillo_raster first = make_raster(5, 4, 8, pixels);
        std::fill(pixels.begin(), pixels.end(), 90);
        quillo_image(page, 5, 1, 5 / 72.0, 4 / 72.0, &first, 5, 4, 8);
        // The first buffer's memory taken over by another at the same address.
        quillo_raster reused = make_raster(5, 4, 8, pixels);
        // The test needs the same address: make_raster() was given the same vector and size, and
        // if the storage had moved, the case would no longer be the one meant. Address, size and
        // depth are now equal, so none of them can tell the buffers apart.
        ASSERT_EQ(reused.pixels, first.pixels);
        std::fill(pixels.begin(), pixels.end(), 160);
        quillo_image(page, 6, 1, 5 / 72.0, 4 / 72.0, &reused, 5, 4, 8);
        quillo_plot_end(page, 1);
    });
    // Six images are drawn from four buffers: the two files, each with a copy, and the two that
    // share an address.
    EXPECT_EQ(count_of(document, "~>"), 4u);
    rendering result = render(document, 72);
    ASSERT_EQ(result.pages.size(), 1u) << result.messages;
    const picture &page = result.pages[0];
    // The images cover rows 842 - 72 - 4 = 766 to 769, so row 768 is inside them. The columns
    // below are one point in from each whole inch, as in 2 * 72 + 1 = 145.
    int row = 842 - 74;
    EXPECT_EQ(page.at(73, row), (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(page.at(145, row), (std::vector<int>{220, 220, 220}));
    EXPECT_EQ(page.at(217, row), (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(page.at(289, row), (std::vector<int>{220, 220, 220}));
    EXPECT_EQ(page.at(361, row), (std::vector<int>{90, 90, 90}));
    EXPECT_EQ(page.at(433, row), (std::vector<int>{160, 160, 160}));
}

// Calls that cannot be drawn leave no image operator behind, and the page
// still renders.
TEST(image_refusals, unusable_calls_draw_nothing) {
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(6, 4, 8, pixels);
    // The copy shares everything but the pointer set to null next, so the good raster stays usable
    // for the other calls.
    quillo_raster empty = raster;
    empty.pixels = nullptr;
    std::string document = capture_output([&](quillo_page &page) {
        begin_plain_page(page);
        quillo_image(page, 1, 1, 1, 1, &raster, 7, 4, 8);              // size not the buffer's
        quillo_image(page, 1, 1, 0, 1, &raster, 6, 4, 8);              // no width
        quillo_image(page, 1, 1, 1, std::nan(""), &raster, 6, 4, 8);   // no height
        quillo_image(page, 1, 1, 1, 1, &empty, 6, 4, 8);               // no pixels
        quillo_image(page, 1, 1, 1, 1, nullptr, 6, 4, 8);              // no buffer
        quillo_color_image(page, 1, 1, 1, 1, &raster, 6, 5);           // size not the buffer's
        quillo_plot_end(page, 1);
    });
    EXPECT_EQ(count_of(document, "Qsrc >>"), 0u);
    EXPECT_EQ(count_of(document, "~>"), 0u);
    // The refused calls must not spoil the page around them: it still comes out, once and without
    // a message.
    rendering result = render(document, 72);
    EXPECT_EQ(result.pages.size(), 1u);
    EXPECT_EQ(result.messages, "");
}

// --------------------------------------------------------------- encoders

std::string encode(const quillo_rows &rows, bool deflated = true) {
    std::string text;
    // A lambda without captures turns into the plain function pointer the sink holds, so the
    // string has to travel through the context pointer. The encoder may deliver its text in any
    // number of pieces; they are appended in order.
    quillo_sink sink{[](void *context, const char *data, size_t length) {
                         static_cast<std::string *>(context)->append(data, length);
                     },
                     &text};
    // The plain ASCII85 encoder knows nothing of rows and takes them as one run of row_bytes *
    // rows bytes.
    size_t reported = deflated ? quillo_encode_flate(rows, 6, sink)
                               : quillo_encode_ascii85(rows.pixels, rows.row_bytes * size_t(rows.rows), sink);
    EXPECT_EQ(reported, text.size());
    return text;
}

// A small decoder for text that is known to be well formed: it does not report bad characters or a
// missing end marker. Groups of five base-85 digits become four bytes, and a shorter last group is
// completed after the loop.
std::string ascii85_decode(const std::string &text) {
    std::string bytes;
    uint32_t tuple = 0;
    int count = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '~') break;
        // Line breaks may fall inside a group, so white space is passed over without touching the
        // tuple or the count.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // 'z' stands for four zero bytes and is allowed only between groups, hence the test of
        // count.
        if (c == 'z' && count == 0) {
            bytes.append(4, '\0');
            continue;
        }
        // "9jqo^" has the digits 24, 73, 80, 78 and 61, which add up to 1298230816, or 0x4d616e20:
        // the four bytes of "Man ".
        tuple = tuple * 85 + static_cast<uint32_t>(c - '!');
        if (++count == 5) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(tuple >> shift);
            tuple = 0;
            count = 0;
        }
    }
    // A last group of n digits holds n - 1 bytes. It is filled up with 84, the highest digit,
    // because the encoder's cut-off digits could only have made the number larger. "9jqo" becomes
    // 0x4d616e37, whose first three bytes are "Man"; filling with zeros could make the last byte
    // kept come out one too low.
    if (count > 0) {
        for (int i = count; i < 5; i++) tuple = tuple * 85 + 84;
        for (int i = 0; i < count - 1; i++) bytes += static_cast<char>(tuple >> (24 - 8 * i));
    }
    return bytes;
}

TEST(encoders, flate_text_inflates_to_the_rows) {
    // 0 to 5 bytes cover the empty input and each length of a last group; 100003 is a large size
    // that is no multiple of four.
    for (size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 1000u, 100003u}) {
        std::vector<unsigned char> data = noise(size, static_cast<unsigned>(size));
        if (size == 1000) std::fill(data.begin(), data.end(), 0);   // the 'z' groups
        // One row with 0 bytes per pixel: no predictor bytes are added, so the inflated data can
        // be compared with the input directly.
        std::string text = encode({data.data(), size, 1, 0});
        // Must stop the test when it fails, since size() - 3 below would wrap round for a shorter
        // text.
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), "~>\n");
        std::string compressed = ascii85_decode(text);
        // One byte more than expected, so that output one byte too long shows in the length, and
        // so that the empty case still has a real buffer to pass.
        std::vector<unsigned char> inflated(size + 1);
        // uncompress() reads the room available from this and writes back the bytes produced, to
        // which the buffer is then cut.
        uLongf length = static_cast<uLongf>(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &length, reinterpret_cast<const Bytef *>(compressed.data()),
                             static_cast<uLong>(compressed.size())),
                  Z_OK)
            << size;
        inflated.resize(length);
        EXPECT_EQ(inflated, data) << size;
    }
}

TEST(encoders, ascii85_matches_the_published_example_and_keeps_lines_clean) {
    // "Man " is "9jqo^" in the format's own description; "Man" alone "9jqo".
    std::string man = "Man Man";
    std::string deflated;
    EXPECT_EQ(ascii85_decode("9jqo^9jqo~>"), man);

    // Noise cannot be relied on to avoid any digit, and '%' is one of them, so over this many
    // lines some would begin with it if the encoder took no care.
    std::vector<unsigned char> data = noise(400000, 1);
    std::string text = encode({data.data(), data.size(), 1, 0}, false);
    size_t lines = 0;
    // Each step goes to the character after the next newline. This needs the text to end with one:
    // otherwise find() returns npos, and npos + 1 would start again at 0.
    for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1, lines++) {
        size_t end = text.find('\n', start);
        EXPECT_LE(end - start, 251u);
        EXPECT_NE(text[start], '%') << "line " << lines;
    }
    // Around 500000 digits at no more than 251 a line make nearly 2000 lines. The lower bound
    // shows that the loop really walked through the text.
    EXPECT_GT(lines, 1500u);
}

}   // namespace

namespace {

// Few colours: plain rows at the best level; continuous tone: predictors.
TEST(encoders, the_plan_follows_the_kind_of_image) {
    std::vector<unsigned char> map(3 * 300 * 200), photo, grey_map(300 * 200), grey_photo(300 * 200);
    // Runs of 40 pixels in seven colours: (0, 1, 2), then (30, 31, 32) and so on up to 180. Photo,
    // below, is noise of the same size and so has a great many colours.
    for (size_t i = 0; i < map.size(); i++) map[i] = static_cast<unsigned char>((i / 3 / 40 % 7) * 30 + i % 3);
    photo = noise(map.size(), 4);
    for (size_t i = 0; i < grey_map.size(); i++) grey_map[i] = static_cast<unsigned char>(i / 500 % 20 * 10);
    // A diagonal ramp that rises by 1 from pixel to pixel and wraps at 256: many values, but close
    // neighbours.
    for (size_t i = 0; i < grey_photo.size(); i++) grey_photo[i] = static_cast<unsigned char>(i % 300 + i / 300);
    struct {
        const std::vector<unsigned char> &pixels;
        // The step is the bytes per pixel the plan should hand to the predictors, 0 for none. The
        // last case gives the ramp with 0 bytes per pixel: it must get the flat plan although its
        // values vary as before.
        int bytes_per_pixel, planned_step, planned_level;
    } cases[] = {{map, 3, 0, quillo_flat_level},
                 {photo, 3, 3, quillo_photo_level},
                 {grey_map, 1, 0, quillo_flat_level},
                 {grey_photo, 1, 1, quillo_photo_level},
                 {grey_photo, 0, 0, quillo_flat_level}};
    for (const auto &c : cases) {
        // Every image is 300 pixels by 200. std::max keeps the row at 300 bytes when
        // bytes_per_pixel is 0, where the product would otherwise be an empty row.
        quillo_flate_plan plan = quillo_plan_flate(
            {c.pixels.data(), 300 * static_cast<size_t>(std::max(c.bytes_per_pixel, 1)), 200, c.bytes_per_pixel});
        EXPECT_EQ(plan.bytes_per_pixel, c.planned_step);
        EXPECT_EQ(plan.zlib_level, c.planned_level);
    }
}

// Both plans reach the page intact: a few-colour map and a photograph.
TEST(encoders, flat_and_photographic_images_render_exactly) {
    for (bool flat : {true, false}) {
        std::vector<unsigned char> pixels;
        quillo_raster raster = make_raster(90, 60, 24, pixels);
        // Both branches write into the storage the raster already points at, so no new pointer is
        // needed. The flat one has five colours in runs of 7 pixels.
        if (flat)
            for (size_t i = 0; i < pixels.size(); i++)
                pixels[i] = static_cast<unsigned char>((i / 3 / 7 % 5) * 50 + i % 3);
        else
            fill_photo(raster, 12);
        std::string document = capture_output([&](quillo_page &page) {
            begin_plain_page(page);
            quillo_color_image(page, 1, 1, 90 / 72.0, 60 / 72.0, &raster, 90, 60);
            quillo_plot_end(page, 1);
        });
        // The dictionary names predictor 15 only when the rows were predicted, so it must be
        // missing for the flat image and present for the photograph. This shows that the two
        // passes of the loop do take different plans before their pixels are compared.
        EXPECT_EQ(document.find("/Predictor 15") == std::string::npos, flat);
        rendering result = render(document, 72);
        ASSERT_EQ(result.pages.size(), 1u) << result.messages;
        expect_image_pixels(result.pages[0], raster, 72, 72, 1,
                            [&](int column, int row) { return expected_pixel(raster, column, row); });
    }
}

}   // namespace
