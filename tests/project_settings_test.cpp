// Validation of project's settings: the messages it returns, in order, for
// settings made by the option pass or filled in directly, and the same
// messages on the command line's standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "settings.h"
#include "zem.h"

namespace {

const char *const syntax_c = "project: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>\n";
const char *const one_definition = "project: ZEM SYNTAX ERROR: Specify only one of -A, -E, and -T\n";

void name_the_program() {
    // A full path, while the expected messages begin with plain "project: ", so the directory must
    // not reach them. Static storage keeps the name valid after this function returns.
    static char name[] = "/usr/bin/project";
    char *argv[] = {name, nullptr};
    zem_begin(1, argv);
}

// The arguments are taken by value because argv needs writable characters; its pointers lead into
// this copy and end with the call.
project_settings parsed(std::vector<std::string> args) {
    std::vector<char *> argv;
    static char name[] = "project";
    argv.push_back(name);
    for (std::string &arg : args) argv.push_back(arg.data());
    project_settings settings;
    parse_project_options(static_cast<int>(argv.size()), argv.data(), settings);
    // Values out of range, such as -C0/95 or -A400, still pass here; refusing them is left to
    // validation, so an error at this point would mean the case tests the wrong stage.
    EXPECT_EQ(settings.n_errors, 0) << "the option pass takes every one of these";
    return settings;
}

struct refusal_case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> messages;
};

// An empty message list means the settings are accepted. The order of messages is that of the
// checks, not of the arguments: -A400 comes before -W5/1 on the command line, yet the -W message
// is first. One argument can also fail twice, as -G0 does with -A10 and no -L. The same latitude
// of 95 is refused on the sphere and accepted with -N.
const refusal_case refusal_cases[] = {
    {"sound", {"-C0/0", "-A30"}, {}},
    {"no definition", {"-C0/0"}, {one_definition}},
    {"no centre, two definitions", {"-A10", "-E1/1"}, {syntax_c, one_definition}},
    {"latitude beyond the pole",
     {"-C0/95", "-E1/1"},
     {"project: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>, with <lat0> from -90 to 90\n"}},
    {"flat: any latitude", {"-C0/95", "-E1/1", "-N"}, {}},
    {"bad azimuth and bad -W",
     {"-C0/0", "-A400", "-W5/1"},
     {"project: ZEM SYNTAX ERROR -W option.  Correct syntax: -W<w_min>/<w_max>, with w_min < w_max\n",
      "project: ZEM SYNTAX ERROR -A option.  Must specify azimuth in 0-360 degree range\n"}},
    {"-G without a length or E",
     {"-C0/0", "-A10", "-G0"},
     {"project: ZEM SYNTAX ERROR -G option: Must also specify -Lmin/max or use -E instead\n",
      "project: ZEM SYNTAX ERROR -G option: Must specify a positive increment\n"}},
    {"too many columns",
     {"-C0/0", "-A10", "-Fxyzpqrsx"},
     {"project: ZEM SYNTAX ERROR -F option: Too many output columns selected (8)\n"}},
    {"-e with -T and -N",
     {"-C0/0", "-T1/1", "-e", "-N"},
     {"project: ZEM SYNTAX ERROR -e and -T options: A rotation pole has no meaning on the ellipsoid; use -A or -E\n",
      "project: ZEM SYNTAX ERROR -e and -N options: The ellipsoid and the flat projection exclude each other\n"}},
    {"binary input with a header and one column",
     {"-C0/0", "-A10", "-bi1", "-H"},
     {"project: ZEM SYNTAX ERROR.  Binary input data cannot have header -H\n",
      "project: ZEM SYNTAX ERROR.  Binary input data (-bi) must have at least 2 columns\n"}},
};

TEST(ProjectSettings, ValidationReturnsItsMessagesInOrderAndPrintsNothing) {
    name_the_program();
    for (const refusal_case &c : refusal_cases) {
        const project_settings settings = parsed(c.args);
        // Capture starts after the option pass, so only what validation itself prints can fail the
        // test. It has to be ended by GetCapturedStderr in each round before the next one can
        // start.
        testing::internal::CaptureStderr();
        std::vector<std::string> messages = validate_project_settings(settings);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(messages, c.messages) << c.what;
    }
}

// The command line prints what validation returns, and nothing else.
TEST(ProjectSettings, TheCommandLinePrintsTheSameMessages) {
    for (const refusal_case &c : refusal_cases) {
        // Accepted settings would let the program go on to its input, where the exit status 1
        // expected below does not apply.
        if (c.messages.empty()) continue;
        program_result result = run_program(PROJECT_BIN, c.args, "");
        // Joined in order without separators, since each message carries its own newline; equality
        // then also rules out extra text before, between or after them.
        std::string expected;
        for (const std::string &message : c.messages) expected += message;
        EXPECT_EQ(result.err, expected) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
    }
}

// Settings filled in without the option pass, as a library caller fills
// them: validation reads only the record.
TEST(ProjectSettings, SettingsFilledInDirectlyAreValidatedAlike) {
    name_the_program();
    // No option pass runs here, so the fields it would have set are filled in by hand. Everything
    // but the end point is sound, which leaves the -E message as the only one expected.
    project_settings settings;
    settings.centre_scan = 2;
    settings.ox = 10;
    settings.oy = 20;
    settings.end_given = true;
    settings.end_scan = 2;
    settings.bx = 10;
    settings.by = 20;
    settings.n_definitions = 1;
    // C and E are both 10/20. Moving E to 10/30 is enough to be accepted: the points need to
    // differ in one coordinate only.
    EXPECT_EQ(validate_project_settings(settings),
              std::vector<std::string>{"project: ZEM SYNTAX ERROR -E option: Second point must differ from origin!\n"});
    settings.by = 30;
    EXPECT_EQ(validate_project_settings(settings), std::vector<std::string>{});
    settings.common.io.binary_in = 1;   // no column count: x and y
    // A count of 0 means none was given and is accepted, unlike the explicit 1 of -bi1 in the
    // table above.
    EXPECT_EQ(validate_project_settings(settings), std::vector<std::string>{});
    EXPECT_EQ(settings.common.io.binary_columns, 0) << "validation changes nothing";
    // Filling in the default is a separate step after validation: the count stays 0 until this
    // call makes it 2, for x and y.
    complete_project_settings(settings);
    EXPECT_EQ(settings.common.io.binary_columns, 2);
}

}   // namespace
