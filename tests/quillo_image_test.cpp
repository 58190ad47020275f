// quillo's image operators, rendered by Ghostscript and compared pixel by
// pixel where each image pixel covers a whole number of device pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "encode_internal.h"
#include "quillo_render.h"

namespace {

constexpr int page_height_points = 842;

// Colour that image pixel (column, row) should show.
std::vector<int> expected_pixel(const quillo_raster &raster, int column, int row) {
    const unsigned char *line = raster.pixels + row * raster.row_bytes;
    if (raster.depth == 8) return {line[column], line[column], line[column]};
    if (raster.depth == 24) return {line[3 * column], line[3 * column + 1], line[3 * column + 2]};
    bool set = line[column / 8] >> (7 - column % 8) & 1;
    const int *rgb = set ? raster.foreground : raster.background;
    return {rgb[0], rgb[1], rgb[2]};
}

// Checks every device pixel of an image drawn at (x, y) points, each image
// pixel `zoom` device pixels wide, on a page rendered at 72 * zoom dpi.
// `under` gives the colour expected where the image is transparent.
void expect_image_pixels(const picture &page, const quillo_raster &raster, int x, int y, int zoom,
                         const std::function<std::vector<int>(int, int)> &expected) {
    int top = (page_height_points - y - raster.height) * zoom, left = x * zoom;
    int mismatches = 0;
    for (int row = 0; row < raster.height * zoom; row++)
        for (int column = 0; column < raster.width * zoom; column++) {
            std::vector<int> want = expected(column / zoom, row / zoom);
            std::vector<int> got = page.at(left + column, top + row);
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << "device pixel " << column << "," << row << " of the image: got " << got[0] << " "
                              << got[1] << " " << got[2] << ", want " << want[0] << " " << want[1] << " " << want[2];
        }
    EXPECT_EQ(mismatches, 0);
    // The pixels just outside the image are the page's white.
    EXPECT_EQ(page.at(left - 1, top), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(page.at(left + raster.width * zoom, top + raster.height * zoom - 1),
              (std::vector<int>{255, 255, 255}));
}

std::vector<unsigned char> noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// Smooth colour ramps with a little noise, like a photograph.
void fill_photo(quillo_raster &raster, unsigned seed) {
    std::mt19937 random(seed);
    for (int row = 0; row < raster.height; row++)
        for (size_t i = 0; i < raster.row_bytes; i++) {
            int value = (static_cast<int>(i) * 3 + row * 2 + static_cast<int>(i % 3) * 40) % 256;
            value += static_cast<int>(random() % 7) - 3;
            raster.pixels[row * raster.row_bytes + i] = static_cast<unsigned char>(std::clamp(value, 0, 255));
        }
}

struct image_case {
    const char *name;
    int width, height, depth;
    int zoom;          // device pixels per image pixel
    int level;         // PostScript language level
    bool photo;        // smooth data rather than noise
};

class image_pixels : public testing::TestWithParam<image_case> {};

TEST_P(image_pixels, every_pixel_matches_the_buffer) {
    const image_case &c = GetParam();
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(c.width, c.height, c.depth, pixels);
    if (c.photo)
        fill_photo(raster, 7);
    else
        pixels = noise(pixels.size(), 11), raster.pixels = pixels.data();
    int x = 37, y = 101;   // points
    std::string document = capture_output([&] {
        begin_plain_page(0, c.level);
        double w = c.width / 72.0, h = c.height / 72.0;
        if (c.depth == 24)
            quillo_color_image(x / 72.0, y / 72.0, w, h, &raster, c.width, c.height);
        else
            quillo_image(x / 72.0, y / 72.0, w, h, &raster, c.width, c.height, c.depth);
        quillo_plot_end(1);
    });
    rendering result = render(document, 72 * c.zoom);
    ASSERT_EQ(result.status, 0) << result.messages;
    EXPECT_EQ(result.messages, "");
    ASSERT_EQ(result.pages.size(), 1u);
    expect_image_pixels(result.pages[0], raster, x, y, c.zoom,
                        [&](int column, int row) { return expected_pixel(raster, column, row); });
}

INSTANTIATE_TEST_SUITE_P(
    cases, image_pixels,
    testing::Values(image_case{"grey_13_wide", 13, 7, 8, 1, 3, false},
                    image_case{"grey_doubled", 13, 7, 8, 2, 3, false},
                    image_case{"grey_photo", 120, 90, 8, 1, 3, true},
                    image_case{"bits_13_wide", 13, 5, 1, 1, 3, false},
                    image_case{"bits_doubled", 21, 9, 1, 2, 3, false},
                    image_case{"colour_13_wide", 13, 7, 24, 1, 3, false},
                    image_case{"colour_doubled", 13, 7, 24, 2, 3, false},
                    image_case{"colour_photo", 200, 150, 24, 1, 3, true},
                    image_case{"grey_level_2", 13, 7, 8, 1, 2, false},
                    image_case{"bits_level_2", 13, 5, 1, 1, 2, false},
                    image_case{"colour_level_2", 160, 120, 24, 1, 2, false},
                    image_case{"photo_level_2", 300, 200, 24, 1, 2, true}),
    [](const testing::TestParamInfo<image_case> &info) { return std::string(info.param.name); });

}  // namespace
