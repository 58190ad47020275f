// Layers of one page (-K, then -O): whatever scale a layer draws at, the
// next one finds the page's coordinates exactly as the layer found them,
// moved on by the layer's origin shift alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/raster_writer.h"
#include "run_program.h"

namespace {

std::string raster_file(uint32_t salt) {
    sun_image image = sun_image_of(16, 8, 24);
    for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = uint32_t((i + salt) * 2654435761u) & 0xffffff;
    std::string path = scratch_path("layer") + ".ras";
    EXPECT_TRUE(write_sun_raster(path, image));
    return path;
}

std::string plot(const std::vector<std::string> &args) {
    std::string ps = scratch_path("layer") + ".ps";
    program_result r = run_program(RASTPLOT_BIN, args, "", ps);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(ps);
}

// The transformation in force at each image the interpreter draws, as
// Ghostscript reports it: [a b c d tx ty] from image space to the device.
std::vector<std::vector<double>> image_matrices(const std::string &page) {
    std::string ps = scratch_path("matrices") + ".ps";
    write_file(ps, page);
    program_result r = run_program(
        "/usr/bin/gs",
        {"-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-c",
         "/image { matrix currentmatrix ==only (\\n) print systemdict /image get exec } bind def", "-f", ps});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::vector<double>> matrices;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        for (char &c : line)
            if (c == '[' || c == ']') c = ' ';
        std::istringstream numbers(line);
        std::vector<double> m;
        for (double v; numbers >> v;) m.push_back(v);
        if (m.size() == 6) matrices.push_back(m);
    }
    return matrices;
}

// Where the second layer's image lands (in points, as a matrix) after a
// first layer drawn with `first_options`.
std::vector<double> second_layer_after(const std::vector<std::string> &first_options, const std::string &first_image,
                                       const std::string &second_image, std::string *page = nullptr) {
    std::vector<std::string> first = {first_image, "-W1", "-P", "-K"};
    first.insert(first.end(), first_options.begin(), first_options.end());
    std::string document = plot(first) + plot({second_image, "-W1", "-C6/6", "-P", "-O"});
    if (page) *page = document;
    std::vector<std::vector<double>> matrices = image_matrices(document);
    EXPECT_EQ(matrices.size(), 2u);
    return matrices.empty() ? std::vector<double>(6, NAN) : matrices.back();
}

TEST(rastplot_layers, a_scaled_layer_leaves_the_next_one_where_it_would_be) {
    std::string a = raster_file(1), b = raster_file(2);
    std::vector<double> plain = second_layer_after({}, a, b);
    ASSERT_EQ(plain.size(), 6u);
    // Sanity: one inch wide, its corner 7 inches from the sheet's edges
    // (the default shift of an inch, then 6).
    EXPECT_NEAR(plain[0], 72, 1e-9);
    EXPECT_NEAR(plain[4], 7 * 72, 1e-9);
    const std::vector<std::string> cases[] = {
        {"-x300"}, {"-x1e-5"}, {"-y7"}, {"-x300", "-y7"}, {"-x30000"}, {"-x1e-10", "-y1e10"}, {"-X2", "-x3"},
    };
    for (const auto &options : cases) {
        std::vector<double> after = second_layer_after(options, a, b);
        ASSERT_EQ(after.size(), 6u);
        std::string name = options[0] + (options.size() > 1 ? " " + options[1] : "");
        bool shifted = options[0] == "-X2";
        // The scale and the shift pass through single-precision reals in the
        // interpreter: a relative 1e-6 for the matrix, 0.01 point for the
        // place, set with -x30000 and -x1e-10 -y1e10 when layers were made
        // to end in grestore (2026-12-16).
        for (size_t i : {0u, 1u, 2u, 3u})
            EXPECT_NEAR(after[i], plain[i], 1e-6 * std::fabs(plain[i]) + 1e-9) << name << " " << i;
        // The size is the same; the place moves by the first layer's shift
        // and by nothing else.
        EXPECT_NEAR(after[4], plain[4] + (shifted ? 72 : 0), 0.01) << name;
        EXPECT_NEAR(after[5], plain[5], 0.01) << name;
    }
}

// The same seen on the rendered page: the second layer's pixels are where
// they belong, however large the first layer's scale.
TEST(rastplot_layers, the_next_layer_is_drawn_in_place_after_a_huge_scale) {
    std::string a = raster_file(1), b = raster_file(2);
    std::string plain_page, scaled_page;
    second_layer_after({}, a, b, &plain_page);
    second_layer_after({"-x30000"}, a, b, &scaled_page);
    std::string stem = scratch_path("render");
    std::vector<std::string> pictures;
    for (const std::string *page : {&plain_page, &scaled_page}) {
        std::string ps = stem + std::to_string(pictures.size()) + ".ps", ppm = ps + ".ppm";
        write_file(ps, *page);
        program_result r = run_program("/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                                       "-r72", "-sOutputFile=" + ppm, ps});
        EXPECT_EQ(r.status, 0) << r.err;
        pictures.push_back(read_file(ppm));
    }
    ASSERT_GT(pictures[0].size(), 595u * 842 * 3);
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    // The second image, 72 x 36 points from (504, 504) up: rows 842 - 540
    // to 842 - 504 from the top.
    size_t header = pictures[0].size() - 595u * 842 * 3;
    size_t differing = 0, non_white = 0;
    for (int row = 842 - 540; row < 842 - 504; row++)
        for (int column = 504; column < 576; column++)
            for (int c = 0; c < 3; c++) {
                size_t at = header + (size_t(row) * 595 + size_t(column)) * 3 + size_t(c);
                differing += pictures[0][at] != pictures[1][at];
                non_white += static_cast<unsigned char>(pictures[1][at]) != 255;
            }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(non_white, 72u * 36);
}

}   // namespace
