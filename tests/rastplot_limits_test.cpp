// rastplot at the edges of what a page can hold: sizes, positions, shifts,
// scales, pens, resolutions and copy counts that no interpreter could draw
// are refused as errors of their option with nothing written; those within
// the bounds give a page whose every number an interpreter reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/raster_writer.h"
#include "run_program.h"

namespace {

// Writes an 8-bit Sun raster and returns its path. Since 37 is odd, i * 37 % 256 takes each of the
// 256 values once before it repeats, so the pixels are varied yet the same on every run. A failed
// write is reported here, but the path is still returned and the test goes on.
std::string raster_file(int width, int height) {
    sun_image image = sun_image_of(width, height, 8);
    for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = uint32_t(i * 37 % 256);
    std::string path = scratch_path("limits") + ".ras";
    EXPECT_TRUE(write_sun_raster(path, image));
    return path;
}

program_result run(const std::vector<std::string> &args) { return run_program(RASTPLOT_BIN, args); }

struct refusal {
    // The image path first, then the options. The option under test comes last, because
    // args.back() labels the failure messages.
    std::vector<std::string> args;
    std::string message;   // the whole of standard error
};

TEST(rastplot_limits, what_no_page_can_hold_is_refused_as_an_error_of_its_option) {
    std::string image = raster_file(37, 23);   // 37 pixels wide
    // Three times as high as wide, so a width inside the bounds can still give a height outside
    // them: -W1e10 makes 3e10 inches, and so does -E1e-10, where 1 pixel is 1e10 inches wide.
    std::string tall = raster_file(1, 3);
    const std::string pen_help = "rastplot: ZEM SYNTAX ERROR -F option.  Correct syntax:\n";
    // A refused first length in -W leaves no width, so a second message follows; in -W1/-2e10 the
    // width itself is good and one message is expected. For -E the width is pixels over dpi: 37 /
    // 1e-310 overflows a double, hence "inf". For -N, 1000 x 1001 is 1001000, just over the limit,
    // while the square of 99999999999 is about 1e22, more than a 64-bit integer holds.
    const refusal cases[] = {
        {{image, "-W1e64"},
         "rastplot: ZEM SYNTAX ERROR -W option:  Length 1e64 is beyond +-1e10 inches\n"
         "rastplot: Must specify image width (-W) or dpi (-E)\n"},
        {{image, "-W1e308"},
         "rastplot: ZEM SYNTAX ERROR -W option:  Length 1e308 is beyond +-1e10 inches\n"
         "rastplot: Must specify image width (-W) or dpi (-E)\n"},
        {{image, "-W1/-2e10"}, "rastplot: ZEM SYNTAX ERROR -W option:  Length -2e10 is beyond +-1e10 inches\n"},
        {{image, "-W1e-11"},
         "rastplot: ZEM SYNTAX ERROR -W option:  Length 1e-11 is smaller than 1e-10 inches\n"
         "rastplot: Must specify image width (-W) or dpi (-E)\n"},
        {{image, "-W1", "-C1e64/0"}, "rastplot: ZEM SYNTAX ERROR -C option:  Length 1e64 is beyond +-1e10 inches\n"},
        {{image, "-W1", "-C0/-1e11i"},
         "rastplot: ZEM SYNTAX ERROR -C option:  Length -1e11i is beyond +-1e10 inches\n"},
        {{image, "-W1", "-X1e64"},
         "rastplot: ZEM SYNTAX ERROR -X option.  Correct syntax: -X<x_shift>[c|i|m|p], at most 1e10 inches either "
         "way\n"},
        {{image, "-W1", "-Y-1e70"},
         "rastplot: ZEM SYNTAX ERROR -Y option.  Correct syntax: -Y<y_shift>[c|i|m|p], at most 1e10 inches either "
         "way\n"},
        {{image, "-W1", "-x1e-64"},
         "rastplot: ZEM SYNTAX ERROR -x option.  Correct syntax: -x<xscale>, a number from 1e-10 to 1e10\n"},
        {{image, "-W1", "-y2e10"},
         "rastplot: ZEM SYNTAX ERROR -y option.  Correct syntax: -y<yscale>, a number from 1e-10 to 1e10\n"},
        {{image, "-E1e-64"},
         "rastplot: ZEM SYNTAX ERROR -E option:  37 pixels at 1e-64 dpi make 3.7e+65 inches; "
         "the width must be from 1e-10 to 1e10 inches\n"},
        {{image, "-E1e-310"},
         "rastplot: ZEM SYNTAX ERROR -E option:  37 pixels at 1e-310 dpi make inf inches; "
         "the width must be from 1e-10 to 1e10 inches\n"},
        {{image, "-E1e300"},
         "rastplot: ZEM SYNTAX ERROR -E option:  37 pixels at 1e+300 dpi make 3.7e-299 inches; "
         "the width must be from 1e-10 to 1e10 inches\n"},
        {{tall, "-W1e10"},
         "rastplot: ZEM SYNTAX ERROR -W option:  The height from the image's shape is 3e+10 inches; "
         "it must be from 1e-10 to 1e10 inches\n"},
        {{tall, "-E1e-10"},
         "rastplot: ZEM SYNTAX ERROR -E option:  The height from the image's shape is 3e+10 inches; "
         "it must be from 1e-10 to 1e10 inches\n"},
        {{image, "-W1", "-N1000/1001"},
         "rastplot: ZEM SYNTAX ERROR -N option:  At most 1000000 copies in all (nx times ny)\n"},
        {{image, "-W1", "-N99999999999/99999999999"},
         "rastplot: ZEM SYNTAX ERROR -N option:  At most 1000000 copies in all (nx times ny)\n"},
    };
    for (const refusal &c : cases) {
        program_result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.out.size(), 0u) << c.args.back();
        // Compared whole, so a missing, extra or reordered message fails the case.
        EXPECT_EQ(r.err, c.message) << c.args.back();
    }
    // The pen: its own syntax help, which states the bound.
    for (const char *pen : {"-F1e70", "-F1e11p", "-F2e8i/255/0/0"}) {
        // The bound on pens is in points, whatever the unit given: 2e8 inches are 1.44e10 points,
        // over 1e10, though 2e8 alone looks small.
        program_result r = run({image, "-W1", pen});
        EXPECT_EQ(r.status, 1) << pen;
        EXPECT_EQ(r.out.size(), 0u) << pen;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a prefix test.
        EXPECT_EQ(r.err.rfind(pen_help, 0), 0u) << pen << ": " << r.err;
        EXPECT_NE(r.err.find("at most 1e10 points"), std::string::npos) << r.err;
    }
}

// Whether a token of the page is a number, and then whether it is one that
// an interpreter holding single-precision reals reads as written.
bool is_number_token(const std::string &token) {
    char *end = nullptr;
    std::strtod(token.c_str(), &end);
    // strtod also takes words such as "inf" and "nan"; asking for a digit rules those out, and the
    // empty token with them.
    bool digit = token.find_first_of("0123456789") != std::string::npos;
    // The whole token must be consumed, so "12abc" is no number. The letters x and p mark C's
    // hexadecimal floats, such as 0x1p3, which strtod accepts but PostScript does not.
    return digit && end == token.c_str() + token.size() && token.find_first_of("xXpP") == std::string::npos;
}

// Every byte is 7-bit text, no line is over 255 characters, and every number
// outside the image data is finite and within +-1e30 (and 0 or at least
// 1e-30 in size).
testing::AssertionResult sound_page(const std::string &page) {
    for (char byte : page) {
        // Where char is signed, a byte above 127 would be reported as a negative number without
        // this cast.
        auto c = static_cast<unsigned char>(byte);
        if (!(c == '\n' || (c >= 0x20 && c < 0x7f))) return testing::AssertionFailure() << "byte " << int(c);
    }
    // Carried from line to line: set by a line that ends in one of the data operators, cleared by
    // the line holding the "~>" that ends the ASCII85 text. The byte and length checks apply to
    // the data lines as well.
    bool in_data = false;
    size_t numbers = 0;
    for (size_t at = 0; at < page.size();) {
        size_t end = page.find('\n', at);
        // A last line without a newline still counts; the step past its end then finishes the
        // loop.
        if (end == std::string::npos) end = page.size();
        std::string line = page.substr(at, end - at);
        at = end + 1;
        if (line.size() > 255) return testing::AssertionFailure() << "a line of " << line.size() << " characters";
        if (in_data) {
            in_data = line.find("~>") == std::string::npos;
            continue;
        }
        // The size tests must come first: on a shorter line the unsigned subtraction would wrap,
        // and compare would throw.
        if ((line.size() >= 4 &&
             (line.compare(line.size() - 4, 4, "Qdef") == 0 || line.compare(line.size() - 4, 4, "Qinl") == 0)) ||
            (line.size() >= 5 && line.compare(line.size() - 5, 5, "Qband") == 0)) {
            // A line that defines one of these operators may itself end in such a name, but no
            // image data follows it.
            in_data = line.rfind("/Qdef {", 0) != 0 && line.rfind("/Qinl {", 0) != 0 && line.rfind("/Qband {", 0) != 0;
            continue;
        }
        if (line.rfind("%", 0) == 0) continue;
        std::string token;
        // Runs one step past the end, where a space stands in, so that a token ending the line is
        // checked too.
        for (size_t i = 0; i <= line.size(); i++) {
            char c = i < line.size() ? line[i] : ' ';
            if (c == ' ' || c == '[' || c == ']' || c == '{' || c == '}' || c == '<' || c == '>' || c == '(' ||
                c == ')' || c == '/') {
                // This looks anywhere inside a token, so a name or label word containing "inf" or
                // "nan" also fails the page.
                if (token.find("inf") != std::string::npos || token.find("nan") != std::string::npos)
                    return testing::AssertionFailure() << "token " << token << " in: " << line;
                if (is_number_token(token)) {
                    double value = std::strtod(token.c_str(), nullptr);
                    numbers++;
                    // The limits sit well inside single precision, whose normal range is roughly
                    // 1.2e-38 to 3.4e38. A literal too large for a double, such as 1e400, reads as
                    // infinity and fails here.
                    if (!std::isfinite(value) || std::fabs(value) > 1e30 || (value != 0 && std::fabs(value) < 1e-30))
                        return testing::AssertionFailure() << "number " << token << " in: " << line;
                }
                token.clear();
            } else {
                token += c;
            }
        }
    }
    // Guards against passing a page in which hardly anything was checked, for instance if the data
    // state had swallowed most of it.
    if (numbers < 10) return testing::AssertionFailure() << "only " << numbers << " numbers found";
    return testing::AssertionSuccess();
}

TEST(rastplot_limits, values_at_the_bounds_make_pages_an_interpreter_reads) {
    std::string image = raster_file(37, 23);
    // The -E values lie just inside the bounds: 37 / 3.8e-9 is about 9.7e9 inches, and at 2e11 dpi
    // the image is 1.85e-10 by 1.15e-10 inches. The offsets 1e-40 and -1e-300 are accepted, but
    // may not reach the page as such, being under the 1e-30 that sound_page allows. The long -U
    // labels test the 255-character line limit, and the last one adds characters that are special
    // in PostScript, where an unbalanced ")" would end a string early.
    const std::vector<std::string> cases[] = {
        {"-W1e-10/1e-10"},
        {"-W1e10", "-N1000/1", "-x1e10", "-y1e10"},
        {"-W3/-1e10"},
        {"-W1", "-C-1e10/1e10", "-X1e10", "-Y-1e10"},
        {"-W1", "-C1e-40/-1e-300", "-F1e10p"},
        {"-W1", "-x1e-10", "-y1e-10", "-F"},
        {"-E3.8e-9"},
        {"-E2e11"},
        {"-W2", "-C1/1", "-x1e-5", "-U"},
        {"-W2", "-U" + std::string(700, 'u')},
        {"-W2", "-U" + std::string(300, '%') + std::string(300, ')')},
    };
    for (const auto &args : cases) {
        std::vector<std::string> all = {image};
        all.insert(all.end(), args.begin(), args.end());
        // All cases share this one file, so each page is read and interpreted before the next run.
        std::string ps = scratch_dir() + "/bounds.ps";
        program_result r = run_program(RASTPLOT_BIN, all, "", ps);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << args[0];
        std::string page = read_file(ps);
        EXPECT_TRUE(sound_page(page)) << args[0];
        // The nullpage device interprets the whole page without drawing it. With -q a good page
        // prints nothing, so any text at all counts as a failure below.
        program_result gs =
            run_program("/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", ps});
        EXPECT_EQ(gs.status, 0) << args[0] << ": " << gs.out << gs.err;
        EXPECT_EQ(gs.out + gs.err, "") << args[0];
    }
}

}   // namespace
