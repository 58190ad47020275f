// Pens and colours: every accepted form, every refusal, and the help texts.
#include <gtest/gtest.h>

#include <string>

#include "zem.h"

namespace {

// Tables of texts drive the colour and pen parsers, and a loop checks the return value and then
// each number the parser may write. Before a call the target holds known values: on success they
// show which parts were written, on refusal they must come back untouched. A pen text is a width
// with an optional colour after a slash, so the pen tables rest on the colour rules tested first.
// The help tests catch standard error and look for the option letter in the printed form.
struct color_case {
    const char *text;
    int r, g, b;
};

TEST(zem_colors, accepted_forms_fill_the_triple) {
    const color_case cases[] = {
        {"0", 0, 0, 0},         {"255", 255, 255, 255}, {"128", 128, 128, 128},      {"255/0/0", 255, 0, 0},
        {"0/255/0", 0, 255, 0}, {"1/2/3", 1, 2, 3},     {"007/010/255", 7, 10, 255}, {"0/0/0", 0, 0, 0},
    };
    for (const auto &c : cases) {
        // No case expects -7, so a component the parser leaves unwritten cannot pass by chance.
        int rgb[3] = {-7, -7, -7};
        EXPECT_EQ(zem_parse_color(c.text, rgb), 0) << c.text;
        EXPECT_EQ(rgb[0], c.r) << c.text;
        EXPECT_EQ(rgb[1], c.g) << c.text;
        EXPECT_EQ(rgb[2], c.b) << c.text;
    }
}

TEST(zem_colors, refusals_leave_the_triple_alone) {
    const char *refused[] = {
        "",       "-",       "-1",      "256",    "1000",   "255/0", "255/0/",
        "/0/0",   "1/2/3/4", "1/2/256", "1/-2/3", "+5",     " 5",    "5 ",
        "5x",     "1.5",     "a/b/c",   "1//2",   "1/2/3 ", "0x10",  "99999999999999999999",
        "1/2/3/",
    };
    for (const char *text : refused) {
        int rgb[3] = {11, 22, 33};
        EXPECT_NE(zem_parse_color(text, rgb), 0) << '"' << text << '"';
        EXPECT_EQ(rgb[0], 11) << text;
        EXPECT_EQ(rgb[1], 22) << text;
        EXPECT_EQ(rgb[2], 33) << text;
    }
}

TEST(zem_pens, init_gives_a_black_pen_of_the_width) {
    zem_pen pen = {9.0, {1, 2, 3}};
    zem_init_pen(&pen, 0.25);
    EXPECT_DOUBLE_EQ(pen.width, 0.25);
    EXPECT_EQ(pen.rgb[0], 0);
    EXPECT_EQ(pen.rgb[1], 0);
    EXPECT_EQ(pen.rgb[2], 0);
}

TEST(zem_pens, no_fill_is_the_transparent_triple) {
    EXPECT_EQ(zem_no_fill[0], -1);
    EXPECT_EQ(zem_no_fill[1], -1);
    EXPECT_EQ(zem_no_fill[2], -1);
}

struct pen_case {
    const char *text;
    double width;
    int r, g, b;
};

TEST(zem_pens, width_units_and_colour) {
    const pen_case cases[] = {
        {"1", 1.0, 0, 0, 0},
        {"1p", 1.0, 0, 0, 0},
        {"0.5", 0.5, 0, 0, 0},
        {".5", 0.5, 0, 0, 0},
        {"0", 0.0, 0, 0, 0},
        {"1i", 72.0, 0, 0, 0},
        {"2.54c", 72.0, 0, 0, 0},
        {"0.0254m", 72.0, 0, 0, 0},
        {"0.5/255/0/0", 0.5, 255, 0, 0},
        {"2/128", 2.0, 128, 128, 128},
        {"3p/0/0/255", 3.0, 0, 0, 255},
        {"0.1i/10/20/30", 7.2, 10, 20, 30},
        {"1e1", 10.0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        zem_pen pen;
        // A fresh pen for each case: the rows without a colour get their black from here, not from
        // the parser.
        zem_init_pen(&pen, 0.25);
        ASSERT_EQ(zem_parse_pen(c.text, &pen), 0) << c.text;
        // The tolerance covers the rounding of unit conversion: 2.54c is one inch, 2.54 / 2.54 *
        // 72 = 72, and 0.1i is 0.1 * 72 = 7.2.
        EXPECT_NEAR(pen.width, c.width, 1e-9) << c.text;
        EXPECT_EQ(pen.rgb[0], c.r) << c.text;
        EXPECT_EQ(pen.rgb[1], c.g) << c.text;
        EXPECT_EQ(pen.rgb[2], c.b) << c.text;
    }
}

TEST(zem_pens, a_width_alone_keeps_the_colour) {
    zem_pen pen = {0.25, {10, 20, 30}};
    ASSERT_EQ(zem_parse_pen("4", &pen), 0);
    EXPECT_DOUBLE_EQ(pen.width, 4.0);
    EXPECT_EQ(pen.rgb[0], 10);
    EXPECT_EQ(pen.rgb[2], 30);
}

TEST(zem_pens, refusals_leave_the_pen_alone) {
    // Several texts start well and fail late. "1/256" has a good width before a bad colour, so the
    // width may not be stored until the colour has passed. "1e308i" is a finite number that
    // overflows once multiplied by 72.
    const char *refused[] = {
        "",    "/255/0/0", "-1",   "+1", " 1",         "1x",   "1pp",      "1/",     "1/256", "1/1/2", "1/a", "inf",
        "nan", "1e999",    "0x10", "p",  "1p/1/2/3/4", "1 /0", "1/0/0/0 ", "1e308i", ".",     "1..2",  "1e",  "1e+",
    };
    for (const char *text : refused) {
        zem_pen pen = {0.75, {1, 2, 3}};
        EXPECT_NE(zem_parse_pen(text, &pen), 0) << '"' << text << '"';
        EXPECT_DOUBLE_EQ(pen.width, 0.75) << text;
        EXPECT_EQ(pen.rgb[0], 1) << text;
        EXPECT_EQ(pen.rgb[1], 2) << text;
        EXPECT_EQ(pen.rgb[2], 3) << text;
    }
}

TEST(zem_pens, syntax_helps_name_the_option_and_the_form) {
    testing::internal::CaptureStderr();
    zem_pen_syntax('F');
    std::string pen_help = testing::internal::GetCapturedStderr();
    // rfind with start position 0 can match at the beginning alone, so this checks that the help
    // opens with the error line, whatever follows it.
    EXPECT_EQ(pen_help.rfind(std::string(zem_program_name) + ": ZEM SYNTAX ERROR -F option.  Correct syntax:\n", 0), 0u)
        << pen_help;
    EXPECT_NE(pen_help.find("-F<width>[p|i|c|m][/<red>/<green>/<blue> or /<grey>]"), std::string::npos);

    testing::internal::CaptureStderr();
    zem_color_syntax('G');
    std::string color_help = testing::internal::GetCapturedStderr();
    EXPECT_EQ(color_help.rfind(std::string(zem_program_name) + ": ZEM SYNTAX ERROR -G option.  Correct syntax:\n", 0),
              0u)
        << color_help;
    EXPECT_NE(color_help.find("-G<red>/<green>/<blue> or -G<grey>"), std::string::npos);
}

}   // namespace
