// rastplot end to end: write a rasterfile, run the program, render its page
// with Ghostscript at a resolution where every image pixel is a whole block
// of device pixels, and compare every device pixel with the source.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "band_encode.h"
#include "data/png_reader.h"
#include "data/raster_writer.h"
#include "ppm_picture.h"
#include "rastplot_plot.h"
#include "run_program.h"

namespace {

// ------------------------------------------------------------ pictures

using picture = packed_picture;

picture from_png(const std::string &path) {
    png_image png = read_png(path);
    picture p;
    if (!png.error.empty()) return p;
    p.width = png.width;
    p.height = png.height;
    for (size_t i = 0; i < png.rgb.size(); i += 3)
        p.pixels.push_back(uint32_t(png.rgb[i]) << 16 | uint32_t(png.rgb[i + 1]) << 8 | png.rgb[i + 2]);
    return p;
}

// Every page of a PostScript file as Ghostscript draws it; `sheet` adds
// options for the device.
std::vector<picture> render_pages(const std::string &ps, int dpi, const std::vector<std::string> &sheet = {}) {
    std::string stem = scratch_path("page");
    std::vector<std::string> args = {"-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-sDEVICE=ppmraw",
                                     "-r" + std::to_string(dpi),
                                     "-sOutputFile=" + stem + "_%d.ppm"};
    args.insert(args.end(), sheet.begin(), sheet.end());
    args.push_back(ps);
    program_result r = run_program("/usr/bin/gs", args);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    std::vector<picture> pages;
    for (int n = 1;; n++) {
        std::string path = stem + "_" + std::to_string(n) + ".ppm";
        if (read_file(path).empty()) break;
        pages.push_back(read_pnm_file(path));
        std::remove(path.c_str());
    }
    return pages;
}

picture render_one(const std::string &ps, int dpi) {
    std::vector<picture> pages = render_pages(ps, dpi);
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? picture{} : pages[0];
}

std::string hex(uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", c);
    return text;
}

// The image drawn with its top left corner at device pixel (left, top),
// each source pixel a block of sx by sy device pixels; every device pixel
// of the area must have the colour of its source pixel.
testing::AssertionResult shows(const picture &page, int left, int top, int sx, int sy, const picture &source) {
    if (left < 0 || top < 0 || left + source.width * sx > page.width || top + source.height * sy > page.height)
        return testing::AssertionFailure() << "image area outside the page " << page.width << "x" << page.height;
    for (int y = 0; y < source.height * sy; y++)
        for (int x = 0; x < source.width * sx; x++) {
            uint32_t want = source.at(x / sx, y / sy), got = page.at(left + x, top + y);
            if (want != got)
                return testing::AssertionFailure()
                       << "device pixel (" << left + x << "," << top + y << ") of source (" << x / sx << "," << y / sy
                       << ") is " << hex(got) << ", not " << hex(want);
        }
    return testing::AssertionSuccess();
}

// Every device pixel of the rectangle has the colour.
testing::AssertionResult filled(const picture &page, int left, int top, int width, int height, uint32_t colour) {
    for (int y = top; y < top + height; y++)
        for (int x = left; x < left + width; x++) {
            if (x < 0 || y < 0 || x >= page.width || y >= page.height)
                return testing::AssertionFailure() << "(" << x << "," << y << ") is off the page";
            if (page.at(x, y) != colour)
                return testing::AssertionFailure()
                       << "device pixel (" << x << "," << y << ") is " << hex(page.at(x, y)) << ", not " << hex(colour);
        }
    return testing::AssertionSuccess();
}

// The one-pixel ring just outside an area is blank page.
testing::AssertionResult ring_blank(const picture &page, int left, int top, int width, int height) {
    const uint32_t white = 0xffffff;
    for (int x = left - 1; x <= left + width; x++)
        for (int y : {top - 1, top + height})
            if (x >= 0 && y >= 0 && x < page.width && y < page.height && page.at(x, y) != white)
                return testing::AssertionFailure()
                       << "(" << x << "," << y << ") outside the image is " << hex(page.at(x, y));
    for (int y = top; y < top + height; y++)
        for (int x : {left - 1, left + width})
            if (x >= 0 && x < page.width && page.at(x, y) != white)
                return testing::AssertionFailure()
                       << "(" << x << "," << y << ") outside the image is " << hex(page.at(x, y));
    return testing::AssertionSuccess();
}

// ------------------------------------------------------------ fixtures

uint32_t scramble(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9e3779b1u ^ (y + salt) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    return h ^ h >> 12;
}

// A source image of the depth with a busy, position-dependent pattern, and
// the colours it should show.
struct fixture {
    sun_image image;
    picture expected;
};

fixture pattern(int width, int height, int depth, int type, uint32_t salt = 1) {
    fixture f{sun_image_of(width, height, depth), picture{width, height, {}}};
    f.image.type = type;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t v = scramble(uint32_t(x), uint32_t(y), salt);
            // Long runs as well, so that run-length coding has work to do.
            if ((y / 3) % 2 == 1) v = scramble(uint32_t(x / 9), uint32_t(y / 3), salt);
            uint32_t shown;
            switch (depth) {
            case 1:
                v &= 1;
                shown = v ? 0x000000 : 0xffffff;
                break;
            case 8:
                v &= 0xff;
                shown = v << 16 | v << 8 | v;
                break;
            case 24:
                v &= 0xffffff;
                shown = v;
                break;
            default: shown = v & 0xffffff; break;   // the pad byte is noise
            }
            f.image.pixels[size_t(y) * size_t(width) + size_t(x)] = v;
            f.expected.pixels.push_back(shown);
        }
    return f;
}

std::string write_fixture(const sun_image &image) {
    std::string path = scratch_path("image") + ".ras";
    EXPECT_TRUE(write_sun_raster(path, image));
    return path;
}

// Device pixels from the top of the page to the top of an image whose
// lower edge is `y_inches` up and that is `height_px` device pixels tall.
int top_of(const picture &page, double y_inches, int dpi, int height_px) {
    return page.height - int(y_inches * dpi + 0.5) - height_px;
}

const std::vector<std::string> at_corner = {"-P", "-X0", "-Y0"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ------------------------------------------------------------ depths and types

struct depth_case {
    int depth, type;
    const char *map;   // "none", "grey" or "colour"
};

TEST(rastplot_render, every_depth_type_and_map_pixel_for_pixel) {
    const depth_case cases[] = {
        {1, 0, "none"},   {1, 1, "none"},   {1, 2, "none"},  {1, 3, "none"},  {8, 0, "none"},
        {8, 1, "none"},   {8, 2, "none"},   {8, 3, "none"},  {8, 1, "grey"},  {8, 2, "grey"},
        {8, 1, "colour"}, {8, 2, "colour"}, {24, 0, "none"}, {24, 1, "none"}, {24, 2, "none"},
        {24, 3, "none"},  {32, 0, "none"},  {32, 1, "none"}, {32, 2, "none"}, {32, 3, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " type " + std::to_string(c.type) + " map " + c.map);
        fixture f = pattern(37, 23, c.depth, c.type, uint32_t(c.depth * 10 + c.type));
        if (std::string(c.map) == "grey") {
            f.image.colour_map = sun_grey_map(256);
        } else if (std::string(c.map) == "colour") {
            std::vector<uint32_t> entries;
            for (uint32_t i = 0; i < 256; i++) entries.push_back(scramble(i, 7, 99) & 0xffffff);
            f.image.colour_map = sun_colour_map(entries);
            for (size_t i = 0; i < f.expected.pixels.size(); i++) f.expected.pixels[i] = entries[f.image.pixels[i]];
        }
        std::string ps = plot(with({write_fixture(f.image), "-E72"}, at_corner));
        picture page = render_one(ps, 72);
        int top = top_of(page, 0, 72, 23);
        EXPECT_TRUE(shows(page, 0, top, 1, 1, f.expected));
        EXPECT_TRUE(ring_blank(page, 0, top, 37, 23));
    }
}

TEST(rastplot_render, the_sample_files_match_their_reference_renderings) {
    const struct {
        const char *name;
        const char *image_dpi;
        int device_dpi, scale;
    } cases[] = {{"rgb24", "-E36", 72, 2}, {"bilevel-rle", "-E144", 144, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = std::string(TEST_DATA_DIR) + "/samples/" + c.name;
        picture reference = from_png(base + ".png");
        ASSERT_GT(reference.width, 0);
        std::string ps = plot(with({base + ".ras", c.image_dpi}, at_corner));
        picture page = render_one(ps, c.device_dpi);
        int top = top_of(page, 0, c.device_dpi, c.scale * reference.height);
        EXPECT_TRUE(shows(page, 0, top, c.scale, c.scale, reference));
        EXPECT_TRUE(ring_blank(page, 0, top, c.scale * reference.width, c.scale * reference.height));
    }
}

// A run-length file whose last run reaches past the image (by two bytes
// here, as other writers leave them) is drawn, the excess ignored.
TEST(rastplot_render, a_last_run_past_the_image_is_cut) {
    // Rows f0 0f and a5 a5; the run gives four bytes of a5 where two fit.
    const std::string encoded("\xf0\x0f\x80\x03\xa5", 5);
    const uint8_t rows[2][2] = {{0xf0, 0x0f}, {0xa5, 0xa5}};
    picture expected{16, 2, {}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 16; x++)
            expected.pixels.push_back((rows[y][x / 8] >> (7 - x % 8) & 1) ? 0x000000u : 0xffffffu);
    std::string path = scratch_path("long_run") + ".ras";
    ASSERT_TRUE(write_bytes_file(path, sun_header_bytes(sun_header_of(16, 2, 1, 2, 0, 0, 5)) + encoded));
    std::string ps = plot(with({path, "-E72"}, at_corner));
    picture page = render_one(ps, 72);
    int top = top_of(page, 0, 72, 2);
    EXPECT_TRUE(shows(page, 0, top, 1, 1, expected));
    EXPECT_TRUE(ring_blank(page, 0, top, 16, 2));
}

// ------------------------------------------------------------ size and place

TEST(rastplot_render, sizes_from_width_height_and_dpi) {
    fixture f = pattern(36, 18, 24, 1);
    std::string file = write_fixture(f.image);
    const struct {
        std::vector<std::string> args;
        int sx, sy;   // device pixels per image pixel at 72 dpi
    } cases[] = {
        {{"-W1"}, 2, 2},   // height 0.5 inch from the shape
        {{"-W1/0"}, 2, 2},
        {{"-W1/1"}, 2, 4},   // both given: stretched
        {{"-W0.5i/0.75i"}, 1, 3},
        {{"-E36"}, 2, 2},
        {{"-W9", "-E18"}, 4, 4},        // the dpi wins over the width
        {{"-W9/0.25", "-E36"}, 2, 1},   // a nonzero height stays
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string ps = plot(with(with({file}, c.args), at_corner));
        picture page = render_one(ps, 72);
        int top = top_of(page, 0, 72, 18 * c.sy);
        EXPECT_TRUE(shows(page, 0, top, c.sx, c.sy, f.expected));
        EXPECT_TRUE(ring_blank(page, 0, top, 36 * c.sx, 18 * c.sy));
    }
}

TEST(rastplot_render, position_and_origin_shift) {
    fixture f = pattern(20, 10, 8, 1);
    std::string file = write_fixture(f.image);
    const struct {
        std::vector<std::string> args;
        double x, y;   // inches of the lower left corner on the page
    } cases[] = {
        {{"-P", "-X0", "-Y0", "-C1/0.5"}, 1.0, 0.5},
        {{"-P", "-X0", "-Y0", "-C2.54c/72p"}, 1.0, 1.0},
        {{"-P", "-X0", "-Y0", "-C1.5"}, 1.5, 0.0},
        {{"-P", "-X1", "-Y2", "-C0.5/0.5"}, 1.5, 2.5},
        {{"-P"}, 1.0, 1.0},   // the default shift is an inch each way
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string ps = plot(with({file, "-E72"}, c.args));
        picture page = render_one(ps, 72);
        int left = int(c.x * 72 + 0.5), top = top_of(page, c.y, 72, 10);
        EXPECT_TRUE(shows(page, left, top, 1, 1, f.expected));
        EXPECT_TRUE(ring_blank(page, left, top, 20, 10));
    }
}

TEST(rastplot_render, copies_tile_edge_to_edge) {
    fixture f = pattern(15, 7, 24, 2);
    std::string ps = plot(with({write_fixture(f.image), "-E36", "-N3/2", "-C1/1"}, at_corner));
    picture page = render_one(ps, 72);
    // Copies of 30 x 14 device pixels from (72, 72) up: the whole 90 x 28
    // area shows the image repeated, with no gap or overlap between copies.
    picture tiled{45, 14, {}};
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 45; x++) tiled.pixels.push_back(f.expected.at(x % 15, y % 7));
    int top = top_of(page, 1, 72, 28);
    EXPECT_TRUE(shows(page, 72, top, 2, 2, tiled));
    EXPECT_TRUE(ring_blank(page, 72, top, 90, 28));
}

TEST(rastplot_render, a_single_count_repeats_along_one_row) {
    fixture f = pattern(10, 6, 8, 1);
    std::string ps = plot(with({write_fixture(f.image), "-E72", "-N3"}, at_corner));
    picture page = render_one(ps, 72);
    picture row{30, 6, {}};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 30; x++) row.pixels.push_back(f.expected.at(x % 10, y));
    int top = top_of(page, 0, 72, 6);
    EXPECT_TRUE(shows(page, 0, top, 1, 1, row));
    EXPECT_TRUE(ring_blank(page, 0, top, 30, 6));
}

// ------------------------------------------------------------ 1-bit looks

picture recoloured(const picture &bits, uint32_t set, uint32_t clear) {
    picture p = bits;
    for (uint32_t &c : p.pixels) c = c == 0 ? set : clear;
    return p;
}

TEST(rastplot_render, one_bit_inversion_and_colours) {
    fixture f = pattern(29, 13, 1, 1);
    std::string file = write_fixture(f.image);
    const struct {
        std::vector<std::string> args;
        uint32_t set, clear;
    } cases[] = {
        {{}, 0x000000, 0xffffff},
        {{"-I"}, 0xffffff, 0x000000},
        {{"-I", "-I"}, 0xffffff, 0x000000},
        {{"-Gf255/0/0", "-Gb0/0/255"}, 0xff0000, 0x0000ff},
        {{"-G0/128/0"}, 0x008000, 0xffffff},
        {{"-GB200"}, 0x000000, 0xc8c8c8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "plain" : c.args.back());
        std::string ps = plot(with(with({file, "-E72"}, c.args), at_corner));
        picture page = render_one(ps, 72);
        EXPECT_TRUE(shows(page, 0, top_of(page, 0, 72, 13), 1, 1, recoloured(f.expected, c.set, c.clear)));
    }
}

TEST(rastplot_render, a_transparent_colour_lets_the_layer_below_show) {
    fixture below = pattern(24, 16, 24, 1, 5);
    fixture bits = pattern(24, 16, 1, 1, 6);
    std::string colour_file = write_fixture(below.image), bit_file = write_fixture(bits.image);
    const struct {
        const char *option;
        bool set_shows, clear_shows;   // whether the layer below shows there
        uint32_t set, clear;           // colour otherwise
    } cases[] = {
        {"-Gb-", false, true, 0x000000, 0},
        {"-Gf-", true, false, 0, 0xffffff},
        {"-G-", true, false, 0, 0xffffff},
        {"-GB-", false, true, 0x000000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        std::string first = plot(with({colour_file, "-E72", "-K"}, at_corner));
        std::string second = plot({bit_file, "-E72", "-O", "-P", c.option});
        std::string page_file = scratch_path("layers") + ".ps";
        write_file(page_file, read_file(first) + read_file(second));
        picture page = render_one(page_file, 72);
        picture want{24, 16, {}};
        for (size_t i = 0; i < bits.expected.pixels.size(); i++) {
            bool set = bits.expected.pixels[i] == 0;
            bool shows_below = set ? c.set_shows : c.clear_shows;
            want.pixels.push_back(shows_below ? below.expected.pixels[i] : set ? c.set : c.clear);
        }
        EXPECT_TRUE(shows(page, 0, top_of(page, 0, 72, 16), 1, 1, want));
    }
}

TEST(rastplot_render, a_transparent_request_does_not_touch_deeper_images) {
    for (int depth : {8, 24, 32})
        for (const char *option : {"-Gb-", "-Gf-"}) {
            SCOPED_TRACE(std::to_string(depth) + " " + option);
            fixture f = pattern(12, 8, depth, 1);
            std::string ps = plot(with({write_fixture(f.image), "-E72", option}, at_corner));
            picture page = render_one(ps, 72);
            EXPECT_TRUE(shows(page, 0, top_of(page, 0, 72, 8), 1, 1, f.expected));
        }
}

TEST(rastplot_render, monochrome_is_the_luminance) {
    fixture f = pattern(21, 11, 24, 3);
    std::string ps = plot(with({write_fixture(f.image), "-E72", "-M"}, at_corner));
    picture page = render_one(ps, 72);
    picture grey = f.expected;
    for (uint32_t &c : grey.pixels) {
        unsigned r = c >> 16, g = c >> 8 & 0xff, b = c & 0xff;
        unsigned y = (299 * r + 587 * g + 114 * b + 500) / 1000;
        c = y << 16 | y << 8 | y;
    }
    EXPECT_TRUE(shows(page, 0, top_of(page, 0, 72, 11), 1, 1, grey));
}

// ------------------------------------------------------------ frame

TEST(rastplot_render, the_frame_encloses_all_copies_on_top) {
    fixture f = pattern(36, 18, 24, 1);
    // Copies of 36 x 18 points, two by one, from (72, 72); a 4-point red line
    // centred on the edge of the 72 x 18 point area.
    std::string ps = plot(with({write_fixture(f.image), "-E72", "-N2/1", "-C1/1", "-F4p/255/0/0"}, at_corner));
    picture page = render_one(ps, 72);
    const uint32_t red = 0xff0000;
    int left = 72, right = 144, bottom = page.height - 72, top = bottom - 18;
    // Well inside each side's line, between the corners.
    EXPECT_TRUE(filled(page, left - 1, top + 3, 2, 12, red));
    EXPECT_TRUE(filled(page, right - 1, top + 3, 2, 12, red));
    EXPECT_TRUE(filled(page, left + 3, top - 1, 66, 2, red));
    EXPECT_TRUE(filled(page, left + 3, bottom - 1, 66, 2, red));
    // Beyond the line, blank page; well inside, the image is untouched.
    EXPECT_TRUE(filled(page, left - 4, top + 3, 1, 12, 0xffffff));
    EXPECT_TRUE(filled(page, right + 3, top + 3, 1, 12, 0xffffff));
    EXPECT_TRUE(filled(page, left + 3, top - 4, 66, 1, 0xffffff));
    EXPECT_TRUE(filled(page, left + 3, bottom + 3, 66, 1, 0xffffff));
    picture inner{30, 12, {}};
    for (int y = 3; y < 15; y++)
        for (int x = 3; x < 33; x++) inner.pixels.push_back(f.expected.at(x, y));
    EXPECT_TRUE(shows(page, left + 3, top + 3, 1, 1, inner));
    EXPECT_TRUE(shows(page, left + 39, top + 3, 1, 1, inner));
}

TEST(rastplot_render, a_bare_frame_is_a_thin_black_line) {
    fixture f = pattern(40, 20, 1, 1);
    for (auto &v : f.image.pixels) v = 0;   // a blank white image
    std::string ps = plot(with({write_fixture(f.image), "-E72", "-C1/1", "-F"}, at_corner));
    // At 288 dpi the 0.25-point pen is a one-device-pixel line.
    picture page = render_one(ps, 288);
    int left = 288, right = 288 + 160, bottom = page.height - 288, top = bottom - 80;
    int dark_left = 0, dark_right = 0, dark_top = 0, dark_bottom = 0;
    for (int d = -2; d <= 2; d++) {
        dark_left += page.at(left + d, top + 40) == 0;
        dark_right += page.at(right + d, top + 40) == 0;
        dark_top += page.at(left + 80, top + d) == 0;
        dark_bottom += page.at(left + 80, bottom + d) == 0;
    }
    for (int dark : {dark_left, dark_right, dark_top, dark_bottom}) {
        EXPECT_GE(dark, 1);
        EXPECT_LE(dark, 2);
    }
    EXPECT_TRUE(filled(page, left + 4, top + 4, 152, 72, 0xffffff));
}

// ------------------------------------------------------------ pages

TEST(rastplot_render, layers_make_one_page_and_convert_to_pdf) {
    fixture a = pattern(16, 8, 24, 1, 1), b = pattern(16, 8, 8, 1, 2), c = pattern(16, 8, 1, 1, 3);
    std::string first = plot(with({write_fixture(a.image), "-E72", "-K"}, at_corner));
    std::string middle = plot({write_fixture(b.image), "-E72", "-P", "-O", "-K", "-C0/1"});
    std::string last = plot({write_fixture(c.image), "-E72", "-P", "-O", "-C0/2"});
    std::string page_file = scratch_path("layers") + ".ps";
    write_file(page_file, read_file(first) + read_file(middle) + read_file(last));
    std::vector<picture> pages = render_pages(page_file, 72);
    ASSERT_EQ(pages.size(), 1u);
    const picture &page = pages[0];
    EXPECT_TRUE(shows(page, 0, top_of(page, 0, 72, 8), 1, 1, a.expected));
    EXPECT_TRUE(shows(page, 0, top_of(page, 1, 72, 8), 1, 1, b.expected));
    EXPECT_TRUE(shows(page, 0, top_of(page, 2, 72, 8), 1, 1, c.expected));

    std::string pdf = scratch_path("layers") + ".pdf";
    program_result r = run_program("/usr/bin/ps2pdf", {page_file, pdf});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(pdf).rfind("%PDF-", 0), 0u);
}

TEST(rastplot_render, an_overlay_keeps_the_origin_unless_shifted_again) {
    fixture a = pattern(16, 8, 24, 1, 1), b = pattern(16, 8, 24, 1, 2);
    std::string first = plot({write_fixture(a.image), "-E72", "-K", "-P", "-X0.5", "-Y0.5"});
    std::string same_origin = plot({write_fixture(b.image), "-E72", "-O", "-K", "-P", "-C0/1"});
    std::string shifted = plot({write_fixture(b.image), "-E72", "-O", "-P", "-X1", "-Y2"});
    std::string page_file = scratch_path("overlay") + ".ps";
    write_file(page_file, read_file(first) + read_file(same_origin) + read_file(shifted));
    picture page = render_one(page_file, 72);
    EXPECT_TRUE(shows(page, 36, top_of(page, 0.5, 72, 8), 1, 1, a.expected));
    EXPECT_TRUE(shows(page, 36, top_of(page, 1.5, 72, 8), 1, 1, b.expected));
    // The shifts of the last layer add to the origin of the first.
    EXPECT_TRUE(shows(page, 108, top_of(page, 2.5, 72, 8), 1, 1, b.expected));
}

// Dark device pixels outside the area.
int marks_outside(const picture &page, int left, int top, int width, int height) {
    int marks = 0;
    for (int y = 0; y < page.height; y++)
        for (int x = 0; x < page.width; x++)
            if (page.at(x, y) != 0xffffff && (x < left || x >= left + width || y < top || y >= top + height)) marks++;
    return marks;
}

TEST(rastplot_render, a_time_stamp_only_when_asked) {
    fixture f = pattern(16, 8, 24, 1);
    std::string file = write_fixture(f.image);
    picture plain = render_one(plot({file, "-E72", "-P", "-X2", "-Y2"}), 72);
    picture stamped = render_one(plot({file, "-E72", "-P", "-X2", "-Y2", "-U"}), 72);
    int top = top_of(plain, 2, 72, 8);
    EXPECT_TRUE(shows(plain, 144, top, 1, 1, f.expected));
    EXPECT_TRUE(shows(stamped, 144, top, 1, 1, f.expected));
    EXPECT_EQ(marks_outside(plain, 144, top, 16, 8), 0);
    EXPECT_GT(marks_outside(stamped, 144, top, 16, 8), 20);
}

TEST(rastplot_render, a_landscape_page_turns_the_plot) {
    fixture f = pattern(30, 12, 24, 1);
    std::string portrait = plot(with({write_fixture(f.image), "-E72"}, at_corner));
    std::string landscape = plot({write_fixture(f.image), "-E72", "-X0", "-Y0", "-C1/0.5"});
    picture upright = render_one(portrait, 72);
    picture turned = render_one(landscape, 72);
    ASSERT_EQ(turned.width, upright.width);
    ASSERT_EQ(turned.height, upright.height);
    // The landscape plot's x runs up the portrait page and its y to the
    // left, from the lower right corner: seen on the portrait page, the
    // image is turned a quarter turn anticlockwise.
    picture rotated{12, 30, {}};
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 12; x++) rotated.pixels.push_back(f.expected.at(29 - y, x));
    int left = turned.width - 36 - 12, top = turned.height - 72 - 30;
    EXPECT_TRUE(shows(turned, left, top, 1, 1, rotated));
    EXPECT_TRUE(ring_blank(turned, left, top, 12, 30));
}

// What a run draws when it is told nothing but the width: one copy of a
// 1-bit image, black on white, on a landscape page, its lower left corner
// at the origin shifted one inch either way, its height from the image's
// shape, and nothing else on the sheet (no frame, no time stamp).
TEST(rastplot_render, a_run_with_only_a_width_draws_one_copy_at_the_shifted_origin) {
    fixture f = pattern(36, 12, 1, 1);
    std::string ps = plot({write_fixture(f.image), "-W0.5"});
    picture page = render_one(ps, 72);
    // Seen on the portrait sheet, a landscape plot runs up from the lower
    // right corner: the 36 x 12 image stands 12 wide and 36 tall, turned a
    // quarter turn anticlockwise, an inch in from the right and the bottom.
    picture turned{12, 36, {}};
    for (int y = 0; y < 36; y++)
        for (int x = 0; x < 12; x++) turned.pixels.push_back(f.expected.at(35 - y, x));
    int left = page.width - 72 - 12, top = page.height - 72 - 36;
    EXPECT_TRUE(shows(page, left, top, 1, 1, turned));
    EXPECT_EQ(marks_outside(page, left, top, 12, 36), 0);
}

// ------------------------------------------------------------ bands

// ZEM_THREADS for the runs in its scope.
struct thread_setting {
    explicit thread_setting(const std::string &count) { setenv("ZEM_THREADS", count.c_str(), 1); }
    ~thread_setting() { unsetenv("ZEM_THREADS"); }
    thread_setting(const thread_setting &) = delete;
    thread_setting &operator=(const thread_setting &) = delete;
};

// The page without its creation date, the one line that differs from run to run.
std::string without_date(std::string page) {
    size_t at = page.find("%%CreationDate:");
    if (at != std::string::npos) page.erase(at, page.find('\n', at) + 1 - at);
    return page;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// An RGBA PNG of the pixels (0xAARRGGBB), written by Pillow.
std::string write_rgba_png(int width, int height, const std::vector<uint32_t> &argb) {
    std::string raw, path = scratch_path("rgba") + ".png";
    for (uint32_t p : argb)
        for (int shift : {16, 8, 0, 24}) raw += static_cast<char>(p >> shift);
    std::string raw_path = scratch_path("rgba") + ".raw";
    write_file(raw_path, raw);
    program_result r = run_program(
        "/usr/bin/python3", {"-c",
                             "import sys\nfrom PIL import Image\nw, h = int(sys.argv[1]), int(sys.argv[2])\n"
                             "Image.frombytes('RGBA', (w, h), open(sys.argv[3], 'rb').read()).save(sys.argv[4])\n",
                             std::to_string(width), std::to_string(height), raw_path, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

enum band_kind { band_rgb, band_grey, band_bits, band_indexed, band_masked };

struct band_case {
    band_kind kind;
    int width;
    int extra_rows;   // the height: this many rows past whole bands
    int bands;        // whole bands before those rows
    int copies;       // -N<copies>/1
};

// Continuous-tone data goes on the page in bands of whole rows, each its
// own stream, read in turn as one image: heights of one row, a band less
// one, a band, a band and one, and two bands and one, on either side of a
// band's edge. Flat data (bits, indices, the mask) and rows longer than a
// band are one stream of any height. Every pixel shows as in the source, each band's data is written
// once however many copies, and the page is the same for any number of
// threads.
TEST(rastplot_render, images_in_bands_show_every_row_once_whatever_the_threads) {
    // Wide rows make short bands: 19 rows of 4369 RGB pixels, 261 of 1000
    // grey ones.
    const int wide = 4369, grey_width = 1000;
    const band_case cases[] = {
        {band_rgb, wide, 1, 0, 1},         {band_rgb, wide, -1, 1, 1},       {band_rgb, wide, 0, 1, 1},
        {band_rgb, wide, 1, 1, 1},         {band_rgb, wide, 1, 2, 1},        {band_rgb, wide, 1, 1, 2},
        {band_grey, grey_width, -1, 1, 1}, {band_grey, grey_width, 0, 1, 1}, {band_grey, grey_width, 1, 1, 2},
        {band_rgb, 90000, 2, 0, 1},        {band_bits, wide, 1, 1, 1},       {band_indexed, wide, 1, 1, 2},
        {band_masked, wide, 0, 1, 1},      {band_masked, wide, 1, 1, 2},
    };
    for (const band_case &c : cases) {
        size_t row_bytes = size_t(c.width) * (c.kind == band_grey ? 1 : 3);
        int band = int(quillo_band_bytes / (row_bytes + 1));
        int height = c.bands * band + c.extra_rows;
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(height) + ", bands of " + std::to_string(band) + " rows, " +
                     std::to_string(c.copies) + " copies");
        std::string file;
        picture expected{c.width, height, {}};
        if (c.kind == band_masked) {
            std::vector<uint32_t> argb;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < c.width; x++) {
                    uint32_t v = scramble(uint32_t(x), uint32_t(y), 5) & 0xffffff;
                    // Clear diagonal stripes across the bands' edges.
                    uint32_t alpha = (x + 3 * y) % 40 < 12 ? 0x10 : 0xe0;
                    argb.push_back(alpha << 24 | v);
                    expected.pixels.push_back(alpha >= 128 ? v : 0xffffff);
                }
            file = write_rgba_png(c.width, height, argb);
        } else {
            int depth = c.kind == band_rgb ? 24 : c.kind == band_bits ? 1 : 8;
            fixture f = pattern(c.width, height, depth, 1, uint32_t(c.kind + 1));
            expected = f.expected;
            if (c.kind == band_indexed) {
                std::vector<uint32_t> entries;
                for (uint32_t i = 0; i < 256; i++) entries.push_back(scramble(i, 3, 17) & 0xffffff);
                f.image.colour_map = sun_colour_map(entries);
                for (size_t i = 0; i < expected.pixels.size(); i++) expected.pixels[i] = entries[f.image.pixels[i]];
            }
            file = write_fixture(f.image);
        }
        std::vector<std::string> args = with({file, "-E72", "-N" + std::to_string(c.copies) + "/1"}, at_corner);
        std::string one, several;
        {
            thread_setting threads("1");
            one = read_file(plot(args));
        }
        {
            thread_setting threads("3");
            several = read_file(plot(args));
        }
        EXPECT_EQ(without_date(one), without_date(several));

        // The data of each band follows a "Qband" of its own, once; data
        // in one stream follows its name and "Qdef".
        // A row longer than a band makes one stream, as flat data does.
        bool banded = (c.kind == band_rgb || c.kind == band_grey || c.kind == band_masked) && band > 0;
        int data_bands = banded ? (height + band - 1) / band : 1;
        size_t masks = c.kind == band_masked ? 1 : 0;
        EXPECT_EQ(count_of(one, "\nQband\n") + count_of(one, " [ Qband\n"), size_t(data_bands > 1 ? data_bands : 0));
        EXPECT_EQ(count_of(one, " Qdef\n"), (data_bands > 1 ? 0 : 1) + masks);
        EXPECT_EQ(count_of(one, "/Qband {"), data_bands > 1 ? 1u : 0u);

        std::string ps = scratch_path("bands") + ".ps";
        write_file(ps, one);
        int sheet_width = c.width * c.copies + 4, sheet_height = height + 4;
        std::vector<picture> pages = render_pages(ps, 72,
                                                  {"-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=" + std::to_string(sheet_width),
                                                   "-dDEVICEHEIGHTPOINTS=" + std::to_string(sheet_height)});
        ASSERT_EQ(pages.size(), 1u);
        const picture &page = pages[0];
        picture tiled{c.width * c.copies, height, {}};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < tiled.width; x++) tiled.pixels.push_back(expected.at(x % c.width, y));
        int top = top_of(page, 0, 72, height);
        EXPECT_TRUE(shows(page, 0, top, 1, 1, tiled));
        EXPECT_TRUE(ring_blank(page, 0, top, tiled.width, height));
    }
}

// A PNG of grey (1 sample a pixel) or RGB (3) rows of 8- or 16-bit
// samples, big-endian, written by Python's zlib in IDAT chunks of 64 KiB,
// each row with filter type 0. Returns the file's bytes.
std::string png_bytes(int width, int height, int samples, int bits, const std::string &raw) {
    std::string raw_path = scratch_path("png_rows") + ".raw", path = scratch_path("rows") + ".png";
    write_file(raw_path, raw);
    program_result r = run_program(
        "/usr/bin/python3",
        {"-c",
         "import struct, sys, zlib\n"
         "w, h, n, bits = (int(a) for a in sys.argv[1:5])\n"
         "raw = open(sys.argv[5], 'rb').read()\n"
         "row = w * n * bits // 8\n"
         "data = zlib.compress(b''.join(b'\\0' + raw[y * row:(y + 1) * row] for y in range(h)), 1)\n"
         "def chunk(kind, body):\n"
         "    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))\n"
         "out = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, bits, 0 if n == 1 else 2, 0, "
         "0, 0))\n"
         "for at in range(0, len(data), 65536): out += chunk(b'IDAT', data[at:at + 65536])\n"
         "open(sys.argv[6], 'wb').write(out + chunk(b'IEND', b''))\n",
         std::to_string(width), std::to_string(height), std::to_string(samples), std::to_string(bits), raw_path, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(path);
}

// The raw samples of a picture's pixels (grey: the red level), 8 bits, or
// 16 bits that round to them (v * 257 and a little, big-endian).
std::string raw_samples(const picture &p, int samples, int bits) {
    std::string raw;
    for (size_t i = 0; i < p.pixels.size(); i++)
        for (int c = 0; c < samples; c++) {
            unsigned v = p.pixels[i] >> (samples == 1 ? 16 : 16 - 8 * c) & 0xff;
            if (bits == 8) {
                raw += static_cast<char>(v);
            } else {
                unsigned wide = v * 257 + (v < 255 ? i % 97 : 0) - (v > 0 && v == 255 ? i % 97 : 0);
                raw += static_cast<char>(wide >> 8);
                raw += static_cast<char>(wide & 0xff);
            }
        }
    return raw;
}

struct png_band_case {
    int samples, bits, width;
    int bands, extra_rows;   // the height: whole bands and rows past them
    int copies;
};

// A PNG photograph's bands are compressed while the file is decoded when
// there is more than one thread: the page is still the same for any
// number of threads, each band written once, and every pixel shows as in
// the source, on either side of the bands' edges, for grey and colour, 8
// and 16 bits.
TEST(rastplot_render, png_photographs_in_bands_are_the_same_page_whatever_the_threads) {
    const png_band_case cases[] = {
        {3, 8, 4369, 2, 1, 1}, {3, 8, 4369, 3, -1, 2},  {3, 8, 4369, 1, 0, 1},  {1, 8, 1000, 2, 1, 1},
        {1, 8, 1000, 1, 1, 1}, {3, 16, 1500, 3, -1, 1}, {1, 16, 2000, 2, 0, 1},
    };
    for (const png_band_case &c : cases) {
        size_t row_bytes = size_t(c.width) * size_t(c.samples);
        int band = int(quillo_band_bytes / (row_bytes + 1));
        int height = c.bands * band + c.extra_rows;
        SCOPED_TRACE(std::to_string(c.samples) + " x " + std::to_string(c.bits) + " bits, " + std::to_string(c.width) +
                     " x " + std::to_string(height) + ", bands of " + std::to_string(band) + " rows, " +
                     std::to_string(c.copies) + " copies");
        fixture f = pattern(c.width, height, c.samples == 1 ? 8 : 24, 1, uint32_t(c.bits + c.samples));
        std::string file = scratch_path("photo") + ".png";
        write_file(file, png_bytes(c.width, height, c.samples, c.bits, raw_samples(f.expected, c.samples, c.bits)));
        std::vector<std::string> args = with({file, "-E72", "-N" + std::to_string(c.copies) + "/1"}, at_corner);
        std::string pages[3];
        for (int threads = 1; threads <= 3; threads++) {
            thread_setting setting(std::to_string(threads));
            pages[threads - 1] = without_date(read_file(plot(args)));
        }
        EXPECT_EQ(pages[0], pages[1]);
        EXPECT_EQ(pages[0], pages[2]);
        int data_bands = (height + band - 1) / band;
        EXPECT_EQ(count_of(pages[1], "\nQband\n") + count_of(pages[1], " [ Qband\n"),
                  size_t(data_bands > 1 ? data_bands : 0));

        std::string ps = scratch_path("png_bands") + ".ps";
        write_file(ps, pages[1]);
        int sheet_width = c.width * c.copies + 4, sheet_height = height + 4;
        std::vector<picture> rendered =
            render_pages(ps, 72,
                         {"-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=" + std::to_string(sheet_width),
                          "-dDEVICEHEIGHTPOINTS=" + std::to_string(sheet_height)});
        ASSERT_EQ(rendered.size(), 1u);
        picture tiled{c.width * c.copies, height, {}};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < tiled.width; x++) tiled.pixels.push_back(f.expected.at(x % c.width, y));
        int top = top_of(rendered[0], 0, 72, height);
        EXPECT_TRUE(shows(rendered[0], 0, top, 1, 1, tiled));
        EXPECT_TRUE(ring_blank(rendered[0], 0, top, tiled.width, height));
    }
}

// A PNG that turns out truncated or damaged while its bands are being
// compressed leaves no page, with the same message and status whatever the
// number of threads: nothing of the bands compressed during the decode is
// written before the decode has succeeded. The noise is more than the
// bands held during a decode can take, so that some wait for the page.
TEST(rastplot_render, a_png_that_fails_while_its_bands_are_compressed_leaves_no_page) {
    const int width = 2600, height = 1800;
    std::string raw;
    picture source{width, height, {}};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t v = scramble(uint32_t(x), uint32_t(y), 29) & 0xffffff;
            source.pixels.push_back(v);
        }
    std::string whole = png_bytes(width, height, 3, 8, raw_samples(source, 3, 8));
    size_t size = whole.size();
    // The deflate stream's own checksum spoilt, in a chunk whose CRC still
    // holds: found only once every row has been decoded.
    std::string bad_check = whole;
    {
        size_t at = 8, last_idat = 0;
        while (at + 12 <= size) {
            size_t length = size_t(static_cast<unsigned char>(whole[at])) << 24 |
                            size_t(static_cast<unsigned char>(whole[at + 1])) << 16 |
                            size_t(static_cast<unsigned char>(whole[at + 2])) << 8 |
                            size_t(static_cast<unsigned char>(whole[at + 3]));
            if (whole.compare(at + 4, 4, "IDAT") == 0) last_idat = at;
            at += length + 12;
        }
        ASSERT_GT(last_idat, 0u);
        size_t length = size - 12 - last_idat - 12;   // the IEND chunk follows it
        size_t data = last_idat + 8;
        bad_check[data + length - 1] = static_cast<char>(bad_check[data + length - 1] ^ 0x01);
        uint32_t crc = 0xffffffffu;
        for (size_t i = last_idat + 4; i < data + length; i++) {
            crc ^= static_cast<unsigned char>(bad_check[i]);
            for (int k = 0; k < 8; k++) crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
        }
        crc ^= 0xffffffffu;
        for (int k = 0; k < 4; k++) bad_check[data + length + size_t(k)] = static_cast<char>(crc >> (24 - 8 * k));
    }
    std::string flipped = whole;
    flipped[size * 6 / 10] = static_cast<char>(flipped[size * 6 / 10] ^ 0x55);
    struct failing {
        const char *name;
        std::string bytes;
        const char *reason;   // in the message; "" for libpng's own words
    };
    const failing cases[] = {
        {"cut at a third", whole.substr(0, size / 3), "truncated image data"},
        {"cut at nine tenths", whole.substr(0, size * 9 / 10), "truncated image data"},
        {"cut before the end chunk", whole.substr(0, size - 12), "truncated image data"},
        {"a byte changed", flipped, "CRC error"},
        {"the data's checksum spoilt", bad_check, ""},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = scratch_path("failing") + ".png";
        write_file(file, c.bytes);
        std::string first_message;
        for (const char *threads : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string("ZEM_THREADS=") + threads);
            thread_setting setting(threads);
            program_result r = run_program(RASTPLOT_BIN, {file, "-W6", "-P"});
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.empty());
            EXPECT_EQ(r.err.rfind("rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + file + ": ", 0),
                      0u)
                << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            if (first_message.empty()) first_message = r.err;
            EXPECT_EQ(r.err, first_message);
        }
    }
    // The whole file: the same page for any number of threads, every
    // pixel as in the source.
    std::string file = scratch_path("noise") + ".png";
    write_file(file, whole);
    std::string pages[2];
    for (int threads = 1; threads <= 2; threads++) {
        thread_setting setting(std::to_string(threads));
        pages[threads - 1] = without_date(read_file(plot(with({file, "-E72"}, at_corner))));
    }
    EXPECT_EQ(pages[0], pages[1]);
    std::string ps = scratch_path("noise") + ".ps";
    write_file(ps, pages[1]);
    std::vector<picture> rendered = render_pages(ps, 72,
                                                 {"-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=" + std::to_string(width + 4),
                                                  "-dDEVICEHEIGHTPOINTS=" + std::to_string(height + 4)});
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_TRUE(shows(rendered[0], 0, top_of(rendered[0], 0, 72, height), 1, 1, source));
}

// ZEM_THREADS as project takes it: a whole number from 1 to 1024, anything
// else refused before anything is read or written.
TEST(rastplot_render, a_thread_count_that_is_no_such_number_is_refused) {
    fixture f = pattern(20, 10, 24, 1);
    std::string file = write_fixture(f.image);
    for (const char *count : {"0", "-2", "1025", "two", "3x", " "}) {
        SCOPED_TRACE(std::string("ZEM_THREADS=") + count);
        thread_setting threads(count);
        program_result r = run_program(RASTPLOT_BIN, {file, "-W2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, std::string("rastplot: ZEM_THREADS must be a whole number from 1 to 1024: ") + count + "\n");
    }
    for (const char *count : {"1", "1024"}) {
        thread_setting threads(count);
        program_result r = run_program(RASTPLOT_BIN, {file, "-W2"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    }
}

}   // namespace
