// rastplot's command line: what each option sets, the usage text, the
// checks and their messages in order, and refusals of texts too long to keep.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <string>
#include <vector>

#include "data/raster_writer.h"
#include "run_program.h"
#include "settings.h"

namespace {

// ------------------------------------------------------------ in process

struct parsed {
    // Filled by rastplot_parse_options from the arguments; rastplot_validate takes the same struct
    // for the checks that need several options at once.
    rastplot_settings settings;
    // Standard error as printed during the parse alone, because the capture starts just before the
    // call and stops just after it.
    std::string err;
};

// Runs the option parser inside the test process, so a test can look at the settings themselves
// and not just at the program's output. The argument strings belong to this function and are gone
// when it returns, so tests read the settings after the argv texts have been freed.
parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "rastplot");
    std::vector<char *> argv;
    // The pointers are collected after the program name has been inserted. The insert may move the
    // strings, and short ones keep their text inside the string object, so earlier pointers would
    // dangle. The non-const data() gives the parser the writable char * that argv calls for.
    for (auto &a : args) argv.push_back(a.data());
    // Closes the array as C does for main. The count passed below is args.size(), so it leaves
    // this null entry out.
    argv.push_back(nullptr);
    parsed result;
    testing::internal::CaptureStderr();
    rastplot_parse_options(static_cast<int>(args.size()), argv.data(), result.settings);
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

// One row of the scan table. The field found is the expected return value: -1 when the text ends
// before any number, 0 when it starts with something else, otherwise how many numbers were read.
// The other two are the values expected in the outputs afterwards, where 7 and 8 mean that an
// output was left alone.
struct int_pair_case {
    const char *text;
    int found, first, second;
};

// The scan follows sscanf with "%d/%d". Blanks are skipped before a number but not before the
// slash, so "3/ 2" gives two numbers while "3 /2" stops after the first. A number beyond the range
// of int is clamped to the nearest limit: 99999999999 becomes 2147483647.
TEST(rastplot_scan_int_pair, behaves_as_the_integer_scan_without_wrapping) {
    const int_pair_case cases[] = {
        {"", -1, 7, 8},
        {"   ", -1, 7, 8},
        {"abc", 0, 7, 8},
        {"-", 0, 7, 8},
        {"+", 0, 7, 8},
        {"- 3", 0, 7, 8},
        {"3", 1, 3, 8},
        {"3/", 1, 3, 8},
        {"3/x", 1, 3, 8},
        {"3 /2", 1, 3, 8},
        {"3/ 2", 2, 3, 2},
        {"-2/-1", 2, -2, -1},
        {" 4/5", 2, 4, 5},
        {"+4/+5", 2, 4, 5},
        {"3/+", 1, 3, 8},
        {"2x/3", 1, 2, 8},
        {"99999999999/2", 2, 2147483647, 2},
        {"-99999999999/2", 2, -2147483647 - 1, 2},
        {"2147483647/-2147483648", 2, 2147483647, -2147483647 - 1},
    };
    for (const auto &c : cases) {
        // Start values that differ from the numbers in the table's texts, so an output the scan
        // should not touch shows up if it is written.
        int first = 7, second = 8;
        EXPECT_EQ(scan_int_pair(c.text, &first, &second), c.found) << '"' << c.text << '"';
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

// A repeated -C or -W replaces the whole pair: after -C1/2, the option -C5 gives 5 and 0, not 5
// and 2. This differs from -N, where the part left out keeps its earlier value.
TEST(rastplot_options, position_and_size_parts_that_are_missing_are_zero) {
    parsed p = parse({"-C1/2", "-W3/4", "-C5", "-W6"});
    EXPECT_EQ(p.settings.n_errors, 0) << p.err;
    EXPECT_DOUBLE_EQ(p.settings.xpos, 5.0);
    EXPECT_EQ(p.settings.ypos, 0.0);
    EXPECT_DOUBLE_EQ(p.settings.xlength, 6.0);
    EXPECT_EQ(p.settings.ylength, 0.0);

    // An empty first part zeroes both values. In -W/9 the 9 after the slash is not taken, so
    // ylength is 0 as well.
    p = parse({"-C1/2", "-W3/4", "-C", "-W/9"});
    EXPECT_EQ(p.settings.n_errors, 0) << p.err;
    EXPECT_EQ(p.settings.xpos, 0.0);
    EXPECT_EQ(p.settings.ypos, 0.0);
    EXPECT_EQ(p.settings.xlength, 0.0);
    EXPECT_EQ(p.settings.ylength, 0.0);

    // 2.54c and 72p are an inch up to the rounding of one division.
    p = parse({"-C2.54c/72p", "-W1i/0"});
    // Both units are converted to inches by a division that may round, hence the tolerance; 1i
    // needs none and is compared more strictly below.
    EXPECT_NEAR(p.settings.xpos, 1.0, 1e-12);
    EXPECT_NEAR(p.settings.ypos, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.settings.xlength, 1.0);
    EXPECT_EQ(p.settings.ylength, 0.0);
}

// What follows the unreadable text in the message: the units a length takes.
const std::string length_units =
    "; a length is a number with an optional unit c (cm), i (inch), m (metre) or p (point)\n";

// A value may have at most 31 characters, so the 32 ones fail whichever side of the slash they
// stand on. Each bad argument counts as one error and gives one message, compared in full. The
// messages start with "zem:" here, while the tests that run the program expect "rastplot:".
TEST(rastplot_options, too_long_or_unreadable_lengths_are_errors) {
    std::string too_long(32, '1');
    struct {
        std::string arg;
        std::string message;
    } cases[] = {
        {"-C" + too_long + "/1", "zem: ZEM SYNTAX ERROR -C option:  Each value must be shorter than 32 characters\n"},
        {"-W1/" + too_long, "zem: ZEM SYNTAX ERROR -W option:  Each value must be shorter than 32 characters\n"},
        {"-Cabc/1", "zem: ZEM SYNTAX ERROR -C option:  Cannot read length abc" + length_units},
        {"-W1/xyz", "zem: ZEM SYNTAX ERROR -W option:  Cannot read length xyz" + length_units},
        // Units as people write them: the message names the ones taken.
        {"-W6in", "zem: ZEM SYNTAX ERROR -W option:  Cannot read length 6in" + length_units},
        {"-C2cm/1", "zem: ZEM SYNTAX ERROR -C option:  Cannot read length 2cm" + length_units},
        {"-W4/3pt", "zem: ZEM SYNTAX ERROR -W option:  Cannot read length 3pt" + length_units},
    };
    for (const auto &c : cases) {
        parsed p = parse({c.arg});
        EXPECT_EQ(p.settings.n_errors, 1) << c.arg;
        EXPECT_EQ(p.err, c.message) << c.arg;
    }
    // Thirty zeros and a digit make 31 characters, the longest value accepted. The whole argument
    // is 63 characters long, which shows that the limit holds for each part and not for the pair.
    parsed p = parse({"-C" + std::string(30, '0') + "1/" + std::string(30, '0') + "2"});
    EXPECT_EQ(p.settings.n_errors, 0) << p.err;
    EXPECT_DOUBLE_EQ(p.settings.xpos, 1.0);
    EXPECT_DOUBLE_EQ(p.settings.ypos, 2.0);
}

// The parser reports no error for a bad -E. Text without a finite number becomes 0, which the
// later size check refuses, as the -Eabc case among the program's checks shows. A number at the
// start is enough, so 12dpi reads as 12, and a negative value is stored as it is.
TEST(rastplot_options, dpi_is_zero_for_anything_but_a_finite_number) {
    const struct {
        const char *arg;
        double dpi;
    } cases[] = {{"-E300", 300.0}, {"-E72.5", 72.5}, {"-Eabc", 0.0}, {"-E", 0.0},
                 {"-Enan", 0.0},   {"-Einf", 0.0},   {"-E-5", -5.0}, {"-E12dpi", 12.0}};
    for (const auto &c : cases) {
        parsed p = parse({c.arg});
        EXPECT_EQ(p.settings.n_errors, 0) << c.arg;
        EXPECT_EQ(p.settings.dpi, c.dpi) << c.arg;
    }
}

// The parser stores the result of the scan beside nx and ny, which are 1 unless a number was read.
// Zero and negative counts pass here without an error and are left to the checks that run after
// parsing. The stored result lets those checks tell -N, where the scan gives -1, from -Nabc, where
// it gives 0.
TEST(rastplot_options, replication) {
    const struct {
        const char *arg;
        int scan, nx, ny;
    } cases[] = {{"-N", -1, 1, 1},   {"-N  ", -1, 1, 1}, {"-N3", 1, 3, 1},    {"-N2/3", 2, 2, 3},
                 {"-Nabc", 0, 1, 1}, {"-N0/2", 2, 0, 2}, {"-N2/-1", 2, 2, -1}};
    for (const auto &c : cases) {
        parsed p = parse({c.arg});
        EXPECT_EQ(p.settings.replicate_given, 1) << c.arg;
        EXPECT_EQ(p.settings.replicate_scan, c.scan) << c.arg;
        EXPECT_EQ(p.settings.nx, c.nx) << c.arg;
        EXPECT_EQ(p.settings.ny, c.ny) << c.arg;
    }
    // A value the scan does not reach keeps what an earlier -N set.
    parsed p = parse({"-N4/5", "-N6"});
    EXPECT_EQ(p.settings.nx, 6);
    EXPECT_EQ(p.settings.ny, 5);
}

// Without a letter the colour goes to the foreground; f or b, in either case, chooses the side. A
// single number fills all three channels, so F9 gives 9, 9, 9. A dash stores -1 in every channel,
// which marks that side as transparent. The side not named keeps its default, black for the
// foreground and white for the background.
TEST(rastplot_options, color_rules) {
    const struct {
        const char *arg;
        int fg[3], bg[3];
    } cases[] = {
        {"-G255/0/0", {255, 0, 0}, {255, 255, 255}},
        {"-Gf1/2/3", {1, 2, 3}, {255, 255, 255}},
        {"-GF9", {9, 9, 9}, {255, 255, 255}},
        {"-Gb4/5/6", {0, 0, 0}, {4, 5, 6}},
        {"-GB7", {0, 0, 0}, {7, 7, 7}},
        {"-G-", {-1, -1, -1}, {255, 255, 255}},
        {"-Gf-", {-1, -1, -1}, {255, 255, 255}},
        {"-Gb-", {0, 0, 0}, {-1, -1, -1}},
        {"-GB-", {0, 0, 0}, {-1, -1, -1}},
    };
    for (const auto &c : cases) {
        parsed p = parse({c.arg});
        EXPECT_EQ(p.settings.n_errors, 0) << c.arg << p.err;
        EXPECT_EQ(p.settings.colorize, 1) << c.arg;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(p.settings.foreground[i], c.fg[i]) << c.arg;
            EXPECT_EQ(p.settings.background[i], c.bg[i]) << c.arg;
        }
    }
    // Refused are a missing colour, two dashes, a channel above 255, two numbers instead of one or
    // three, and plain text. The colorize flag is set even then, so it is the error count that
    // stops such a run.
    for (const char *bad : {"-G", "-Gf", "-Gb", "-G--", "-Gf300", "-Gb1/2", "-Gx"}) {
        parsed p = parse({bad});
        EXPECT_EQ(p.settings.n_errors, 1) << bad;
        EXPECT_EQ(p.settings.colorize, 1) << bad;
        // rfind with position 0 looks at the start of the text and nowhere else, so this tests for
        // a prefix. The lines of syntax help that follow are left open.
        EXPECT_EQ(p.err.rfind("zem: ZEM SYNTAX ERROR -G option.  Correct syntax:\n", 0), 0u) << bad << p.err;
    }
}

TEST(rastplot_options, frame_invert_monochrome_and_files) {
    parsed p = parse({"-F"});
    EXPECT_EQ(p.settings.frame, 1);
    // With no pen given the frame is still switched on, and the pen keeps its default width.
    EXPECT_DOUBLE_EQ(p.settings.frame_pen.width, 0.25);
    EXPECT_TRUE(p.err.empty());

    p = parse({"-F2p/255/0/0"});
    EXPECT_EQ(p.settings.frame, 1);
    EXPECT_DOUBLE_EQ(p.settings.frame_pen.width, 2.0);
    EXPECT_EQ(p.settings.frame_pen.rgb[0], 255);

    p = parse({"-Fbad"});
    // A bad pen switches the frame on all the same; the error count is what tells the failure.
    EXPECT_EQ(p.settings.frame, 1);
    EXPECT_EQ(p.settings.n_errors, 1);
    EXPECT_EQ(p.err.rfind("zem: ZEM SYNTAX ERROR -F option.  Correct syntax:\n", 0), 0u) << p.err;

    p = parse({"-I", "-I", "-M"});
    EXPECT_EQ(p.settings.polarity, 0);
    EXPECT_EQ(p.settings.monochrome, 1);

    // The last file name wins. An empty argument counts as a name too and clears the earlier one,
    // which then leads to the message about a missing input file.
    p = parse({"first.ras", "second.ras"});
    EXPECT_STREQ(p.settings.raster_file, "second.ras");
    p = parse({"first.ras", ""});
    EXPECT_STREQ(p.settings.raster_file, "");

    // 5119 characters are the longest name accepted. A name of 5120 is refused and leaves the
    // earlier one in place.
    std::string longest(5119, 'a'), too_long(5120, 'a');
    p = parse({longest});
    EXPECT_EQ(p.settings.n_errors, 0);
    EXPECT_EQ(std::string(p.settings.raster_file), longest);
    p = parse({"kept.ras", too_long});
    EXPECT_EQ(p.settings.n_errors, 1);
    EXPECT_STREQ(p.settings.raster_file, "kept.ras");
    EXPECT_EQ(p.err, "zem: ZEM SYNTAX ERROR:  Raster file name must be shorter than 5120 characters\n");
}

// ------------------------------------------------------------- as a user

const std::string usage_head = "rastplot 3.3.4 - To plot SUN rasterfiles on maps\n\n"
                               "usage: rastplot <rasterfile> [-E<dpi> or -W<xlength>[/<ylength>]] [-C<xpos>/<ypos>]\n"
                               "\t[-F<pen>] [-G[f|b]<rgb>] [-I] [-K] [-M] [-N<nx/ny>] [-O] [-P] [-U[label]]\n"
                               "\t[-V] [-X<x_shift>] [-Y<y_shift>] [-c<ncopies>]\n\n";

// The expected messages of the checks, in the order in which they appear when several checks fail.
// They are compared byte for byte with standard error, so a change of wording in the program has
// to be made here too.
const std::string no_file = "rastplot: ZEM SYNTAX ERROR:  Must specify input raster file\n";
const std::string no_size = "rastplot: Must specify image width (-W) or dpi (-E)\n";
const std::string bad_n = "rastplot: ZEM SYNTAX ERROR -N option:  Must specify positive values for replication\n";
const std::string two_clear =
    "rastplot: ZEM SYNTAX ERROR -G option:  Only one of fore/back-ground can be transpacent for1-bit images\n";

// The line printed for a file that cannot be opened. Tests of sound command lines expect it alone,
// as a sign that every earlier check passed.
std::string missing(const std::string &name) { return "rastplot: Cannot find/open/read file " + name + "\n"; }

// Starts the built program as a separate process, so unlike parse it also covers exit status,
// standard output and the order of all messages.
program_result run(const std::vector<std::string> &args) { return run_program(RASTPLOT_BIN, args); }

// The usage goes to standard error with status 1, since running without arguments is a mistake and
// not a request for help. The text is checked in two blocks, leaving the wording of the common
// option lines open.
TEST(rastplot_usage, no_arguments_give_the_full_text_in_order) {
    program_result r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    ASSERT_EQ(r.err.rfind(usage_head, 0), 0u) << r.err;
    const char *ordered[] = {
        "\t<rasterfile> is a 1, 8, 24, or 32-bit Sun rasterfile.\n"
        "\t   It may also be a PNG, JPEG, TIFF or PNM image, told by its first bytes.\n"
        "\t-E sets image dpi (dots per inch), OR\n"
        "\t-W sets the size of the image.  If <ylength> = 0, it is\n"
        "\t   assumed to be <xlength> * (ny / nx).\n"
        "\n\tOPTIONS:\n"
        "\t-C sets the lower left position on the map for raster image [0/0].\n"
        "\t-F draws a frame around the image with the given pen.\n"
        "\t-Gf and -Gb sets the foreground and background color, respectively,\n"
        "\t   for 1-bit images to be colorized [Default is black and white]\n"
        "\t   Set <rgb> = - for transparency\n"
        "\t-I invert 1-bit images (does not affect 8 or 24-bit images).\n",
        "\t-M Force color -> monochrome image using YIQ-transformation.\n"
        "\t-N Replicate image nx by ny times [Default is no replication]\n",
    };
    size_t first = r.err.find(ordered[0]);
    // The first block has to begin exactly where the synopsis ends, with nothing between them.
    ASSERT_EQ(first, usage_head.size()) << r.err;
    size_t second = r.err.find(ordered[1]);
    ASSERT_NE(second, std::string::npos) << r.err;
    // The common -K lines stand between the two, the other common lines after.
    size_t k_lines = first + std::string(ordered[0]).size();
    EXPECT_GT(second, k_lines) << r.err;
    EXPECT_GT(r.err.size(), second + std::string(ordered[1]).size()) << r.err;
    // The usage ends the run before the checks, so none of their messages may follow it.
    EXPECT_EQ(r.err.find("Must specify"), std::string::npos);
}

// Asking for help succeeds with status 0 and prints the same text that a run without arguments
// puts on standard error. It wins over what stands around it: the unknown -Zz is not reported.
TEST(rastplot_usage, help_and_version_go_to_standard_output) {
    const std::string usage = run({}).err;
    program_result help = run({"-W5", "--help", "-Zz"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, usage);
    program_result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // The name and its blank take the first 9 characters, so the search from 9 finds the blank
    // after the version number and the cut leaves "rastplot 3.3.4".
    EXPECT_EQ(version.out, usage_head.substr(0, usage_head.find(' ', 9)) + "\n");
}

// Arguments are handled from left to right, so the complaint about -A is already out when the dash
// ends the run with the synopsis.
TEST(rastplot_usage, a_bare_dash_gives_only_the_synopsis_after_loop_messages) {
    program_result r = run({"-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, usage_head);

    r = run({"-A", "picture.ras", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "ZEM SYNTAX ERROR:  Unrecognized option -A\n" + usage_head);
}

// A command line and what it must leave on standard error: the whole text in one test, the
// beginning of it in another.
struct message_case {
    std::vector<std::string> args;
    std::string err;
};

// Messages from parsing come first, then those of the checks: file, size, replication,
// transparency. One failing check does not hide the next, so -N0 -Gf- -Gb- gives all four. The
// file absent.ras does not exist, yet no row expects a message about it, which shows that the run
// stops before the file is opened. An unknown option stops the run even when every check passes.
TEST(rastplot_checks, messages_stand_in_order_and_stop_the_run) {
    const message_case cases[] = {
        {{"-W1"}, no_file},
        {{"absent.ras"}, no_size},
        {{"absent.ras", "-W0"}, no_size},
        {{"absent.ras", "-W-2"}, no_size},
        {{"absent.ras", "-Eabc"}, no_size},
        {{"absent.ras", "-E0", "-W0/5"}, no_size},
        {{"absent.ras", "-E1", "-N"}, bad_n},
        {{"absent.ras", "-E1", "-N0/2"}, bad_n},
        {{"absent.ras", "-E1", "-N2/-1"}, bad_n},
        {{"absent.ras", "-E1", "-N-3"}, bad_n},
        {{"absent.ras", "-E1", "-Gf-", "-Gb-"}, two_clear},
        {{"absent.ras", "-E1", "-G-", "-Gb-"}, two_clear},
        {{"absent.ras", "-E1", "-GF-", "-GB-"}, two_clear},
        {{"-N0", "-Gf-", "-Gb-"}, no_file + no_size + bad_n + two_clear},
        {{"absent.ras", "", "-E1"}, no_file},
        {{"-A", "-E1"}, "ZEM SYNTAX ERROR:  Unrecognized option -A\n" + no_file},
        {{"absent.ras", "-E1", "--verbose", "--"},
         "ZEM SYNTAX ERROR:  Unrecognized option --verbose\nZEM SYNTAX ERROR:  Unrecognized option --\n"},
        {{"absent.ras", "-E1", "-Z", "-9"},
         "ZEM SYNTAX ERROR:  Unrecognized option -Z\nZEM SYNTAX ERROR:  Unrecognized option -9\n"},
        {{"absent.ras", "-E1", "-C" + std::string(32, '1') + "/1"},
         "rastplot: ZEM SYNTAX ERROR -C option:  Each value must be shorter than 32 characters\n"},
        {{"absent.ras", "-E1", "-W1/" + std::string(40, '2')},
         "rastplot: ZEM SYNTAX ERROR -W option:  Each value must be shorter than 32 characters\n"},
        {{"absent.ras", "-E1", "-Cfar/1"},
         "rastplot: ZEM SYNTAX ERROR -C option:  Cannot read length far" + length_units},
        {{"absent.ras", "-W6in"},
         "rastplot: ZEM SYNTAX ERROR -W option:  Cannot read length 6in" + length_units + no_size},
        {{std::string(5120, 'f'), "-E1"},
         "rastplot: ZEM SYNTAX ERROR:  Raster file name must be shorter than 5120 characters\n" + no_file},
    };
    for (const auto &c : cases) {
        program_result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_TRUE(r.out.empty()) << c.args[0];
        // The arguments are cut to 40 characters in the failure text because one row has a name of
        // 5120.
        EXPECT_EQ(r.err, c.err) << c.args[0].substr(0, 40) << " " << c.args.back().substr(0, 40);
    }
}

// The same checks in process: validation returns the lines the command
// line prints, in order, and prints nothing itself.
TEST(rastplot_checks, validation_returns_its_messages_in_order) {
    // Static and writable: argv takes char *, and the pointer given to zem_begin stays valid after
    // the test has ended.
    static char name[] = "rastplot";
    char *argv[] = {name, nullptr};
    zem_begin(1, argv);
    // Besides the four known messages, this table covers the limit on the number of copies: 2000
    // times 1000 is 2000000, above the 1000000 allowed.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> messages;
    } cases[] = {
        {{"absent.ras", "-E1"}, {}},
        {{"-W1"}, {no_file}},
        {{"absent.ras", "-E1", "-N2000/1000"},
         {"rastplot: ZEM SYNTAX ERROR -N option:  At most 1000000 copies in all (nx times ny)\n"}},
        {{"-N0", "-Gf-", "-Gb-"}, {no_file, no_size, bad_n, two_clear}},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.args);
        // The parser must have nothing to report, so that what is compared below comes from
        // validation alone.
        ASSERT_EQ(p.settings.n_errors, 0) << p.err;
        // parse has ended its own capture by now, so this one holds just what validation prints.
        testing::internal::CaptureStderr();
        std::vector<std::string> messages = rastplot_validate(p.settings);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.args[0];
        EXPECT_EQ(messages, c.messages) << c.args[0];
    }
}

// The help on pens and colours goes on after its first line, so only the beginning is compared.
// The absence of "Cannot find" shows that the run ended before the file was looked for.
TEST(rastplot_checks, syntax_helps_for_pens_and_colours_count_as_errors) {
    const message_case cases[] = {
        {{"absent.ras", "-E1", "-Fthick"}, "rastplot: ZEM SYNTAX ERROR -F option.  Correct syntax:\n"},
        {{"absent.ras", "-E1", "-G"}, "rastplot: ZEM SYNTAX ERROR -G option.  Correct syntax:\n"},
        {{"absent.ras", "-E1", "-Gb256/0/0"}, "rastplot: ZEM SYNTAX ERROR -G option.  Correct syntax:\n"},
        {{"absent.ras", "-E1", "-Gfred"}, "rastplot: ZEM SYNTAX ERROR -G option.  Correct syntax:\n"},
    };
    for (const auto &c : cases) {
        program_result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.args.back() << r.err;
        EXPECT_EQ(r.err.find("Cannot find"), std::string::npos) << r.err;
    }
}

// A missing file makes the run stop right after the checks, so its message standing alone proves
// that they all passed. Some rows sit close to refused ones: -Nabc passes although a bare -N does
// not, and -G- followed by -Gf0 ends with an opaque foreground.
TEST(rastplot_checks, sound_command_lines_reach_the_file_test) {
    const std::vector<std::string> cases[] = {
        {"absent.ras", "-E300"},
        {"absent.ras", "-W2"},
        {"absent.ras", "-W2/0", "-C1/1"},
        {"absent.ras", "-E1", "-Gf-"},
        {"absent.ras", "-E1", "-Gb-"},
        {"absent.ras", "-E1", "-G-", "-Gf0"},
        {"absent.ras", "-E1", "-Nabc"},
        {"absent.ras", "-E1", "-N3"},
        {"absent.ras", "-E1", "-F", "-I", "-I", "-M"},
        {"absent.ras", "-E1", "-:"},
        {"absent.ras", "-E1", "-P", "-K", "-O", "-U", "-X1", "-Y1", "-c1"},
        {"first.ras", "absent.ras", "-E1"},
        {std::string(5119, 'n'), "-E1"},
        {"absent.ras", "-E1", "-C" + std::string(30, '0') + "1/1"},
    };
    for (const auto &args : cases) {
        program_result r = run(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_TRUE(r.out.empty());
        // The row with two file names must report the second, since the last name wins; in the
        // other rows the file comes first.
        std::string name = args[0] == "first.ras" ? args[1] : args[0];
        EXPECT_EQ(r.err, missing(name)) << args.back();
    }
}

// ------------------------------------------------------------ bad files

std::string scratch_file(const std::string &name, const std::string &bytes) {
    std::string path = scratch_dir() + "/" + name;
    // A failed write marks the test as failed but does not stop it, so the path is returned either
    // way.
    EXPECT_TRUE(write_bytes_file(path, bytes));
    return path;
}

// A well-formed raster whose pixels depend on nothing but their index: the product is cut to 32
// bits, so the same size and depth give the same bytes on every run.
std::string good_bytes(int width, int height, int depth) {
    sun_image image = sun_image_of(width, height, depth);
    for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = uint32_t(i * 2654435761u);
    return sun_raster_bytes(image);
}

// Takes every header field separately, so a test can write a header that contradicts itself or the
// data after it, unlike good_bytes, which starts from a whole image.
std::string header_of(int width, int height, int depth, int type, int maptype, int maplength, int length) {
    return sun_header_bytes(sun_header_of(width, height, depth, type, maptype, maplength, length));
}

// Each row breaks a file in one place and must give status 1 and an empty standard output.
TEST(rastplot_bad_files, each_is_refused_with_a_reason_and_nothing_on_the_page) {
    std::string good = good_bytes(16, 4, 8);
    std::string mapped;
    {
        // A picture with a colour map, needed for the row that is cut off five bytes after its
        // 32-byte header.
        sun_image image = sun_image_of(8, 2, 8);
        image.colour_map = sun_grey_map(4);
        mapped = sun_raster_bytes(image);
    }
    // Most rows with a bad field carry data of the fitting size, so that the field itself is what
    // gets refused: depth 16 on 4 by 4 pixels comes with its 32 bytes. The huge header asks for
    // 100000 x 100000 x 4 bytes, 40 GB, with 64 bytes behind it. A map of 800 bytes exceeds 256
    // triples, which take 768. The run-length data expands to four bytes where 8 by 2 pixels need
    // 16.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong_magic", "P6\n" + good.substr(3)},
        {"short_header", good.substr(0, 10)},
        {"no_data", good.substr(0, 32)},
        {"short_data", good.substr(0, good.size() - 1)},
        {"short_map", mapped.substr(0, 32 + 5)},
        {"huge", header_of(100000, 100000, 32, 1, 0, 0, 0) + std::string(64, '\1')},
        {"zero_width", header_of(0, 10, 8, 1, 0, 0, 0)},
        {"zero_height", header_of(10, 0, 8, 1, 0, 0, 0)},
        {"negative_width", header_of(-4, 10, 8, 1, 0, 0, 40)},
        {"depth_16", header_of(4, 4, 16, 1, 0, 0, 32) + std::string(32, '\0')},
        {"depth_4", header_of(4, 4, 4, 1, 0, 0, 8) + std::string(8, '\0')},
        {"type_5", header_of(4, 4, 8, 5, 0, 0, 16) + std::string(16, '\0')},
        {"map_800", header_of(4, 4, 8, 1, 1, 800, 16) + std::string(800 + 16, '\0')},
        {"map_not_triples", header_of(4, 4, 8, 1, 1, 10, 16) + std::string(10 + 16, '\0')},
        {"map_negative", header_of(4, 4, 8, 1, 1, -3, 16) + std::string(16, '\0')},
        {"rle_truncated", header_of(8, 2, 8, 2, 0, 0, 3) + std::string("\x80\x03\x05", 3)},
    };
    for (const auto &c : cases) {
        std::string path = scratch_file(std::string(c.name) + ".ras", c.bytes);
        program_result r = run({path, "-E72"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
        std::string head = "rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + path + ": ";
        ASSERT_EQ(r.err.rfind(head, 0), 0u) << c.name << ": " << r.err;
        std::string reason = r.err.substr(head.size());
        EXPECT_GT(reason.size(), 5u) << c.name;
        // The first line break has to be the last character, so the reason is exactly one line.
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << c.name << ": " << r.err;
    }
}

// Three kinds of unreadable path end in two ways. A directory gets as far as the loader and fails
// there, while a dangling link and a locked file are reported as files that cannot be opened.
TEST(rastplot_bad_files, what_cannot_be_read_is_never_loaded) {
    std::string dir = scratch_dir() + "/a_directory.ras";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    program_result r = run({dir, "-E72"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + dir + ": ", 0), 0u)
        << r.err;

    std::string dangling = scratch_dir() + "/dangling.ras";
    // symlink fails when the name already exists, so this needs a scratch directory without a link
    // left from an earlier run, unlike mkdir -p above.
    ASSERT_EQ(symlink("nowhere.ras", dangling.c_str()), 0);
    r = run({dangling, "-E72"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, missing(dangling));

    std::string locked = scratch_file("locked.ras", good_bytes(8, 2, 8));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    r = run({locked, "-E72"});
    // Permission bits do not keep root from reading, so the expected result depends on who runs
    // the tests.
    if (geteuid() == 0) {
        // Root reads it anyway: then it must load and plot.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("%!PS", 0), 0u);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, missing(locked));
    }
}

// With -V there is one message for each row of copies, but none when ny is 1, however large nx is:
// -N4/2 gives two lines and -N50 none.
TEST(rastplot_runs, replication_messages_only_with_several_rows) {
    std::string path = scratch_file("small.ras", good_bytes(8, 2, 8));
    const struct {
        std::vector<std::string> args;
        std::string messages;
    } cases[] = {
        {{"-N1/3", "-V"},
         "rastplot: Replicating image 1 times for row 0\nrastplot: Replicating image 1 times for row 1\n"
         "rastplot: Replicating image 1 times for row 2\n"},
        {{"-N4/2", "-V"},
         "rastplot: Replicating image 4 times for row 0\nrastplot: Replicating image 4 times for row 1\n"},
        {{"-N3/1", "-V"}, ""},
        {{"-N50", "-V"}, ""},
        {{"-N1/3"}, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {path, "-E72"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("%!PS", 0), 0u);
        // Picks out the replication lines, because -V may print other lines that this test does
        // not judge.
        std::string replication;
        for (size_t at = 0; at < r.err.size();) {
            size_t end = r.err.find('\n', at);
            std::string line = r.err.substr(at, end - at + 1);
            if (line.find("Replicating") != std::string::npos) replication += line;
            at = end == std::string::npos ? r.err.size() : end + 1;
        }
        EXPECT_EQ(replication, c.messages) << c.args[0];
        // The row with a single option is the one without -V, and there standard error must be
        // empty altogether.
        if (c.args.size() == 1) {
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
    }
}

// The first name belongs to no file. That it causes no message shows that a name replaced by a
// later one is not checked.
TEST(rastplot_runs, the_second_file_named_is_the_one_plotted) {
    std::string path = scratch_file("second.ras", good_bytes(8, 2, 8));
    program_result r = run({scratch_dir() + "/never_there.ras", path, "-E72"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.out.rfind("%!PS", 0), 0u);
}

// The reader of the page has gone (`rastplot ... | head`): the run ends at
// once, killed by SIGPIPE like any filter, with nothing on standard error;
// a full disk is a reported failure, as project's.
TEST(rastplot_runs, a_closed_pipe_ends_the_run_as_sigpipe_does) {
    // 600 x 600 pixels of 3 bytes are about a megabyte of varied data. A page small enough to fit
    // in the pipe's buffer could be written in full before the reader closes, and no signal would
    // come.
    std::string path = scratch_file("noise.ras", good_bytes(600, 600, 24));
    program_result r = run_program_closing_output(RASTPLOT_BIN, {path, "-W6"}, 100);
    EXPECT_EQ(r.out.rfind("%!PS", 0), 0u);
    EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status;
    EXPECT_EQ(r.err, "");
    // Writes to /dev/full fail with "No space left on device". That is an ordinary write error
    // without a signal, so the program must report it and exit with status 1.
    r = run_program(RASTPLOT_BIN, {path, "-W6"}, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastplot: Cannot write output: No space left on device\n");
}

}   // namespace
