// The README's recipe for more than one machine: GNU parallel splits the
// input into parts by records, each part goes through its own project, and
// the parts' outputs, kept in order (or merged by p after -S), equal one
// project run over the whole input. Run here with two local jobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project_test_support.h"

namespace {

std::string quoted(const std::string &text) { return "'" + text + "'"; }

// Writes a survey of `n` points with a depth column as ASCII and as 3-double binary.
void write_survey(const std::string &dir, int n) {
    std::string text;
    std::vector<double> values;
    unsigned state = 17;
    for (int i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        double lon = (state >> 8) % 36000 / 100.0 - 180, lat = (state >> 4) % 1600 / 20.0 - 40;
        double depth = -static_cast<double>(i % 5000);
        text += g12(lon) + " " + g12(lat) + " " + g12(depth) + "\n";
        values.insert(values.end(), {lon, lat, depth});
    }
    write_file(dir + "/survey.txt", text);
    write_file(dir + "/survey.bin", binary_bytes(values));
}

program_result shell(const std::string &script) { return run_program("/bin/sh", {"-c", script}); }

class ProjectParallel : public ::testing::Test {
protected:
    void SetUp() override {
        if (shell("command -v parallel").status != 0)
            FAIL() << "GNU parallel is missing: apt-get install -y parallel (scripts/deps.sh test installs it)";
        dir = scratch_dir() + "/parallel";
        ASSERT_EQ(shell("rm -rf " + dir + " && mkdir -p " + dir).status, 0);
        write_survey(dir, 200000);
    }
    std::string dir;
    const std::string project = quoted(PROJECT_BIN);
    // Small blocks so that two jobs get several parts each.
    const std::string parallel = "parallel --will-cite -j2 --pipe -k";
};

TEST_F(ProjectParallel, AsciiPartsInOrderEqualOneRun) {
    std::string args = " -C10/20 -E30/40 -Q";
    program_result one = shell(project + args + " < " + dir + "/survey.txt");
    program_result split = shell(parallel + " --block 300K " + project + args + " < " + dir + "/survey.txt");
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_GT(one.out.size(), 1000000u);
    EXPECT_TRUE(split.out == one.out) << "parallel output differs from one run";
}

// Binary records have no end mark: blocks of an exact multiple of the record
// size (3 doubles, 24 bytes) with no record end (--recend '') cut between
// records.
TEST_F(ProjectParallel, BinaryPartsInOrderEqualOneRun) {
    std::string args = " -C10/20 -E30/40 -bi3 -bo";
    program_result one = shell(project + args + " < " + dir + "/survey.bin");
    program_result split =
        shell(parallel + " --block 240K --recend '' " + project + args + " < " + dir + "/survey.bin");
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(one.out.size(), 200000u * 7 * 8);
    EXPECT_TRUE(split.out == one.out) << "parallel output differs from one run";
}

// -S on each part, then a stable merge on the p column: ties stay in input
// order because parts are merged in input order.
TEST_F(ProjectParallel, SortedPartsMergedByPEqualOneSortedRun) {
    std::string args = " -C10/20 -E30/40 -S -Fpqz";
    program_result one = shell(project + args + " < " + dir + "/survey.txt");
    program_result split = shell("cd " + dir + " && " + parallel + " --block 300K " + quoted(PROJECT_BIN) + args +
                                 " '>' part.{#} < survey.txt && sort -m -s -g -t \"$(printf '\\t')\" -k1,1"
                                 " $(ls -v part.*)");
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_GT(shell("ls " + dir + " | grep -c part").out, "1");
    EXPECT_TRUE(split.out == one.out) << "merged output differs from one sorted run";
}

}   // namespace
