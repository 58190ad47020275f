// rastplot on netpbm's PNM files, end to end: the files and what their pages
// should show come from tests/data/make_pnm.py (Pillow's decoding where it
// is exact); each page is rendered by Ghostscript and compared pixel by
// pixel. Also the damaged files' refusals, the message for a file of no
// format read, and palettes kept indexed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/raster_writer.h"
#include "quillo_render.h"
#include "run_program.h"

namespace {

constexpr int page_width = 595, page_height = 842;   // A4 at 72 dpi

// The fixtures, written once for the whole program.
const std::string &fixture_dir() {
    static const std::string folder = [] {
        std::string dir = scratch_dir() + "/pnm";
        program_result r = run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/make_pnm.py", dir});
        EXPECT_EQ(r.status, 0) << r.err;
        return dir;
    }();
    return folder;
}

std::vector<std::string> good_files() {
    std::string dir = fixture_dir();
    program_result r = run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/make_pnm.py", dir});
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(r.out.substr(at, end - at));
    return names;
}

picture reference(const std::string &path) {
    picture p;
    EXPECT_TRUE(read_ppm(read_file(path + ".ppm"), p)) << path;
    return p;
}

// The page of one run at the sheet's lower left corner, one image pixel a
// device pixel at 72 dpi.
picture page_of(const std::vector<std::string> &args) {
    std::vector<std::string> all = args;
    for (const char *option : {"-E72", "-P", "-X0", "-Y0"}) all.push_back(option);
    program_result r = run_program(RASTPLOT_BIN, all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    rendering result = render(r.out, 72);
    EXPECT_EQ(result.pages.size(), 1u) << result.messages;
    return result.pages.empty() ? picture{} : result.pages[0];
}

// Every pixel of the image area, its top left at (0, page_height - height),
// against `expected`; returns the count of mismatches, reporting a few.
int mismatches(const picture &page, const picture &source,
               const std::function<std::vector<int>(const std::vector<int> &)> &shown) {
    int bad = 0, top = page_height - source.height;
    for (int row = 0; row < source.height; row++)
        for (int column = 0; column < source.width; column++) {
            std::vector<int> want = shown(source.at(column, row)), got = page.at(column, top + row);
            if (got != want && ++bad <= 3)
                ADD_FAILURE() << "pixel " << column << "," << row << ": got " << got[0] << " " << got[1] << " "
                              << got[2] << ", want " << want[0] << " " << want[1] << " " << want[2];
        }
    return bad;
}

std::vector<int> as_is(const std::vector<int> &rgb) { return rgb; }

TEST(rastplot_pnm, every_kind_and_maxval_pixel_for_pixel) {
    std::vector<std::string> names = good_files();
    ASSERT_EQ(names.size(), 19u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string path = fixture_dir() + "/" + name;
        picture source = reference(path);
        picture page = page_of({path});
        ASSERT_EQ(page.width, page_width);
        EXPECT_EQ(mismatches(page, source, as_is), 0);
        // Nothing beside it.
        EXPECT_EQ(page.at(source.width, page_height - 1), (std::vector<int>{255, 255, 255}));
    }
}

// The options work on PNM as on any image: -I and -G on a bitmap, -M on
// colour.
TEST(rastplot_pnm, inversion_colours_and_monochrome) {
    auto luminance = [](const std::vector<int> &c) {
        int y = (299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000;
        return std::vector<int>{y, y, y};
    };
    auto inverted = [](const std::vector<int> &c) {
        return c[0] == 0 ? std::vector<int>{255, 255, 255} : std::vector<int>{0, 0, 0};
    };
    auto coloured = [](const std::vector<int> &c) {
        return c[0] == 0 ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 0, 128};
    };
    const struct {
        const char *file;
        std::vector<std::string> options;
        std::function<std::vector<int>(const std::vector<int> &)> shown;
    } cases[] = {
        {"pbm_raw.pbm", {"-I"}, inverted},
        {"pbm_plain.pbm", {"-I"}, inverted},
        {"pbm_raw.pbm", {"-Gf255/0/0", "-Gb0/0/128"}, coloured},
        {"p6_maxval255.ppm", {"-M"}, luminance},
        {"p3_maxval1000.ppm", {"-M"}, luminance},
        {"p5_maxval65535.pgm", {"-M"}, as_is},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options[0]);
        std::string path = fixture_dir() + "/" + c.file;
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), path);
        EXPECT_EQ(mismatches(page_of(args), reference(path), c.shown), 0);
    }
}

// A bitmap with its background transparent over a first layer: the layer
// shows through the clear bits.
TEST(rastplot_pnm, a_transparent_background_shows_the_layer_below) {
    std::string path = fixture_dir() + "/pbm_raw.pbm", colour = fixture_dir() + "/p6_maxval255.ppm";
    std::vector<std::string> corner = {"-E72", "-P", "-X0", "-Y0"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), corner.begin(), corner.end());
        program_result r = run_program(RASTPLOT_BIN, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    std::string document = run({colour, "-K"}) + run({path, "-O", "-Gb-"});
    rendering result = render(document, 72);
    ASSERT_EQ(result.pages.size(), 1u) << result.messages;
    picture bits = reference(path), below = reference(colour);
    int bad = 0, top = page_height - bits.height;
    for (int row = 0; row < bits.height; row++)
        for (int column = 0; column < bits.width; column++) {
            std::vector<int> want = bits.at(column, row)[0] == 0 ? std::vector<int>{0, 0, 0} : below.at(column, row);
            bad += result.pages[0].at(column, top + row) != want;
        }
    EXPECT_EQ(bad, 0);
}

TEST(rastplot_pnm, damaged_files_are_refused_with_their_reason) {
    const struct {
        const char *file, *reason;
    } cases[] = {
        {"bad_cut_raw.ppm", "truncated image data"},
        {"bad_cut_plain.pgm", "truncated image data"},
        {"bad_huge.ppm", "image of 100000 x 100000 pixels is too large"},
        {"bad_large_short.pgm", "truncated image data"},
        {"bad_above_maxval.pgm", "sample value 11 above the maxval 10"},
        {"bad_above_maxval_raw.pgm", "sample value 1001 above the maxval 1000"},
        {"bad_maxval.pgm", "invalid maxval 70000 (1 to 65535)"},
        {"bad_maxval_zero.pgm", "invalid maxval 0 (1 to 65535)"},
        {"bad_header_cut.ppm", "truncated or invalid header"},
        {"bad_header_word.ppm", "truncated or invalid header"},
        {"bad_bit.pbm", "invalid sample in the image data"},
    };
    for (const auto &c : cases) {
        std::string path = fixture_dir() + "/" + c.file;
        program_result r = run_program(RASTPLOT_BIN, {path, "-W2"});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_EQ(r.err,
                  "rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + path + ": " + c.reason + "\n");
    }
}

// The size check comes before the image's memory: a file that declares
// nearly a gigabyte and holds a few bytes is refused under a limit far
// below that.
TEST(rastplot_pnm, a_declared_size_beyond_the_data_takes_no_memory) {
    if (under_address_sanitizer()) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    std::string path = fixture_dir() + "/bad_large_short.pgm";
    program_result r =
        run_program("/bin/sh", {"-c", "ulimit -v 60000 && exec \"$0\" \"$@\"", RASTPLOT_BIN, path, "-W2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path + ": truncated image data\n"), std::string::npos) << r.err;
}

// From a pipe, where the size is not known, the image is the same.
TEST(rastplot_pnm, a_pipe_reads_as_a_file_does) {
    for (const char *name : {"p6_maxval65535.ppm", "p2_maxval15.pgm", "pbm_plain.pbm"}) {
        std::string path = fixture_dir() + "/" + name;
        program_result from_file = run_program(RASTPLOT_BIN, {path, "-W2"});
        program_result from_pipe = run_program(RASTPLOT_BIN, {"/dev/stdin", "-W2"}, read_file(path));
        ASSERT_EQ(from_pipe.status, 0) << from_pipe.err;
        auto body = [](const std::string &page) { return page.substr(page.find("%%EndProlog")); };
        EXPECT_EQ(body(from_pipe.out).substr(body(from_pipe.out).find("Qdef")),
                  body(from_file.out).substr(body(from_file.out).find("Qdef")))
            << name;
    }
}

TEST(rastplot_pnm, a_file_of_no_format_read_is_named_as_such) {
    std::string path = scratch_dir() + "/notes.txt";
    write_file(path, "Station list, not an image\n");
    program_result r = run_program(RASTPLOT_BIN, {path, "-W2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + path +
                         ": not a Sun rasterfile, PNG, JPEG, TIFF or PNM image\n");
}

// An 8-bit rasterfile with a colour map is written as indices into the map:
// its page is well under that of the same pixels as RGB.
TEST(rastplot_pnm, a_palette_stays_indexed) {
    sun_image indexed = sun_image_of(300, 200, 8), rgb = sun_image_of(300, 200, 24);
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 16; i++) entries.push_back((i * 0x3a5f17u) & 0xffffff);
    indexed.colour_map = sun_colour_map(entries);
    for (size_t i = 0; i < indexed.pixels.size(); i++) {
        uint32_t x = uint32_t(i % 300), y = uint32_t(i / 300);
        indexed.pixels[i] = (x / 37 + y / 23 + (x * y) % 3) % 16;
        rgb.pixels[i] = entries[indexed.pixels[i]];
    }
    std::string indexed_path = scratch_dir() + "/map16.ras", rgb_path = scratch_dir() + "/map16_rgb.ras";
    ASSERT_TRUE(write_sun_raster(indexed_path, indexed));
    ASSERT_TRUE(write_sun_raster(rgb_path, rgb));
    program_result a = run_program(RASTPLOT_BIN, {indexed_path, "-W4"}),
                   b = run_program(RASTPLOT_BIN, {rgb_path, "-W4"});
    ASSERT_EQ(a.status, 0);
    EXPECT_NE(a.out.find("/Indexed /DeviceRGB 15"), std::string::npos);
    EXPECT_LE(double(a.out.size()), 0.85 * double(b.out.size())) << a.out.size() << " vs " << b.out.size();
    rendering one = render(a.out, 36), other = render(b.out, 36);
    ASSERT_EQ(one.pages.size(), 1u);
    ASSERT_EQ(other.pages.size(), 1u);
    EXPECT_TRUE(one.pages[0].rgb == other.pages[0].rgb);
}

}   // namespace
