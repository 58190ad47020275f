// project's command line as a user meets it: usage, every validation
// message in its order, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "zem_version.h"

namespace {

const std::string quick_usage =
    "project 3.3.4 - project data onto line or great circle, generate track, or translate coordiantes\n\n"
    "usage:\tproject [files] -C<ox>/<oy> [-A<azimuth>] [-D<d_or_g>] [-E<bx>/<by>] [-e[<a>/<1/f>]]\n"
    "\t[-F<flags>] [-G<dist>] [-H[<nrec>]] [-L[w][<l_min>/<l_max>]] [-M[<flag>]] [-N] [-Q] [-S]\n"
    "\t[-T<px>/<py>] [-V] [-W<w_min>/<w_max>] [-:] [-bi[s][<n>]] [-bo[s]]\n\n";

const std::string msg_c = "project: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>\n";
const std::string msg_e = "project: ZEM SYNTAX ERROR -E option.  Correct syntax: -E<lon1>/<lat1>\n";
const std::string msg_t = "project: ZEM SYNTAX ERROR -T option.  Correct syntax: -T<lonp>/<latp>\n";
const std::string msg_l = "project: ZEM SYNTAX ERROR -L option.  Correct syntax: -L[w | <min>/<max>]\n";
const std::string msg_w =
    "project: ZEM SYNTAX ERROR -W option.  Correct syntax: -W<w_min>/<w_max>, with w_min < w_max\n";
const std::string msg_a = "project: ZEM SYNTAX ERROR -A option.  Must specify azimuth in 0-360 degree range\n";
const std::string msg_a_syntax = "project: ZEM SYNTAX ERROR -A option.  Correct syntax: -A<azimuth>\n";
const std::string msg_g_syntax = "project: ZEM SYNTAX ERROR -G option.  Correct syntax: -G<dist>\n";
const std::string msg_c_latitude =
    "project: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>, with <lat0> from -90 to 90\n";
const std::string msg_e_latitude =
    "project: ZEM SYNTAX ERROR -E option.  Correct syntax: -E<lon1>/<lat1>, with <lat1> from -90 to 90\n";
const std::string msg_t_latitude =
    "project: ZEM SYNTAX ERROR -T option.  Correct syntax: -T<lonp>/<latp>, with <latp> from -90 to 90\n";
const std::string msg_one = "project: ZEM SYNTAX ERROR: Specify only one of -A, -E, and -T\n";
const std::string msg_same = "project: ZEM SYNTAX ERROR -E option: Second point must differ from origin!\n";
const std::string msg_g_length = "project: ZEM SYNTAX ERROR -G option: Must also specify -Lmin/max or use -E instead\n";
const std::string msg_g_step = "project: ZEM SYNTAX ERROR -G option: Must specify a positive increment\n";
const std::string msg_lw = "project: ZEM SYNTAX ERROR -L option: Must specify -Lmin/max or use -E instead\n";
const std::string msg_header = "project: ZEM SYNTAX ERROR.  Binary input data cannot have header -H\n";
const std::string msg_columns = "project: ZEM SYNTAX ERROR.  Binary input data (-bi) must have at least 2 columns\n";

const std::string long_part(32, '1');

struct cli_case {
    std::vector<std::string> args;
    std::string err;
    int status;
};

// The command line as a user types it, in test names and failure messages.
void PrintTo(const cli_case &c, std::ostream *out) {
    *out << "project";
    for (const std::string &arg : c.args) *out << ' ' << (arg.empty() ? "''" : arg);
}

class ValidationTest : public testing::TestWithParam<cli_case> {};

TEST_P(ValidationTest, ReportsExactlyTheExpectedMessages) {
    const cli_case &c = GetParam();
    program_result r = run_program(PROJECT_BIN, c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ValidationTest,
    testing::Values(
        cli_case{{"-C10/20", "-A30"}, "", 0}, cli_case{{"-A30"}, msg_c, 1}, cli_case{{"-N"}, msg_c + msg_one, 1},
        cli_case{{"-C10", "-A30"}, msg_c, 1}, cli_case{{"-C/20", "-A30"}, msg_c, 1},
        cli_case{{"-C10/", "-A30"}, msg_c, 1}, cli_case{{"-C", "-A30"}, msg_c, 1},
        // Texts that scan but are no coordinates, and over-long parts.
        cli_case{{"-Cabc/10", "-A30"}, msg_c, 1}, cli_case{{"-C10/2x", "-A30"}, msg_c, 1},
        cli_case{{"-C" + long_part + "/10", "-A30"}, msg_c, 1}, cli_case{{"-C10/" + long_part, "-A30"}, msg_c, 1},
        cli_case{{"-C10/20", "-E" + long_part + "/1"}, msg_e, 1}, cli_case{{"-C10/20", "-T1/" + long_part}, msg_t, 1},
        // A sign and a hemisphere letter together.
        cli_case{{"-C-10W/0", "-A30"}, msg_c, 1}, cli_case{{"-C10/-10S", "-A30"}, msg_c, 1},
        cli_case{{"-C10/20", "-E+10E/5"}, msg_e, 1}, cli_case{{"-C10/20", "-T5/-1N"}, msg_t, 1},
        // Coordinate forms that do read.
        cli_case{{"-C10:30W/20:15:30N", "-A30"}, "", 0}, cli_case{{"-C1e-400/0", "-A30"}, "", 0},
        cli_case{{"-C1e400/0", "-A30"}, msg_c, 1}, cli_case{{"-C" + std::string(31, '1') + "/10", "-A30", "-N"}, "", 0},
        cli_case{{"-C10/20", "-E5"}, msg_e, 1}, cli_case{{"-C10/20", "-T5/"}, msg_t, 1},
        cli_case{{"-C10/20", "-A30", "-E1/1"}, msg_one, 1}, cli_case{{"-C10/20", "-A30", "-A40"}, msg_one, 1},
        cli_case{{"-C10/20", "-E1/1", "-T1/1"}, msg_one, 1}, cli_case{{"-C10/20", "-A0"}, "", 0},
        cli_case{{"-C10/20", "-A359.99"}, "", 0}, cli_case{{"-C10/20", "-A360"}, msg_a, 1},
        cli_case{{"-C10/20", "-A-0.5"}, msg_a, 1}, cli_case{{"-C10/20", "-Anan"}, msg_a, 1},
        cli_case{{"-C10/20", "-E10/20"}, msg_same, 1}, cli_case{{"-C10/20", "-A30", "-W5/5"}, msg_w, 1},
        cli_case{{"-C10/20", "-A30", "-W6/5"}, msg_w, 1}, cli_case{{"-C10/20", "-A30", "-W5"}, msg_w, 1},
        cli_case{{"-C10/20", "-A30", "-W-5/5"}, "", 0}, cli_case{{"-C10/20", "-A30", "-L5/1"}, "", 0},
        cli_case{{"-C10/20", "-A30", "-L5"}, msg_l, 1}, cli_case{{"-C10/20", "-A30", "-Lnan/nan"}, msg_l, 1},
        cli_case{{"-C10/20", "-A30", "-L0/nan"}, msg_l, 1}, cli_case{{"-C10/20", "-A30", "-Lnan/5"}, msg_l, 1},
        cli_case{{"-C10/20", "-A30", "-G1", "-L0/NaN"}, msg_l, 1}, cli_case{{"-C10/20", "-A30", "-L0/inf"}, "", 0},
        cli_case{{"-C10/20", "-A30", "-Lw"}, msg_lw, 1}, cli_case{{"-C10/20", "-E11/21", "-LW"}, "", 0},
        cli_case{{"-C10/20", "-A30", "-G0", "-L0/5"}, msg_g_step, 1},
        cli_case{{"-C10/20", "-A30", "-G-1", "-L0/5"}, msg_g_step, 1},
        cli_case{{"-C10/20", "-A30", "-Gabc", "-L0/5"}, msg_g_step, 1},
        cli_case{{"-C10/20", "-A30", "-G1"}, msg_g_length, 1},
        cli_case{{"-C10/20", "-A30", "-G1", "-L3/3"}, msg_g_length, 1},
        cli_case{{"-C10/20", "-A30", "-Fxyzpqrsx"},
                 "project: ZEM SYNTAX ERROR -F option: Too many output columns selected (8)\n",
                 1},
        cli_case{{"-C10/20", "-A30", "-Fxyz", "-Fpqrs"}, "", 0},
        cli_case{{"-C10/20", "-A30", "-Fxyz", "-Fpqrss"},
                 "project: ZEM SYNTAX ERROR -F option: Too many output columns selected (8)\n",
                 1},
        cli_case{{"-C10/20", "-A30", "-Fxk"}, "project: ZEM SYNTAX ERROR -F option:  Unrecognized choice k\n", 1},
        cli_case{{"-C10/20", "-A30", "-F"}, "", 0}, cli_case{{"-C10/20", "-A30", "-Dd", "-DG", "-D"}, "", 0},
        cli_case{{"-C10/20", "-A30", "-Dx"}, "project: ZEM SYNTAX ERROR -D option:  Unrecognized modifier x\n", 1},
        cli_case{{"-C10/20", "-A30", "-R0/1/0/1"}, "project: ZEM SYNTAX ERROR:  Unrecognized option -R\n", 1},
        cli_case{{"-C10/20", "-A30", "--verbose"}, "project: ZEM SYNTAX ERROR:  Unrecognized option --verbose\n", 1},
        cli_case{{"-C10/20", "-A30", "--"}, "project: ZEM SYNTAX ERROR:  Unrecognized option --\n", 1},
        // A latitude beyond the poles, on the sphere and the ellipsoid; the
        // plane has no poles.
        cli_case{{"-C30/135", "-E40/145"}, msg_c_latitude + msg_e_latitude, 1},
        cli_case{{"-C135/95", "-A60", "-G100", "-L0/300", "-Q"}, msg_c_latitude, 1},
        cli_case{{"-C0/91", "-A10", "-e"}, msg_c_latitude, 1},
        cli_case{{"-C0/-90.5", "-A10", "-e6378137/0"}, msg_c_latitude, 1},
        cli_case{{"-C0/0", "-E0/100", "-e"}, msg_e_latitude, 1},
        cli_case{{"-C0/0", "-E0/95", "-e", "-G10"}, msg_e_latitude, 1},
        cli_case{{"-C0/0", "-E10/-95", "-G10"}, msg_e_latitude, 1}, cli_case{{"-C0/0", "-T0/-91"}, msg_t_latitude, 1},
        cli_case{{"-C0/90:0:1", "-A10"}, msg_c_latitude, 1}, cli_case{{"-C0/91S", "-A10"}, msg_c_latitude, 1},
        cli_case{{"-C0/1e400", "-A10"}, msg_c, 1}, cli_case{{"-C10/-90", "-E0/0"}, "", 0},
        cli_case{{"-C10/90", "-E0/0", "-e"}, "", 0}, cli_case{{"-C0/89:59:59.9", "-A10"}, "", 0},
        cli_case{{"-C0/95", "-A10", "-N"}, "", 0}, cli_case{{"-C0/0", "-E10/95", "-N"}, "", 0},
        cli_case{{"-C0/0", "-T10/-95", "-N"}, "", 0},
        // An azimuth is a number and nothing else.
        cli_case{{"-C0/0", "-Axyz", "-G1", "-L0/2"}, msg_a_syntax, 1},
        cli_case{{"-C0/0", "-A45abc", "-G1", "-L0/2"}, msg_a_syntax, 1}, cli_case{{"-C0/0", "-A"}, msg_a_syntax, 1},
        cli_case{{"-C0/0", "-A45deg"}, msg_a_syntax, 1}, cli_case{{"-C0/0", "-A45:30"}, msg_a_syntax, 1},
        cli_case{{"-C0/0", "-Axyz", "-A10"}, msg_one, 1}, cli_case{{"-C0/0", "-A400x"}, msg_a_syntax, 1},
        cli_case{{"-C0/0", "-A+45"}, "", 0}, cli_case{{"-C0/0", "-A4.5e1"}, "", 0}, cli_case{{"-C0/0", "-A45 "}, "", 0},
        cli_case{{"-C0/0", "-A.5"}, "", 0},
        // No unit after a number: p, q and dist are in degrees or, with -Q, km.
        cli_case{{"-C0/0", "-A90", "-G100km", "-L0/300", "-Q"}, msg_g_syntax, 1},
        cli_case{{"-C0/0", "-A90", "-G-1x", "-L0/300"}, msg_g_syntax + msg_g_step, 1},
        cli_case{{"-C0/0", "-A90", "-G"}, msg_g_length + msg_g_step, 1},
        cli_case{{"-C0/0", "-A90", "-W-100/100m"}, msg_w, 1}, cli_case{{"-C0/0", "-A90", "-W-100/100x"}, msg_w, 1},
        cli_case{{"-C0/0", "-A90", "-W-0.1/0.1km"}, msg_w, 1}, cli_case{{"-C0/0", "-A90", "-L0/300km"}, msg_l, 1},
        cli_case{{"-C0/0", "-A90", "-L0/300/400"}, msg_l, 1}, cli_case{{"-C0/0", "-A90", "-L0/300 "}, "", 0},
        cli_case{{"-C0/0", "-A90", "-W-1e2/1E2\t"}, "", 0}, cli_case{{"-C10/20", "-A30", "-bi", "-H"}, msg_header, 1},
        cli_case{{"-C10/20", "-A30", "-bi1"}, msg_columns, 1},
        cli_case{{"-C10/20", "-A30", "-bx"},
                 "project: ZEM SYNTAX ERROR -b option.  Correct syntax: -bi[s][<n>] or -bo[s]\n",
                 1},
        cli_case{{"-C10/20", "-A30", "-H-2"}, "project: ZEM SYNTAX ERROR -H option.  Correct syntax: -H[<nrec>]\n", 1},
        // The option pass speaks first, then every validation check in order.
        cli_case{{"-Dx", "-Fk", "-W1/0", "-A400", "-E1/1", "-bi1", "-H"},
                 "project: ZEM SYNTAX ERROR -D option:  Unrecognized modifier x\n"
                 "project: ZEM SYNTAX ERROR -F option:  Unrecognized choice k\n" +
                     msg_c + msg_w + msg_a + msg_one + msg_header + msg_columns,
                 1}));

// Every form of a number that -A read before it was checked still gives
// the same azimuth: the track it makes is that of the plain number.
TEST(ProjectRun, EveryReadableAzimuthKeepsItsValue) {
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"45", "4.5e1"}, {"45", "+45"}, {"45", "45 "}, {"45", "045.000"}, {"45", "0x2D"}, {"0.5", ".5"}, {"0", "-0"},
    };
    for (const auto &[plain, form] : forms) {
        SCOPED_TRACE(form);
        program_result expected = run_program(PROJECT_BIN, {"-C10/20", "-A" + plain, "-G100", "-L0/1000", "-Q"});
        program_result r = run_program(PROJECT_BIN, {"-C10/20", "-A" + form, "-G100", "-L0/1000", "-Q"});
        ASSERT_EQ(expected.status, 0) << expected.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 11);
    }
}

TEST(ProjectUsage, NoArgumentsPrintsTheWholeUsage) {
    program_result r = run_program(PROJECT_BIN, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.compare(0, quick_usage.size(), quick_usage), 0) << r.err;
    // Items 5, 33 (zem's -H lines), 52 and 54 come in this order.
    const char *in_order[] = {
        "\tproject will read stdin or file, and does not want input if -G option.\n",
        "\t   If E given, will generate from C to E; else must give -L<l_min>/<l_max> for length.\n\t-H[<nrec>]",
        "\t  Default uses all points.  Note p = 0 at C and increases toward E in azim direction.\n\t-M[<flag>]",
        "\t  Note that q is positive to your LEFT as you walk from C toward E in azim direction.\n\t-: ",
        "\t  Default is 2 input columns (x, y)\n\t-bo",
    };
    size_t at = 0;
    for (const char *text : in_order) {
        size_t found = r.err.find(text, at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
    // project takes no lengths: the text ends with the -bo lines, without zem's note on length units.
    const std::string last = "\t-bo for binary output; append s for single precision [Default is double].\n";
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(r.err.find("Lengths"), std::string::npos);
}

// --help: the whole usage text, on standard output, status 0, whatever else
// the line holds; --version: the name and the version.
TEST(ProjectUsage, HelpAndVersionOnStandardOutput) {
    const std::string usage = run_program(PROJECT_BIN, {}).err;
    struct ask_case {
        std::vector<std::string> args;
        std::string out;
    };
    const ask_case cases[] = {
        {{"--help"}, usage},
        {{"-Fk", "--version", "-C1/1", "--help"}, usage},
        {{"--version"}, std::string("project ") + zem_version + "\n"},
        {{"-C0/0", "-A10", "--version"}, std::string("project ") + zem_version + "\n"},
    };
    for (const ask_case &c : cases) {
        SCOPED_TRACE(c.args.back());
        program_result r = run_program(PROJECT_BIN, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
    // Other words of two dashes stay what they were: unknown options, named whole.
    program_result other = run_program(PROJECT_BIN, {"--verbose", "-C0/0", "-A10"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "project: ZEM SYNTAX ERROR:  Unrecognized option --verbose\n");
}

TEST(ProjectUsage, BareDashPrintsOnlyTheSynopsisAfterTheOptionMessages) {
    program_result r = run_program(PROJECT_BIN, {"-Fk", "-", "-C1/1", "-A1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "project: ZEM SYNTAX ERROR -F option:  Unrecognized choice k\n" + quick_usage);
}

TEST(ProjectRun, EmptyArgumentIsAFileName) {
    program_result r = run_program(PROJECT_BIN, {"", "-C0/0", "-A10"});
    EXPECT_EQ(r.err, "project: Cannot open file \n");
    EXPECT_EQ(r.status, 1);   // like cat: a file that cannot be read fails the run
    EXPECT_EQ(r.out, "");
}

TEST(ProjectRun, VerboseBinaryInputNamesTheDefaultTwoColumns) {
    program_result r = run_program(PROJECT_BIN, {"-C0/0", "-A10", "-bi", "-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "project: Expects 2-column double-precision binary data\nproject: 0 read, 0 used\n");
    r = run_program(PROJECT_BIN, {"-C0/0", "-A10", "-bis3", "-V"});
    EXPECT_EQ(r.err, "project: Expects 3-column single-precision binary data\nproject: 0 read, 0 used\n");
}

TEST(ProjectRun, LostOutputIsAFailure) {
    program_result r = run_program(PROJECT_BIN, {"-N", "-C0/0", "-A90", "-G1", "-L0/3"}, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("project: Cannot write output"), std::string::npos) << r.err;
}

// Points on the sphere, one a line, enough that the output outgrows a pipe.
std::string many_points_file() {
    std::string path = scratch_dir() + "/many_points.txt", text;
    for (int i = 0; i < 200000; ++i)
        text += std::to_string(i % 360 - 180) + "." + std::to_string(i % 10) + " " + std::to_string(i % 170 - 85) +
                ".5 " + std::to_string(i) + "\n";
    write_file(path, text);
    return path;
}

// The reader of the output has gone (`project ... | head`): it has what it
// wanted, and project ends at once, killed by SIGPIPE like any filter, with
// nothing on standard error. A full disk is still a reported failure.
TEST(ProjectRun, AClosedPipeEndsTheRunAsSigpipeDoes) {
    const std::string points = many_points_file();
    const std::vector<std::vector<std::string>> runs = {
        {"-N", "-C0/0", "-A90", "-G1", "-L0/10000000"},
        {"-C0/0", "-A45", points},
        {"-C0/0", "-A45", "-S", "-Fpqz", points},
        {"-C0/0", "-E10/10", "-bo", points},
    };
    for (const std::vector<std::string> &args : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        program_result r = run_program_closing_output(PROJECT_BIN, args, 100);
        EXPECT_EQ(r.out.size(), 100u);
        EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status;
        EXPECT_EQ(r.err, "");

        // A shell pipeline with pipefail sees 141, the status of a filter killed by SIGPIPE.
        std::vector<std::string> shell = {"-c", "set -o pipefail; \"$0\" \"$@\" | head -c 100 >/dev/null", PROJECT_BIN};
        shell.insert(shell.end(), args.begin(), args.end());
        r = run_program("/bin/bash", shell);
        EXPECT_EQ(r.status, 141);
        EXPECT_EQ(r.err, "");

        r = run_program(PROJECT_BIN, args, "", "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "project: Cannot write output: No space left on device\n");
    }
}

// A file-size limit makes the write fail with EFBIG instead of killing the
// program with SIGXFSZ: the loss is reported and the status is 1.
TEST(ProjectRun, FileSizeLimitIsAReportedWriteError) {
    std::string out_path = scratch_dir() + "/limited.txt";
    program_result r = run_program(
        "/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", PROJECT_BIN, "-N", "-C0/0", "-A90", "-G1", "-L0/100000"},
        "", out_path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("project: Cannot write output"), std::string::npos) << r.err;
}

// Memory runs out while a 100 MB line is read: whatever allocation fails,
// the run ends with zem's message and status 1, never with an abort.
TEST(ProjectRun, ExhaustedMemoryIsReportedNotAborted) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limit on virtual memory";
#else
    std::string path = scratch_dir() + "/nines.txt";
    write_file(path, "1 2 " + std::string(100000000, '9') + "\n");
    program_result r =
        run_program("/bin/sh", {"-c", "ulimit -v 300000 && exec \"$0\" \"$@\"", PROJECT_BIN, "-C0/0", "-A10", path});
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err.substr(0, 200);
    if (r.status == 1) {
        EXPECT_NE(r.err.find("project: Could not allocate memory"), std::string::npos) << r.err.substr(0, 200);
    }
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err.substr(0, 200);
#endif
}

// Under -S the sorter's room ahead of the writes (made on the workers) is a
// help only: where an address-space limit will not give it, the run goes on
// without it. So two threads need only the workers' own room (about 23 MB
// here: their stacks and malloc arenas) beyond what one thread needs, not
// the sorter's room ahead as well.
TEST(ProjectRun, SortedRunsOnTwoThreadsNeedLittleMoreAddressSpaceThanOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limit on virtual memory";
#else
    std::string path = scratch_dir() + "/sorted_limit.txt";
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += std::to_string(i % 360 - 180) + "." + std::to_string(i % 97) + " " + std::to_string(i % 170 - 85) +
                ".5 " + std::to_string(i) + "\n";
    write_file(path, text);
    std::string expected = run_program(PROJECT_BIN, {path, "-C10/20", "-E30/40", "-S"}).out;
    ASSERT_FALSE(expected.empty());
    auto sorted_under = [&](long kilobytes, const char *threads) {
        return run_program("/bin/sh", {"-c",
                                       "ulimit -v " + std::to_string(kilobytes) + " && ZEM_THREADS=" + threads +
                                           " ZEM_SORT_MEMORY=16G exec \"$0\" \"$@\"",
                                       PROJECT_BIN, path, "-C10/20", "-E30/40", "-S"});
    };
    // The least limit that gives one thread its output, to 512 kB.
    long low = 1000, high = 1000000;
    ASSERT_EQ(sorted_under(high, "1").out, expected);
    while (high - low > 512) {
        long middle = (low + high) / 2;
        program_result r = sorted_under(middle, "1");
        (r.status == 0 && r.out == expected ? high : low) = middle;
    }
    long kilobytes = high + 32768;
    program_result r = sorted_under(kilobytes, "2");
    EXPECT_EQ(r.status, 0) << "under ulimit -v " << kilobytes << ": " << r.err.substr(0, 200);
    EXPECT_TRUE(r.out == expected) << "under ulimit -v " << kilobytes;
#endif
}

TEST(ProjectRun, ProgramNameComesWithoutDirectories) {
    program_result r = run_program(PROJECT_BIN, {"-A1"});
    EXPECT_EQ(r.err.rfind("project: ", 0), 0u) << r.err;
}

}   // namespace
