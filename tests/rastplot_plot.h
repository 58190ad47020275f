// rastplot run as a user runs it, by the tests that look at its pages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

// Runs rastplot with its page going into a file, expecting success and
// nothing on standard error; returns that file.
inline std::string plot(const std::vector<std::string> &args) {
    std::string ps = scratch_path("plot") + ".ps";
    program_result r = run_program(RASTPLOT_BIN, args, "", ps);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    return ps;
}
