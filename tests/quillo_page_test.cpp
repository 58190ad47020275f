// quillo's document and page: structure, orientation, layers, origin shifts,
// scale, copies, page colour, rectangles, text, and the escaping of outside
// text; rendered by Ghostscript and checked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "quillo_render.h"

namespace {

// The A4 sheet in points. render_one_page renders at 72 dpi, where one point is one pixel, so the
// same numbers serve as picture sizes and as coordinates for at_point.
constexpr int sheet_height = 842, sheet_width = 595;
const std::vector<int> white = {255, 255, 255};
const int red[3] = {255, 0, 0}, blue[3] = {0, 0, 255}, green[3] = {0, 255, 0};

// std::getline drops the newline and yields no empty last line for text that ends in one, so the
// last entry is the last line written. A carriage return would stay in its line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t lines_equal_to(const std::string &document, const std::string &wanted) {
    std::vector<std::string> lines = lines_of(document);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), wanted));
}

// Counts prefixes where lines_equal_to wants whole lines, for lines whose tail varies or is cut
// short.
size_t lines_starting(const std::string &document, const std::string &prefix) {
    size_t count = 0;
    // rfind with position 0 can match only at the start of the line, and the bool it is compared
    // to adds 0 or 1.
    for (const std::string &line : lines_of(document)) count += line.rfind(prefix, 0) == 0;
    return count;
}

// Turns a colour array into the vector form that picture::at returns, so EXPECT_EQ can compare the
// two. The pointer must lead to at least three ints.
std::vector<int> rgb(const int *c) { return {c[0], c[1], c[2]}; }

// Device pixel of the point (x, y) in points on a page rendered at 72 dpi.
std::vector<int> at_point(const picture &page, int x, int y) { return page.at(x, sheet_height - 1 - y); }

// The only page of the document; a blank sheet stands in when there is none.
picture render_one_page(const std::string &document) {
    rendering result = render(document, 72);
    // These checks are non-fatal because the function has to return a picture. A test goes on to
    // its pixel checks even after a failure here.
    EXPECT_EQ(result.status, 0) << result.messages;
    // Anything the interpreter prints counts as a failure, even when its exit status is 0.
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.pages.size(), 1u);
    if (result.pages.empty()) {
        picture blank;
        blank.width = sheet_width;
        blank.height = sheet_height;
        // Three bytes a pixel, all 255, give a white sheet of full A4 size, so later pixel reads
        // stay in range and fail as plain colour mismatches.
        blank.rgb.assign(3 * sheet_width * sheet_height, 255);
        return blank;
    }
    return result.pages[0];
}

TEST(document, a_single_run_is_a_whole_conforming_document) {
    std::string document = capture_output([] {
        begin_plain_page();
        quillo_rectangle(1, 1, 2, 2, red, 1);
        quillo_plot_end(1);
    });
    std::vector<std::string> lines = lines_of(document);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "%!PS-Adobe-3.0");
    EXPECT_EQ(lines.back(), "%%EOF");
    // The header comments, in their order.
    const char *order[] = {"%%BoundingBox: 0 0 595 842",
                           "%%Title: quillo test",
                           "%%Creator: ",
                           "%%CreationDate: ",
                           "%%LanguageLevel: 3",
                           "%%DocumentData: Clean7Bit",
                           "%%Orientation: Portrait",
                           "%%Pages: 1",
                           "%%EndComments",
                           "%%BeginProlog",
                           "%%EndProlog",
                           "%%BeginSetup",
                           "%%EndSetup",
                           "%%Page: 1 1",
                           "%%BeginPageSetup",
                           "%%EndPageSetup",
                           "showpage",
                           "%%Trailer",
                           "%%EOF"};
    // Index of the first line not yet searched. Each search starts just after the previous match,
    // so a header that exists but stands too early is not found.
    size_t next = 0;
    for (const char *wanted : order) {
        // Matching by prefix leaves the tail free, which the creator and creation date lines need.
        auto found = std::find_if(lines.begin() + static_cast<long>(next), lines.end(),
                                  [&](const std::string &line) { return line.rfind(wanted, 0) == 0; });
        // This has to stop the test: with nothing found, the next search would start beyond the
        // end of the vector.
        ASSERT_NE(found, lines.end()) << wanted << " missing or out of order";
        next = static_cast<size_t>(found - lines.begin()) + 1;
    }
    // The ordered search above stops at a first match, so a second showpage needs this count to be
    // noticed.
    EXPECT_EQ(lines_equal_to(document, "showpage"), 1u);
    EXPECT_EQ(document.find("clippath fill"), std::string::npos);   // white page: nothing painted
    EXPECT_EQ(document.find("NumCopies"), std::string::npos);
    picture page = render_one_page(document);
    EXPECT_EQ(page.width, sheet_width);
    EXPECT_EQ(page.height, sheet_height);
    // The rectangle's left edge is at 1 inch, which is 72 points. Column 72 lies just inside it,
    // where the stroke centred on the edge covers the fill.
    EXPECT_EQ(at_point(page, 72, 100), (std::vector<int>{0, 0, 0}));   // the outline, default pen
    EXPECT_EQ(at_point(page, 100, 100), rgb(red));                     // the fill
}

// The image data shared by two copies survives the conversion too.
TEST(document, ps2pdf_converts_a_page) {
    std::vector<unsigned char> pixels;
    quillo_raster raster = make_raster(40, 30, 24, pixels);
    // The first byte of each three is 200 and the others 30, so every pixel is (200, 30, 30). A
    // row takes 40 * 3 = 120 bytes, already a multiple of four, so the pattern keeps in step from
    // row to row.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<unsigned char>(i % 3 == 0 ? 200 : 30);
    std::string document = capture_output([&] {
        begin_plain_page();
        quillo_rectangle(1, 1, 3, 2, blue, 1);
        quillo_color_image(4, 1, 1, 1, &raster, 40, 30);
        quillo_color_image(5, 1, 1, 1, &raster, 40, 30);
        quillo_plot_end(1);
    });
    std::string base = scratch_dir() + "/page_for_pdf";
    write_file(base + ".ps", document);
    program_result run = run_program("/usr/bin/ps2pdf", {base + ".ps", base + ".pdf"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(base + ".pdf").substr(0, 5), "%PDF-");
    // The PDF is rendered back at 72 dpi so that at_point's coordinates hold for it as they do for
    // a directly rendered page.
    program_result pdf = run_program("/usr/bin/gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=ppmraw", "-r72",
                                                     "-sOutputFile=" + base + ".ppm", base + ".pdf"});
    EXPECT_EQ(pdf.status, 0) << pdf.err;
    picture page;
    // Without a picture that could be read, the pixel reads below would have nothing to index, so
    // the test ends here.
    ASSERT_TRUE(read_ppm(read_file(base + ".ppm"), page));
    // The middle columns of the two images, which start at 4 and 5 inches and are one inch wide:
    // 324 and 396. Height 108 is the middle of both.
    for (int x : {4 * 72 + 36, 5 * 72 + 36}) {
        // Inside each copy. ps2pdf may recompress the image lossily; 12
        // levels is the margin set when the test was added (2026-12-16,
        // Ghostscript 10.00.0) over what it did to this image of one colour.
        std::vector<int> c = at_point(page, x, 108);
        EXPECT_NEAR(c[0], 200, 12);
        EXPECT_NEAR(c[1], 30, 12);
        EXPECT_NEAR(c[2], 30, 12);
    }
}

// One sheet orientation with the place expected for the test rectangle. right and top are
// exclusive: the last covered pixel is at right - 1, top - 1.
struct orientation_case {
    const char *name;
    int portrait;
    // Where the rectangle (0, 0)-(1, 0.5) inch lands on the sheet, in points.
    int left, bottom, right, top;
};

// ctest names show the case's name, not the bytes of the struct.
void PrintTo(const orientation_case &c, std::ostream *out) { *out << c.name; }

class orientation : public testing::TestWithParam<orientation_case> {};

// Landscape turns the sheet so that its long side runs along x: the plot's
// lower left corner is the sheet's lower right one.
TEST_P(orientation, the_plot_lands_where_the_orientation_puts_it) {
    const orientation_case &c = GetParam();
    std::string document = capture_output([&] {
        quillo_plot_begin(0, 0, c.portrait, 0, 0, 1, 1, 1, 3, 1, &a4_paper, white_page, "orientation");
        // Drawn without an outline, so the red area is exactly the rectangle and its pixels can be
        // counted.
        quillo_rectangle(0, 0, 1, 0.5, red, 0);
        quillo_plot_end(1);
    });
    EXPECT_EQ(lines_equal_to(document, c.portrait ? "%%Orientation: Portrait" : "%%Orientation: Landscape"), 1u);
    EXPECT_EQ(lines_equal_to(document, "%%BoundingBox: 0 0 595 842"), 1u);
    picture page = render_one_page(document);
    ASSERT_EQ(page.width, sheet_width);
    EXPECT_EQ(at_point(page, c.left, c.bottom), rgb(red));
    EXPECT_EQ(at_point(page, c.right - 1, c.top - 1), rgb(red));
    // A rectangle that starts at column 0 has no neighbour to its left to look at.
    if (c.left > 0) {
        EXPECT_EQ(at_point(page, c.left - 1, c.bottom), white);
    }
    EXPECT_EQ(at_point(page, c.right - 1, c.top), white);
    // Counts red over the whole sheet. White also has 255 in its first byte, so the second one
    // tells them apart. One inch by half an inch is 72 * 36 = 2592 pixels in either orientation,
    // which rules out stray paint and a wrong scale.
    int red_pixels = 0;
    for (size_t i = 0; i < page.rgb.size(); i += 3) red_pixels += page.rgb[i] == 255 && page.rgb[i + 1] == 0;
    EXPECT_EQ(red_pixels, 72 * 36);
}

// Portrait keeps the rectangle 72 wide and 36 high at the lower left. Landscape turns it to 36
// wide and 72 high against the right edge, from 595 - 36 = 559 to 595.
INSTANTIATE_TEST_SUITE_P(cases, orientation,
                         testing::Values(orientation_case{"portrait", 1, 0, 0, 72, 36},
                                         orientation_case{"landscape", 0, sheet_width - 36, 0, sheet_width, 72}),
                         [](const testing::TestParamInfo<orientation_case> &test) {
                             // GoogleTest builds the test's name from this string, so a case name
                             // must be unique in its suite and hold only letters, digits and
                             // underscores.
                             return std::string(test.param.name);
                         });

// Shifts are in inches and scales are plain factors; the expected box is in points, with right and
// top exclusive.
struct placement_case {
    const char *name;
    double x_shift, y_shift, x_scale, y_scale;
    int left, bottom, right, top;   // where the square (0, 0)-(1, 1) inch lands, points
};

void PrintTo(const placement_case &c, std::ostream *out) { *out << c.name; }

class placement : public testing::TestWithParam<placement_case> {};

TEST_P(placement, origin_shift_and_scale_move_the_drawing) {
    const placement_case &c = GetParam();
    std::string document = capture_output([&] {
        quillo_plot_begin(0, 0, 1, c.x_shift, c.y_shift, c.x_scale, c.y_scale, 1, 3, 1, &a4_paper, white_page, "t");
        quillo_rectangle(0, 0, 1, 1, blue, 0);
        quillo_plot_end(1);
    });
    picture page = render_one_page(document);
    EXPECT_EQ(at_point(page, c.left, c.bottom), rgb(blue));
    EXPECT_EQ(at_point(page, c.right - 1, c.top - 1), rgb(blue));
    // The left and bottom neighbours exist only when the square does not touch that side of the
    // sheet.
    if (c.left > 0) {
        EXPECT_EQ(at_point(page, c.left - 1, c.bottom), white);
    }
    if (c.bottom > 0) {
        EXPECT_EQ(at_point(page, c.left, c.bottom - 1), white);
    }
    // The right and top neighbours are read without a guard, so a new case has to end short of the
    // sheet's right and top edges.
    EXPECT_EQ(at_point(page, c.right, c.top - 1), white);
    EXPECT_EQ(at_point(page, c.right - 1, c.top), white);
}

// With "scaled", the origin moves by the unscaled inch to (72, 72), then the square becomes 144 by
// 36 points and ends at (216, 108). With "negative_shift" it would start at -36, so the sheet cuts
// off its lower half and 36 rows remain.
INSTANTIATE_TEST_SUITE_P(cases, placement,
                         testing::Values(placement_case{"no_shift", 0, 0, 1, 1, 0, 0, 72, 72},
                                         placement_case{"shifted", 1, 2, 1, 1, 72, 144, 144, 216},
                                         placement_case{"negative_shift", 2, -0.5, 1, 1, 144, 0, 216, 36},
                                         placement_case{"scaled", 1, 1, 2, 0.5, 72, 72, 216, 108}),
                         [](const testing::TestParamInfo<placement_case> &test) {
                             return std::string(test.param.name);
                         });

// -K, then -O -K, then -O: three runs concatenated make one page holding
// every layer, each layer's origin shifted on from the one before.
TEST(layers, three_layers_make_one_page) {
    // The second argument of quillo_plot_begin is 0 for the layer that starts the document and 1
    // for a layer added to it. quillo_plot_end(0) leaves the page open and quillo_plot_end(1)
    // finishes it.
    std::string first = capture_output([] {
        quillo_plot_begin(0, 0, 1, 1, 1, 1, 1, 1, 3, 1, &a4_paper, white_page, "first");
        quillo_rectangle(0, 0, 0.5, 0.5, red, 0);
        quillo_plot_end(0);
    });
    std::string middle = capture_output([] {
        quillo_plot_begin(0, 1, 1, 1, 1, 1, 1, 1, 3, 1, &a4_paper, white_page, "middle");
        quillo_rectangle(0, 0, 0.5, 0.5, green, 0);
        quillo_plot_end(0);
    });
    std::string last = capture_output([] {
        quillo_plot_begin(0, 1, 1, 0, 2, 1, 1, 1, 3, 1, &a4_paper, white_page, "last");
        quillo_rectangle(0, 0, 0.5, 0.5, blue, 0);
        quillo_plot_end(1);
    });
    // A showpage or end mark in an early layer would put the page out before the later layers are
    // drawn, so only the last run may write them.
    EXPECT_EQ(first.find("showpage"), std::string::npos);
    EXPECT_EQ(first.find("%%EOF"), std::string::npos);
    EXPECT_EQ(middle.find("%!PS"), std::string::npos);
    EXPECT_EQ(middle.find("%%BeginProlog"), std::string::npos);
    EXPECT_EQ(middle.find("showpage"), std::string::npos);
    EXPECT_EQ(last.find("%%Page:"), std::string::npos);
    // The title of an added layer appears in a layer comment, since the document's header was
    // written by the first run.
    EXPECT_EQ(lines_starting(middle, "%% Layer: middle"), 1u);
    std::string document = first + middle + last;
    EXPECT_EQ(lines_equal_to(document, "showpage"), 1u);
    EXPECT_EQ(lines_equal_to(document, "%%EOF"), 1u);
    picture page = render_one_page(document);
    // The shifts add up: (1, 1), then (2, 2), then (2, 4) inches, which puts the squares at (72,
    // 72), (144, 144) and (144, 288). Each is 36 points wide, so 144 + 36 is the first column
    // beyond the last one.
    EXPECT_EQ(at_point(page, 72, 72), rgb(red));
    EXPECT_EQ(at_point(page, 144, 144), rgb(green));
    EXPECT_EQ(at_point(page, 144, 288), rgb(blue));
    EXPECT_EQ(at_point(page, 144 + 36, 288), white);
}

TEST(page, copies_are_requested_from_the_device) {
    std::string document = capture_output([] {
        quillo_plot_begin(0, 0, 1, 0, 0, 1, 1, 3, 3, 1, &a4_paper, white_page, "copies");
        quillo_rectangle(1, 1, 2, 2, red, 0);
        quillo_plot_end(1);
    });
    EXPECT_NE(document.find("/NumCopies 3"), std::string::npos);
    // Calls render directly because render_one_page insists on a single page. Half the resolution
    // is enough, as the pages are compared only with one another.
    rendering result = render(document, 36);
    EXPECT_EQ(result.messages, "");
    ASSERT_EQ(result.pages.size(), 3u);
    for (const picture &page : result.pages) EXPECT_EQ(page.rgb, result.pages[0].rgb);
}

TEST(page, a_coloured_page_is_painted_and_other_paper_sizes_are_kept) {
    // Width and height in points. They differ from A4, so at_point, which flips y with the A4
    // height, cannot be used here; the test flips with 791 itself.
    const zem_paper letter = {612, 792};
    const int cream[3] = {255, 250, 205};
    std::string document = capture_output([&] {
        quillo_plot_begin(0, 0, 1, 1, 1, 1, 1, 1, 3, 1, &letter, cream, "colour");
        quillo_rectangle(0, 0, 1, 1, blue, 0);
        quillo_plot_end(1);
    });
    EXPECT_EQ(lines_equal_to(document, "%%BoundingBox: 0 0 612 792"), 1u);
    picture page = render_one_page(document);
    ASSERT_EQ(page.width, 612);
    ASSERT_EQ(page.height, 792);
    // Two opposite corners show that the colour covers the sheet itself and not just the area
    // right of and above the shifted origin.
    EXPECT_EQ(page.at(0, 0), rgb(cream));
    EXPECT_EQ(page.at(611, 791), rgb(cream));
    EXPECT_EQ(page.at(100, 791 - 100), rgb(blue));
}

// The outline is centred on the rectangle's edges with the pen's width and
// colour; a fill colour paints the inside first.
TEST(rectangle, outline_and_fill_land_on_their_pixels) {
    std::string document = capture_output([] {
        begin_plain_page();
        // The pen is 4 points wide, so the stroke on the left edge at 72 runs from 70 to 74, and
        // the one on the top edge at 108 from 106 to 110. The pixels tested as blue lie well
        // inside these, the white ones outside.
        quillo_set_line(4, blue);
        quillo_rectangle(1, 1, 2, 1.5, zem_no_fill, 1);
        quillo_rectangle(4, 2, 3, 1, green, 1);   // corners in either order
        quillo_rectangle(5, 1, 6, 2, red, 0);
        quillo_plot_end(1);
    });
    picture page = render_one_page(document);
    // A pixel the edge of a stroke only touches may go either way.
    for (int x : {71, 72}) EXPECT_EQ(at_point(page, x, 90), rgb(blue)) << x;
    EXPECT_EQ(at_point(page, 68, 90), white);
    EXPECT_EQ(at_point(page, 75, 90), white);   // not filled
    for (int y : {107, 108}) EXPECT_EQ(at_point(page, 100, y), rgb(blue)) << y;
    EXPECT_EQ(at_point(page, 100, 104), white);
    EXPECT_EQ(at_point(page, 100, 111), white);
    EXPECT_EQ(at_point(page, 250, 100), rgb(green));
    // Column 216 is the left edge of the green rectangle, 3 inches in, even though that corner was
    // given second. Blue there shows that the outline lies over the fill.
    EXPECT_EQ(at_point(page, 216, 100), rgb(blue));
    EXPECT_EQ(at_point(page, 380, 100), rgb(red));
    EXPECT_EQ(at_point(page, 360, 100), rgb(red));   // no outline asked for
}

// Dark means an average below 128 over the three channels, so antialiased glyph edges count only
// when they are more than half black.
bool is_dark(const std::vector<int> &c) { return c[0] + c[1] + c[2] < 3 * 128; }

// Counts within a box whose right and top are exclusive. The box must lie on the sheet, as
// at_point does no clamping of its own.
int dark_pixels(const picture &page, int left, int bottom, int right, int top) {
    int count = 0;
    for (int x = left; x < right; x++)
        for (int y = bottom; y < top; y++) count += is_dark(at_point(page, x, y));
    return count;
}

// ---------------------------------------------------------- outside text

const char *hostile_texts[] = {
    "x\nshowpage\n%%EOF\n",
    "unbalanced ( ( paren",
    "closing ) ) showpage (",
    "back\\slash \\) showpage",
    "\r\f\t\x01 controls",
    "8-bit \xe4\xf6\xfc\xff bytes",
    "%%EOF",
};

// Every byte of a document is printable 7-bit text or a newline; lines are
// short enough for DSC readers.
void expect_clean_7bit(const std::string &document) {
    for (char byte : document) {
        // Plain char may be signed, in which case a byte such as 0xe4 would be negative and the
        // range test would misjudge it.
        auto c = static_cast<unsigned char>(byte);
        // A fatal check in a helper leaves only the helper: the line lengths below are then
        // skipped, but the calling test carries on.
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
    }
    for (const std::string &line : lines_of(document)) EXPECT_LT(line.size(), 256u);
}

TEST(escaping, hostile_titles_comments_and_stamp_texts_stay_inert) {
    // Longer than the 256-character limit on lines, so it cannot pass through on a single line.
    std::string long_text(700, 'w');
    std::string document = capture_output([&] {
        for (size_t i = 0; i < std::size(hostile_texts); i++) {
            const char *text = hostile_texts[i];
            // Only the first text starts a document; the others are added as layers. Each text is
            // tried as a title, a comment and both stamp arguments, and the page stays open for
            // the next one.
            quillo_plot_begin(0, i == 0 ? 0 : 1, 1, 0, 0, 1, 1, 1, 3, 1, &a4_paper, white_page, text);
            quillo_comment(text);
            quillo_time_stamp(text, text);
            quillo_plot_end(0);
        }
        begin_plain_page(1);
        quillo_comment(long_text.c_str());
        quillo_time_stamp("", long_text.c_str());
        quillo_plot_end(1);
    });
    expect_clean_7bit(document);
    // Several texts carry showpage or the end mark. If a newline got through unchanged, those
    // words would stand on lines of their own and raise these counts above one.
    EXPECT_EQ(lines_equal_to(document, "showpage"), 1u);
    EXPECT_EQ(lines_equal_to(document, "%%EOF"), 1u);
    // In comment lines a newline becomes a question mark, while parentheses stay as they are,
    // since they mean nothing to PostScript there.
    EXPECT_EQ(lines_starting(document, "%%Title: x?showpage?%%EOF?"), 1u);
    EXPECT_EQ(lines_equal_to(document, "% closing ) ) showpage ("), 1u);
    // Inside PostScript strings, parentheses and backslashes get a backslash in front, so the
    // string ends where the writer meant it to.
    EXPECT_NE(document.find("(closing \\) \\) showpage \\() "), std::string::npos);
    EXPECT_NE(document.find("(back\\\\slash \\\\\\) showpage) "), std::string::npos);
    // Bytes above 7 bits are written as three octal digits: 0xe4 is 344 and 0xff is 377. A percent
    // sign in a string is treated the same way, 0x25 giving 045.
    EXPECT_NE(document.find("(8-bit \\344\\366\\374\\377 bytes) "), std::string::npos);
    EXPECT_NE(document.find("(\\045\\045EOF) "), std::string::npos);
    picture page = render_one_page(document);
    // The stamps were drawn, the last one's long label across the sheet too.
    EXPECT_GT(dark_pixels(page, 18, 18, 60, 30), 200);
    EXPECT_GT(dark_pixels(page, 200, 20, sheet_width, 28), 200);
}

// ----------------------------------------------------------- zem's pages

TEST(zem_page, title_is_the_program_name) {
    // The title is what follows the last slash, or the whole name if there is none. An empty or
    // null name falls back to "zem".
    EXPECT_STREQ(zem_plot_title("/usr/local/bin/rastplot"), "rastplot");
    EXPECT_STREQ(zem_plot_title("rastplot"), "rastplot");
    EXPECT_STREQ(zem_plot_title(""), "zem");
    EXPECT_STREQ(zem_plot_title(nullptr), "zem");
}

TEST(zem_page, pen_sets_the_outline) {
    std::string document = capture_output([] {
        begin_plain_page();
        zem_pen pen{6, {0, 0, 255}};
        zem_set_pen(&pen);
        quillo_rectangle(1, 1, 2, 2, zem_no_fill, 1);
        quillo_plot_end(1);
    });
    picture page = render_one_page(document);
    // A pen of 6 points on the edge at 72 covers 69 to 75. Columns 69 and 74 are the outermost it
    // fills on either side, and 76 is clear of it.
    EXPECT_EQ(at_point(page, 69, 100), rgb(blue));
    EXPECT_EQ(at_point(page, 74, 100), rgb(blue));
    EXPECT_EQ(at_point(page, 76, 100), white);
}

TEST(zem_page, preamble_writes_the_command_line_as_inert_comments) {
    std::vector<std::string> args = {"/bin/rastplot", "-C1/1", "x\nshowpage\n(", "a)b\\c"};
    std::vector<char *> argv;
    // The loop takes references so that argv points into args itself. args must therefore outlive
    // argv and not be changed after this.
    for (std::string &arg : args) argv.push_back(arg.data());
    std::string document = capture_output([&] {
        begin_plain_page();
        zem_plot_preamble(static_cast<int>(argv.size()), argv.data());
        quillo_plot_end(1);
    });
    expect_clean_7bit(document);
    // The program's directory is dropped and newlines turn into question marks, so the whole
    // command stays on one comment line.
    EXPECT_EQ(lines_equal_to(document, "% Command: rastplot -C1/1 x?showpage?( a)b\\c"), 1u);
    EXPECT_EQ(lines_equal_to(document, "showpage"), 1u);
    // Called for the checks it makes: the document must still render as one page without messages.
    render_one_page(document);
}

// A label of "c" stands for the command line, null for no label, and other text is drawn as given.
// A null shown_text skips the search in the document.
struct stamp_case {
    const char *name;
    const char *label;        // -U label, or null
    const char *shown_text;   // what the stamp's label string holds
};

void PrintTo(const stamp_case &c, std::ostream *out) { *out << c.name; }

class timestamp : public testing::TestWithParam<stamp_case> {};

// The right edge of the stamp's date box: the last column its outline
// covers from top to bottom (label glyphs are not that tall).
int date_box_right(const picture &page) {
    // Stays -1 when no column is dark all the way, which the caller's check on the box position
    // then reports.
    int right = -1;
    // Starts to the right of the black box that holds the name, whose solid columns would match
    // too. The loop runs on to the sheet's edge so that the last match wins, which is the box's
    // right side and not its left.
    for (int x = 45; x < sheet_width; x++) {
        bool full = true;
        for (int y = 19; y <= 29; y++) full = full && is_dark(at_point(page, x, y));
        if (full) right = x;
    }
    return right;
}

// The stamp sits at the sheet's lower left corner whatever the origin shift,
// with the label (-Uc: the command line) escaped beside it.
TEST_P(timestamp, stamp_is_drawn_at_the_lower_left_of_the_sheet) {
    const stamp_case &c = GetParam();
    std::vector<std::string> args = {"rastplot", "-Uc", "evil)\nshowpage\n("};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    std::string document = capture_output([&] {
        // The origin is shifted by 3 and 4 inches. A stamp that followed it would leave the corner
        // empty and show up in the area checked to be clear.
        quillo_plot_begin(0, 0, 1, 3, 4, 1, 1, 1, 3, 1, &a4_paper, white_page, "stamp");
        zem_timestamp(static_cast<int>(argv.size()), argv.data(), c.label);
        quillo_plot_end(1);
    });
    expect_clean_7bit(document);
    EXPECT_EQ(lines_equal_to(document, "showpage"), 1u);
    if (c.shown_text) {
        EXPECT_NE(document.find(c.shown_text), std::string::npos);
    }
    picture page = render_one_page(document);
    EXPECT_GT(dark_pixels(page, 18, 18, 40, 30), 150);   // the black box with the name
    EXPECT_GT(dark_pixels(page, 45, 18, 120, 30), 50);   // the date
    // Together with the next check this confines the dark pixels to rows 17 to 30, so neither the
    // label nor anything else may spill above or below the stamp.
    EXPECT_EQ(dark_pixels(page, 0, 0, sheet_width, 17), 0);
    EXPECT_EQ(dark_pixels(page, 0, 31, sheet_width, sheet_height), 0);
    int box_right = date_box_right(page);
    EXPECT_GT(box_right, 100);
    // What is dark to the right of the date box can only be the label, so the count must be zero
    // when none was asked for.
    int label_pixels = dark_pixels(page, box_right + 1, 17, sheet_width, 31);
    if (c.label) {
        EXPECT_GT(label_pixels, 20);
    } else {
        EXPECT_EQ(label_pixels, 0);
    }
}

// A label longer than any line may be: the lines still stay under 256
// characters, counted from their start.
const char *long_label() {
    // Static, because the test cases keep the bare pointer and read it long after this function
    // has returned. Being local, it is built on the first call, whatever order the file's globals
    // are set up in.
    static const std::string label(700, 'L');
    return label.c_str();
}

// In the stamp's string a newline is written as \012, unlike the question mark used in comments,
// so "evil)", newline, "showpage" becomes evil\)\012showpage. The long label has no text to search
// for, because 700 characters cannot stand unbroken in lines of under 256.
INSTANTIATE_TEST_SUITE_P(
    cases, timestamp,
    testing::Values(stamp_case{"no_label", nullptr, nullptr}, stamp_case{"long_label", long_label(), nullptr},
                    stamp_case{"label", "Run (7) \\ ok", "(Run \\(7\\) \\\\ ok) show"},
                    stamp_case{"command_line", "c", "(rastplot -Uc evil\\)\\012showpage\\012\\() show"}),
    [](const testing::TestParamInfo<stamp_case> &test) { return std::string(test.param.name); });

}   // namespace
