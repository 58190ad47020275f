// project on inputs of many blocks: the output does not depend on the number
// of threads, a run that fails part-way has written exactly what a run on the
// input before the bad record writes, -S gives the same order whatever its
// memory budget, and nothing is left in TMPDIR however a run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

#include "project_test_support.h"

namespace {

// Sets an environment variable for the programs a test runs.
struct scoped_env {
    std::string name;
    scoped_env(const std::string &n, const std::string &value) : name(n) { setenv(n.c_str(), value.c_str(), 1); }
    ~scoped_env() { unsetenv(name.c_str()); }
};

// A reproducible stream of numbers, so that every run of a test sees the
// same input.
struct lcg {
    uint64_t state;
    double next(double low, double high) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return low + (high - low) * static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// About 3 MB of ASCII: many blocks of work, with segment headers, comments,
// blank lines, commas, CRLF line ends and text z columns along the way.
std::string survey_text(int lines, int z_columns, bool rough) {
    lcg random{42};
    std::string text;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        if (rough && i % 4999 == 0) text += "> leg " + std::to_string(i) + "\n";
        if (rough && i % 7001 == 3) text += "# a comment\n\n";
        int n = snprintf(line, sizeof line, "%.6f%s%.6f", random.next(-20, 40), rough && i % 3 == 0 ? "," : " ",
                         random.next(-30, 50));
        text.append(line, static_cast<size_t>(n));
        for (int z = 0; z < z_columns; ++z) {
            n = z == 0 ? snprintf(line, sizeof line, " %d", i) : snprintf(line, sizeof line, " st%d", i % 13);
            text.append(line, static_cast<size_t>(n));
        }
        text += rough && i % 11 == 0 ? "\r\n" : "\n";
    }
    return text;
}

std::string survey_binary(int records, int columns, bool segments) {
    lcg random{7};
    std::vector<double> values;
    for (int i = 0; i < records; ++i) {
        if (segments && i % 5000 == 0)
            for (int c = 0; c < columns; ++c) values.push_back(std::nan(""));
        values.push_back(random.next(-20, 40));
        values.push_back(random.next(-30, 50));
        for (int c = 2; c < columns; ++c) values.push_back(i);
    }
    return binary_bytes(values);
}

// "3 7\n" and the like: the shortest records, for the widest output.
std::string short_lines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::to_string(i % 10) + " " + std::to_string(i % 7) + "\n";
    return text;
}

program_result run_with_threads(const std::string &threads, const std::vector<std::string> &args,
                                const std::string &input) {
    scoped_env env("ZEM_THREADS", threads);
    return run_project(args, input);
}

struct stream_case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
};

std::vector<stream_case> stream_cases() {
    const std::string rough = survey_text(90000, 2, true), plain = survey_text(60000, 0, false);
    const std::string binary = survey_binary(60000, 3, true);
    return {
        {"default columns, z text, segments", {"-C5/5", "-E30/30", "-M"}, rough},
        {"labels and chosen columns", {"-C5/5", "-E30/30", "-M", "-H", "-Fzpxq"}, rough},
        {"windows and km", {"-C5/5", "-E30/30", "-M", "-Lw", "-W-300/300", "-Q"}, rough},
        {"binary output of text", {"-C5/5", "-E30/30", "-M", "-bo"}, rough},
        {"single precision output", {"-C5/5", "-A40", "-M", "-bos", "-Fpqz"}, rough},
        {"flat, y x, wrapped r", {"-N", "-C1/2", "-A60", "-:", "-Dg"}, plain},
        {"binary in and out", {"-C5/5", "-T80/10", "-M", "-bi3", "-bo"}, binary},
        {"binary in, text out", {"-C5/5", "-E30/30", "-M", "-bi3", "-Fxyzpq"}, binary},
        {"sorted", {"-C5/5", "-E30/30", "-M", "-S", "-Fpz"}, rough},
        {"sorted binary", {"-C5/5", "-E30/30", "-M", "-S", "-bi3", "-bo"}, binary},
        // Output 25 times the input: jobs stop at their output limit and go on.
        {"short lines, wide output", {"-C5/5", "-E30/30", "-Fxypqrs"}, short_lines(150000)},
    };
}

TEST(ProjectStream, OutputDoesNotDependOnTheThreadCount) {
    for (const stream_case &c : stream_cases()) {
        SCOPED_TRACE(c.name);
        program_result one = run_with_threads("1", c.args, c.input);
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_GT(one.out.size(), 100000u);
        for (const char *threads : {"2", "3", "8"}) {
            program_result many = run_with_threads(threads, c.args, c.input);
            EXPECT_EQ(many.status, 0) << threads;
            EXPECT_EQ(many.err, one.err) << threads;
            EXPECT_TRUE(many.out == one.out) << threads << " threads: output differs";
        }
    }
}

// Blocks are cut anywhere in the input: the output of the whole input is the
// output of its two halves, one after the other.
TEST(ProjectStream, BlocksJoinWithoutASeam) {
    const std::string text = survey_text(40000, 1, false);
    size_t half = text.find('\n', text.size() / 2) + 1;
    std::vector<std::string> args = {"-C5/5", "-E30/30", "-Fxyzpqrs"};
    program_result whole = run_with_threads("2", args, text);
    program_result first = run_with_threads("2", args, text.substr(0, half));
    program_result second = run_with_threads("2", args, text.substr(half));
    ASSERT_EQ(whole.status, 0);
    EXPECT_TRUE(whole.out == first.out + second.out);
}

// A run that fails part-way writes exactly what a run on the input before
// the bad record writes, then the message; the same with every thread count.
TEST(ProjectStream, FailurePartWayWritesWhatCameBefore) {
    struct failure_case {
        const char *name;
        std::vector<std::string> args;
        std::string good, bad;   // input before the bad record, and from it on
        std::string message;
    };
    const std::string text = survey_text(70000, 1, true);
    size_t cut = text.rfind('\n', text.size() - 2) + 1;
    const std::string good = text.substr(0, cut);
    auto lines_in = [](const std::string &s) { return static_cast<long>(std::count(s.begin(), s.end(), '\n')); };
    const std::string binary = survey_binary(50000, 3, true);
    const std::vector<failure_case> cases = {
        {"field count",
         {"-C5/5", "-E30/30", "-M"},
         good,
         "1 2 3 4\n5 6 7\n",
         "project: Mismatch between actual (4) and expected (3) fields near line 69999\n"},
        {"unreadable y",
         {"-C5/5", "-E30/30", "-M", "-bo"},
         good,
         "1 north 3\n5 6 7\n",
         "project: Cannot read x or y in line " + std::to_string(lines_in(good) + 1) + ": 1 north 3\n"},
        {"binary input ends inside a record",
         {"-C5/5", "-E30/30", "-bi3", "-M"},
         binary,
         std::string(13, 'x'),
         "project: Binary input ends inside a record: 13 bytes left over\n"},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result expected = run_with_threads("1", c.args, c.good);
        ASSERT_EQ(expected.status, 0) << expected.err;
        for (const char *threads : {"1", "2", "5"}) {
            program_result r = run_with_threads(threads, c.args, c.good + c.bad);
            EXPECT_EQ(r.status, 1) << threads;
            EXPECT_EQ(r.err, c.message) << threads;
            EXPECT_TRUE(r.out == expected.out)
                << threads << " threads: " << r.out.size() << " bytes written, " << expected.out.size() << " expected";
        }
    }
}

// Equal p keep their input order, NaN p come last, and the order does not
// depend on the memory budget: tiny budgets spill sorted runs to TMPDIR.
TEST(ProjectStream, SortOrderDoesNotDependOnTheBudget) {
    lcg random{3};
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        // Few distinct x on the flat line y = 0: many ties of p.
        double x = std::floor(random.next(0, 50));
        text += (i % 997 == 0 ? std::string("nan") : g12(x)) + " 0 " + std::to_string(i) + "\n";
        if (i == 30000) text += "> second half\n";
    }
    std::vector<std::string> args = {"-N", "-C0/0", "-A90", "-S", "-M", "-Fpz"};
    std::string dir = scratch_dir() + "/sort_tmp";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    scoped_env tmpdir("TMPDIR", dir);

    program_result in_memory;
    {
        scoped_env budget("ZEM_SORT_MEMORY", "1G");
        in_memory = run_with_threads("2", args, text);
    }
    ASSERT_EQ(in_memory.status, 0) << in_memory.err;
    // Within each segment: p non-decreasing, NaN last, ties in input order.
    double last_p = -1;
    long last_index = -1;
    for (const std::string &line : split(in_memory.out, '\n')) {
        if (line[0] == '>') {
            last_p = -1;
            last_index = -1;
            continue;
        }
        std::vector<std::string> fields = split(line, '\t');
        ASSERT_EQ(fields.size(), 2u) << line;
        double p = fields[0] == "nan" ? INFINITY : std::strtod(fields[0].c_str(), nullptr);
        long index = std::strtol(fields[1].c_str(), nullptr, 10);
        ASSERT_GE(p, last_p) << line;
        if (p == last_p) {
            ASSERT_GT(index, last_index) << line;
        }
        last_p = p;
        last_index = index;
    }
    for (const char *budget_text : {"4K", "64K", "1M"}) {
        scoped_env budget("ZEM_SORT_MEMORY", budget_text);
        for (const char *threads : {"1", "3"}) {
            program_result r = run_with_threads(threads, args, text);
            EXPECT_EQ(r.status, 0) << budget_text << " " << r.err;
            EXPECT_TRUE(r.out == in_memory.out) << budget_text << ", " << threads << " threads";
        }
    }
    DIR *listing = opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    int entries = 0;
    while (readdir(listing)) ++entries;
    closedir(listing);
    EXPECT_EQ(entries, 2);   // . and ..
}

// Under -S a bad record ends the run with the earlier segments written,
// sorted, and nothing of the segment being sorted.
TEST(ProjectStream, SortingRunStoppedByABadRecord) {
    const std::string input = "3 0\n1 0\n2 0\n> second\n5 0\n4 0\n6 0 7\n";
    for (const char *threads : {"1", "2"}) {
        program_result r = run_with_threads(threads, {"-N", "-C0/0", "-A90", "-M", "-S", "-Fp"}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "1\n2\n3\n> second\n");
        EXPECT_EQ(r.err, "project: Mismatch between actual (3) and expected (2) fields near line 5\n");
    }
}

TEST(ProjectStream, BadSettingsOfTheEnvironmentAreRefused) {
    struct env_case {
        const char *name, *value, *message;
    };
    const env_case cases[] = {
        {"ZEM_THREADS", "0", "project: ZEM_THREADS must be a whole number from 1 to 1024: 0\n"},
        {"ZEM_THREADS", "two", "project: ZEM_THREADS must be a whole number from 1 to 1024: two\n"},
        {"ZEM_THREADS", "99999", "project: ZEM_THREADS must be a whole number from 1 to 1024: 99999\n"},
        {"ZEM_SORT_MEMORY", "lots",
         "project: ZEM_SORT_MEMORY must be a number of bytes with an optional K, M or G suffix: lots\n"},
    };
    for (const env_case &c : cases) {
        SCOPED_TRACE(c.value);
        scoped_env env(c.name, c.value);
        program_result r = run_project({"-C0/0", "-E1/1", "-S"}, "0.5 0.5\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

std::string shell_quote(const std::string &text) { return "'" + text + "'"; }

// Peak resident memory of one run of project, in KiB; standard input from
// `input_path`, standard output to /dev/null. -1 when it did not succeed.
// The child starts as a copy of this process, whose peak it inherits: see
// own_peak_memory_kib.
long peak_memory_kib(const std::vector<std::string> &args, const std::string &input_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = {const_cast<char *>(PROJECT_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int started = posix_spawn(&pid, PROJECT_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

long own_peak_memory_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The jobs in flight hold a bounded number of bytes whatever ZEM_THREADS
// says (64 MiB; under -S a quarter of the sort budget): 30 MB of short
// lines, whose output is 25 times larger, through 1024 threads.
TEST(ProjectStream, MemoryDoesNotGrowWithTheThreadCount) {
    if (under_address_sanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory counts as resident";
    std::string input_path = scratch_dir() + "/short_lines.txt";
    {
        // Written a piece at a time, so that this process stays small.
        FILE *file = fopen(input_path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 50; ++i) fputs(short_lines(150000).c_str(), file);
        ASSERT_EQ(fclose(file), 0);
    }
    struct memory_case {
        const char *name, *sort_memory;
        std::vector<std::string> args;
        long limit_kib;   // the bound, and the program, threads and buffers around it
    };
    const memory_case cases[] = {
        {"streaming", "", {"-C5/5", "-E30/30"}, (64 + 40) * 1024},
        {"sorting in 1M", "1M", {"-C5/5", "-E30/30", "-S"}, 40 * 1024},
    };
    for (const memory_case &c : cases) {
        SCOPED_TRACE(c.name);
        scoped_env budget("ZEM_SORT_MEMORY", c.sort_memory);
        scoped_env threads("ZEM_THREADS", "1024");
        long peak = peak_memory_kib(c.args, input_path);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, c.limit_kib + own_peak_memory_kib());
    }
}

// A sorting run whose output is lost after its runs went to disk: the
// message, status 1, and TMPDIR empty. (Interrupted runs are tested with the
// sort itself.)
TEST(ProjectStream, NoTemporaryFileOutlivesAWriteError) {
    std::string dir = scratch_dir() + "/write_error";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    std::string script = "seq 1 200000 | sed 's/$/ 0 1/' | TMPDIR=" + dir + " ZEM_SORT_MEMORY=64K " +
                         shell_quote(PROJECT_BIN) + " -N -C0/0 -A90 -S > /dev/full; echo $?; ls -A " + dir;
    program_result r = run_program("/bin/sh", {"-c", script});
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "project: Cannot write output: No space left on device\n");
}

// The failures that reach main end the run as they always have: each its
// message, status 1, what was written before it kept; a closed pipe ends
// it by SIGPIPE, silent, before the input is all read.
TEST(ProjectStream, FailuresReachMainAndEndTheRun) {
    std::string dir = scratch_dir() + "/failures";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    std::string project = shell_quote(PROJECT_BIN);
    struct failure_case {
        std::string script, out, err;
    };
    const failure_case cases[] = {
        {project + " -N -C0/0 -A90 < " + dir + "; echo $?", "1\n", "project: Cannot read input: Is a directory\n"},
        {"seq 1 20000 | sed 's/$/ 0 1/' | TMPDIR=" + dir + "/none ZEM_SORT_MEMORY=64K " + project +
             " -N -C0/0 -A90 -S; echo $?",
         "1\n", "project: Cannot make a temporary file in " + dir + "/none: No such file or directory\n"},
        {project + " -N -C0/0 -A90 -G1 -L0/100000 > /dev/full; echo $?", "1\n",
         "project: Cannot write output: No space left on device\n"},
        {"(printf '1 0\\n2 0\\n'; sleep 0.3; printf 'x 0\\n') | " + project + " -N -C0/0 -A90 -Fp; echo $?",
         "1\n2\n1\n", "project: Cannot read x or y in line 3: x 0\n"},
        {"yes 1 1 | head -c 100M | " + project + " -N -C0/0 -A90 -Fp | head -1; echo ${PIPESTATUS[2]}", "1\n141\n", ""},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.script);
        program_result r = run_program("/bin/bash", {"-c", c.script});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(system(("rmdir " + dir).c_str()), 0) << "no temporary file left";
}

// 50 million points through two runs in a pipe, in far less memory than the
// points take: nothing is held longer than its block.
TEST(ProjectStream, FiftyMillionPointsInSmallMemory) {
    if (under_address_sanitizer())
        GTEST_SKIP() << "address space limits do not work with the sanitizer's shadow memory";
    std::string project = shell_quote(PROJECT_BIN);
    std::string script = "ulimit -v 200000; " + project + " -N -C0/0 -A90 -G1 -L1/50000000 -bo | " + project +
                         " -N -C0/0 -A0 -bi3 -bo -Fpq | tail -c 16 | od -An -tf8";
    program_result r = run_program("/bin/sh", {"-c", script});
    EXPECT_EQ(r.err, "");
    // The last point: x = 50000000, y = 0 seen along azimuth 0: p = 0, q = -50000000.
    std::vector<std::string> words;
    for (const std::string &word : split(r.out, ' '))
        if (!word.empty() && word != "\n") words.push_back(word);
    ASSERT_EQ(words.size(), 2u) << r.out;
    EXPECT_EQ(std::strtod(words[0].c_str(), nullptr), 0.0);
    EXPECT_EQ(std::strtod(words[1].c_str(), nullptr), -50000000.0);
}

}   // namespace
