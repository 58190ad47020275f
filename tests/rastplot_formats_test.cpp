// rastplot on PNG, JPEG and TIFF files, end to end: the fixtures are
// written by tests/data/make_images.py, each is placed by the built program,
// its page rendered by Ghostscript and every device pixel compared with an
// independent decoding of the same file (Pillow's, tests/data/
// reference_decode.py). JPEG within a small tolerance: decoders differ in
// their last bits. Then transparency over a layer beneath, -G, -I and -M,
// the damaged files, and the size of a page that carries a JPEG as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ppm_picture.h"
#include "rastplot_plot.h"
#include "run_program.h"

namespace {

// ------------------------------------------------------------ pictures

using picture = packed_picture;

picture render(const std::string &ps, int dpi = 72) {
    std::string out = scratch_path("page") + ".ppm";
    program_result r = run_program("/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                                   "-r" + std::to_string(dpi), "-sOutputFile=" + out, ps});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return read_pnm_file(out);
}

std::string layers(const std::vector<std::string> &files) {
    std::string page = scratch_path("layers") + ".ps", text;
    for (const std::string &file : files) text += read_file(file);
    write_file(page, text);
    return page;
}

std::string hex(uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", c);
    return text;
}

int channel_difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
    return worst;
}

// The image drawn at 1 device pixel a source pixel with its lower left
// corner at the corner of the portrait page: every device pixel within
// `tolerance` of its source pixel in every channel.
testing::AssertionResult shows(const picture &page, const picture &source, int tolerance = 0) {
    int top = page.height - source.height;
    if (source.width == 0 || top < 0 || source.width > page.width)
        return testing::AssertionFailure() << "no image, or larger than the page";
    for (int y = 0; y < source.height; y++)
        for (int x = 0; x < source.width; x++) {
            uint32_t want = source.at(x, y), got = page.at(x, top + y);
            if (channel_difference(want, got) > tolerance)
                return testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << hex(got) << ", not "
                                                   << hex(want) << " (tolerance " << tolerance << ")";
        }
    // Nothing beyond the image's right edge and above its top.
    for (int y = top; y < page.height; y++)
        if (source.width < page.width && page.at(source.width, y) != 0xffffff)
            return testing::AssertionFailure() << "a mark right of the image at row " << y - top;
    if (top > 0)
        for (int x = 0; x < source.width; x++)
            if (page.at(x, top - 1) != 0xffffff) return testing::AssertionFailure() << "a mark above the image";
    return testing::AssertionSuccess();
}

uint32_t grey_of(uint32_t c) {
    unsigned r = c >> 16, g = c >> 8 & 0xff, b = c & 0xff;
    unsigned y = (299 * r + 587 * g + 114 * b + 500) / 1000;
    return y << 16 | y << 8 | y;
}

// ------------------------------------------------------------ fixtures

struct fixtures {
    std::string folder, reference;
    std::vector<std::string> good, damaged;
};

// Written once per test program: the files, then Pillow's decoding of each.
const fixtures &images() {
    static fixtures f;
    if (!f.folder.empty()) return f;
    f.folder = scratch_dir() + "/images";
    f.reference = scratch_dir() + "/reference";
    program_result made = run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/make_images.py", f.folder});
    EXPECT_EQ(made.status, 0) << made.err;
    std::istringstream names(made.out);
    std::vector<std::string> paths;
    for (std::string name; std::getline(names, name);) {
        if (name.rfind("bad_", 0) == 0) {
            f.damaged.push_back(name);
        } else {
            f.good.push_back(name);
            paths.push_back(f.folder + "/" + name);
        }
    }
    paths.insert(paths.begin(), f.reference);
    paths.insert(paths.begin(), std::string(TEST_DATA_DIR) + "/reference_decode.py");
    program_result decoded = run_program("/usr/bin/python3", paths);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return f;
}

std::string image(const std::string &name) { return images().folder + "/" + name; }
picture reference(const std::string &name) { return read_pnm_file(images().reference + "/" + name + ".ppm"); }
// 255 where a pixel is drawn, 0 where it is not; empty without transparency.
picture reference_mask(const std::string &name) { return read_pnm_file(images().reference + "/" + name + ".pgm"); }

bool is_jpeg(const std::string &name) { return name.find("jpeg") != std::string::npos; }
// Tolerance of a JPEG: Ghostscript's DCT filter and libjpeg round their
// last bits differently.
int tolerance_of(const std::string &name) { return is_jpeg(name) ? 12 : 0; }

const std::vector<std::string> at_corner = {"-E72", "-P", "-X0", "-Y0"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What the page shows of `top` drawn over `below`: below where top's mask
// leaves pixels out.
picture over(const picture &top, const picture &mask, const picture &below) {
    picture p = top;
    if (mask.width == 0) return p;
    for (size_t i = 0; i < p.pixels.size(); i++)
        if ((mask.pixels[i] & 0xff) == 0) p.pixels[i] = below.pixels[i];
    return p;
}

// ------------------------------------------------------------ every kind

// CMYK JPEG data goes to the page as CMYK, which Ghostscript turns into RGB
// through its colour management rather than by the product Pillow uses; it
// is compared on its own below.
bool cmyk_jpeg(const std::string &name) { return name.rfind("jpeg_cmyk", 0) == 0; }

TEST(rastplot_formats, every_format_and_colour_type_as_pillow_decodes_it) {
    ASSERT_GT(images().good.size(), 50u);
    picture white_page;
    for (const std::string &name : images().good) {
        if (cmyk_jpeg(name)) continue;
        SCOPED_TRACE(name);
        picture want = reference(name);
        ASSERT_GT(want.width, 0);
        picture blank{want.width, want.height, std::vector<uint32_t>(want.pixels.size(), 0xffffff)};
        want = over(want, reference_mask(name), blank);
        picture page = render(plot(with({image(name)}, at_corner)));
        EXPECT_TRUE(shows(page, want, tolerance_of(name)));
    }
}

// Rendered with Ghostscript's own CMYK to RGB, without colour management
// (-dUseFastColor): 1 - min(1, c + k) for red. The fixture's black ink is
// 0 throughout, where that and Pillow's (1 - c)(1 - k) agree.
TEST(rastplot_formats, cmyk_jpeg_plain_and_adobe_inverted) {
    for (const char *name : {"jpeg_cmyk_plain.jpg", "jpeg_cmyk_adobe.jpg"}) {
        SCOPED_TRACE(name);
        std::string ps = plot(with({image(name)}, at_corner));
        std::string out = scratch_path("cmyk") + ".ppm";
        program_result r = run_program("/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dUseFastColor",
                                                       "-sDEVICE=ppmraw", "-r72", "-sOutputFile=" + out, ps});
        ASSERT_EQ(r.status, 0) << r.err;
        picture page = read_pnm_file(out);
        // Both files hold the same picture: the one Pillow decodes from the
        // Adobe file, within the tolerance of the two RGB formulas.
        picture want = reference("jpeg_cmyk_adobe.jpg");
        EXPECT_TRUE(shows(page, want, 16));
    }
}

// ------------------------------------------------------------ transparency

TEST(rastplot_formats, transparent_pixels_show_the_layer_beneath) {
    // The layer beneath: an RGB picture of the same size as the fixtures.
    std::string below_name = "png_rgb8.png";
    picture below = reference(below_name);
    for (const char *name : {"png_rgba8.png", "png_rgba16.png", "png_greyalpha8.png", "png_palette4_trns.png",
                             "png_palette1_trns.png", "png_grey8_key.png", "png_rgb8_key.png"}) {
        SCOPED_TRACE(name);
        picture mask = reference_mask(name);
        ASSERT_GT(mask.width, 0);
        ASSERT_GT(std::count(mask.pixels.begin(), mask.pixels.end(), 0u), 0);
        std::string first = plot(with({image(below_name), "-K"}, at_corner));
        std::string second = plot({image(name), "-E72", "-P", "-O"});
        picture page = render(layers({first, second}));
        EXPECT_TRUE(shows(page, over(reference(name), mask, below)));
    }
}

// ------------------------------------------------------------ options

TEST(rastplot_formats, one_bit_images_take_g_and_i) {
    const struct {
        std::vector<std::string> args;
        uint32_t black, white;   // what the file's black and white pixels become
    } cases[] = {
        {{}, 0x000000, 0xffffff},
        {{"-I"}, 0xffffff, 0x000000},
        {{"-Gf255/0/0", "-Gb0/0/255"}, 0xff0000, 0x0000ff},
        {{"-I", "-Gf255/0/0", "-Gb0/0/255"}, 0x0000ff, 0xff0000},
    };
    for (const char *name :
         {"png_grey1.png", "tiff_bits_minisblack.tif", "tiff_bits_miniswhite.tif", "tiff_bits_g4.tif"})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(name) + (c.args.empty() ? "" : " " + c.args[0]));
            picture want = reference(name);
            for (uint32_t &p : want.pixels) p = p == 0 ? c.black : c.white;
            picture page = render(plot(with(with({image(name)}, at_corner), c.args)));
            EXPECT_TRUE(shows(page, want));
        }
}

TEST(rastplot_formats, a_transparent_one_bit_colour_shows_the_layer_beneath) {
    picture below = reference("png_rgb8.png");
    for (const char *name : {"png_grey1.png", "tiff_bits_g4.tif"}) {
        SCOPED_TRACE(name);
        std::string first = plot(with({image("png_rgb8.png"), "-K"}, at_corner));
        std::string second = plot({image(name), "-E72", "-P", "-O", "-Gb-", "-Gf0/0/255"});
        picture want = reference(name);
        for (size_t i = 0; i < want.pixels.size(); i++)
            want.pixels[i] = want.pixels[i] == 0 ? 0x0000ff : below.pixels[i];
        EXPECT_TRUE(shows(render(layers({first, second})), want));
    }
}

TEST(rastplot_formats, monochrome_is_the_luminance_of_every_format) {
    for (const char *name :
         {"png_rgb8.png", "png_rgb16.png", "png_palette8.png", "tiff_rgb_lzw.tif", "tiff_palette.tif", "tiff_cmyk.tif",
          "jpeg_rgb.jpg", "jpeg_exif6.jpg", "jpeg_rgb_progressive.jpg"}) {
        SCOPED_TRACE(name);
        picture want = reference(name);
        for (uint32_t &p : want.pixels) p = grey_of(p);
        std::string ps = plot(with({image(name), "-M"}, at_corner));
        EXPECT_TRUE(shows(render(ps), want, tolerance_of(name)));
        // A JPEG is decoded and written grey, not carried as it is.
        if (is_jpeg(name)) {
            EXPECT_EQ(read_file(ps).find("/DCTDecode"), std::string::npos);
        }
    }
}

// ------------------------------------------------------------ damaged files

TEST(rastplot_formats, damaged_files_are_refused) {
    ASSERT_GE(images().damaged.size(), 12u);
    for (const std::string &name : images().damaged) {
        SCOPED_TRACE(name);
        std::string path = image(name);
        program_result r = run_program(RASTPLOT_BIN, {path, "-W6"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + path + ": ", 0), 0u)
            << r.err;
        // Two lines, the library's own words in none but the second.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    program_result text = run_program(RASTPLOT_BIN, {image("bad_text.txt"), "-W6"});
    EXPECT_NE(text.err.find(": not a Sun rasterfile, PNG, JPEG, TIFF or PNM image\n"), std::string::npos) << text.err;
    program_result index = run_program(RASTPLOT_BIN, {image("bad_png_index_past_palette.png"), "-W6"});
    EXPECT_NE(index.err.find(": pixel value outside the palette\n"), std::string::npos) << index.err;
    program_result cut = run_program(RASTPLOT_BIN, {image("bad_jpeg_cut.jpg"), "-W6"});
    EXPECT_NE(cut.err.find("Premature end of JPEG file"), std::string::npos) << cut.err;
}

// libtiff's warnings (a tag it does not know) reach the user only with -V,
// named after the file; the page is drawn either way.
TEST(rastplot_formats, tiff_warnings_only_with_v) {
    std::string path = image("tiff_rgb_private_tag.tif");
    program_result quiet = run_program(RASTPLOT_BIN, {path, "-W1"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    program_result verbose = run_program(RASTPLOT_BIN, {path, "-W1", "-V"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_NE(verbose.out.find("%%EOF"), std::string::npos);
    EXPECT_NE(verbose.err.find("rastplot: " + path + ": Unknown field with tag 65000"), std::string::npos)
        << verbose.err;
}

// A 300-byte PNG and a small TIFF that declare 100000 x 100000 pixels are
// refused before any memory is taken for the image: in 64 MB of address
// space, at once. So is a PNG whose text chunk claims 2 GB.
TEST(rastplot_formats, a_huge_declared_size_is_refused_in_small_memory) {
    if (under_address_sanitizer()) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    for (const char *name : {"bad_png_huge.png", "bad_tiff_huge.tif"}) {
        SCOPED_TRACE(name);
        if (std::string(name).find("png") != std::string::npos) {
            EXPECT_EQ(read_file(image(name)).size(), 300u);
        }
        program_result r =
            run_program("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", RASTPLOT_BIN, image(name), "-W6"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("image of 100000 x 100000 pixels is too large"), std::string::npos) << r.err;
    }
    program_result text = run_program("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", RASTPLOT_BIN,
                                                  image("bad_png_text_claims_2gb.png"), "-W6"});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.out.empty());
    EXPECT_NE(text.err.find("truncated image data"), std::string::npos) << text.err;
}

// ------------------------------------------------------------ JPEG as it is

size_t count_of(const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

TEST(rastplot_formats, a_jpeg_page_carries_the_file_once) {
    std::string name = "jpeg_photo.jpg";
    double jpeg_bytes = double(read_file(image(name)).size());
    ASSERT_GT(jpeg_bytes, 30000);
    for (const char *copies : {"-N1/1", "-N3/2"}) {
        SCOPED_TRACE(copies);
        std::string ps = plot({image(name), "-W2", copies});
        std::string page = read_file(ps);
        EXPECT_LE(double(page.size()), 1.27 * jpeg_bytes + 16384);
        EXPECT_EQ(count_of(page, "/DCTDecode filter"), std::string(copies) == "-N1/1" ? 1u : 6u);
        EXPECT_EQ(count_of(page, "/ReusableStreamDecode"), 1u);
    }
    // The picture itself, within the tolerance of two decoders.
    EXPECT_TRUE(shows(render(plot(with({image(name)}, at_corner))), reference(name), 12));
}

TEST(rastplot_formats, exif_orientation_turns_the_page_image_not_the_data) {
    for (int orientation = 1; orientation <= 8; orientation++) {
        std::string name = "jpeg_exif" + std::to_string(orientation) + ".jpg";
        SCOPED_TRACE(name);
        std::string ps = plot(with({image(name)}, at_corner));
        std::string page = read_file(ps);
        EXPECT_EQ(count_of(page, "/DCTDecode"), 1u);
        // The stored picture is 40 x 24 whichever way it is shown.
        EXPECT_NE(page.find("/Width 40 /Height 24"), std::string::npos);
        picture want = reference(name);
        EXPECT_EQ(want.width, orientation >= 5 ? 24 : 40);
        EXPECT_TRUE(shows(render(ps), want, 12));
    }
}

}   // namespace
