// The sort of records by p within a memory budget: the order against
// std::stable_sort at every budget, runs spilled to temporary files and
// merged, records larger than the budget, reuse, the budget from the
// environment, and temporary files that never outlive the process: not
// after success, not after an error, not after a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "external_sort.h"
#include "run_program.h"
#include "work_pool.h"

namespace {

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

struct sample {
    double key;
    std::string payload;
};

// Keys drawn mostly from a small pool, so that ties are everywhere: both
// zeros, both infinities, NaNs of either sign and other payloads, and a
// few distinct values. Each payload starts with its number, so a record out
// of place or damaged shows.
std::vector<sample> make_samples(size_t n, unsigned seed, size_t longest) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pool[] = {-0.0, 0.0,          1.5,           -1.5,          42,  1e-300, -2.25, inf,
                           -inf, std::nan(""), -std::nan(""), std::nan("7"), 3.0, 3.0,    3.0};
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> spread(-1e3, 1e3);
    std::vector<sample> samples(n);
    for (size_t i = 0; i < n; ++i) {
        samples[i].key = random() % 4 == 0 ? spread(random) : pool[random() % std::size(pool)];
        std::string text = "#";
        text += std::to_string(i);
        text += ':';
        size_t extra = longest ? random() % (longest + 1) : 0;
        for (size_t k = 0; k < extra; ++k) text += static_cast<char>(random() % 256);   // NULs included
        samples[i].payload = i % 97 == 5 ? std::string() : text;                        // some empty records
    }
    return samples;
}

std::vector<size_t> stable_order(const std::vector<sample> &samples) {
    std::vector<size_t> order(samples.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        double ka = samples[a].key, kb = samples[b].key;
        return ka < kb || (std::isnan(kb) && !std::isnan(ka));
    });
    return order;
}

std::vector<std::string> stable_reference(const std::vector<sample> &samples) {
    std::vector<std::string> payloads;
    for (size_t i : stable_order(samples)) payloads.push_back(samples[i].payload);
    return payloads;
}

uint64_t bits_of(double key) {
    uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    return bits;
}

struct collected {
    std::vector<std::string> payloads;
    std::vector<uint64_t> keys;   // their bits
    size_t misaligned = 0;
};

void collect(void *context, double key, const void *record, size_t length) {
    collected &c = *static_cast<collected *>(context);
    if (reinterpret_cast<uintptr_t>(record) % 8) ++c.misaligned;
    c.payloads.emplace_back(static_cast<const char *>(record), length);
    c.keys.push_back(bits_of(key));
}

// The payloads in the order emitted; each came with its own key, bit for
// bit (the sign of a zero and the payload of a NaN included).
std::vector<std::string> sort_with(external_sort *sorter, const std::vector<sample> &samples) {
    for (const sample &s : samples) external_sort_add(sorter, s.key, s.payload.data(), s.payload.size());
    collected c;
    external_sort_finish(sorter, collect, &c);
    EXPECT_EQ(c.misaligned, 0u);
    std::vector<uint64_t> keys;
    for (size_t i : stable_order(samples)) keys.push_back(bits_of(samples[i].key));
    EXPECT_EQ(c.keys.size(), keys.size());
    auto out_of_place = std::mismatch(c.keys.begin(), c.keys.end(), keys.begin(), keys.end());
    EXPECT_TRUE(out_of_place.first == c.keys.end()) << "key " << out_of_place.first - c.keys.begin() << " out of place";
    return c.payloads;
}

// A directory of the test's own with a TMPDIR inside it. It is removed by
// the test itself, not at exit, which forked children reach too.
struct sandbox {
    std::string root, tmp;
    sandbox() {
        char pattern[] = "/tmp/zem_external_sort.XXXXXX";
        if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        root = pattern;
        tmp = root + "/tmp";
        if (mkdir(tmp.c_str(), 0700) != 0) ADD_FAILURE() << "mkdir: " << strerror(errno);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~sandbox() {
        unsetenv("TMPDIR");
        std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    }
};

std::vector<std::string> directory_entries(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir) return {"(cannot open " + path + ")"};
    while (dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// True when process `pid` has a file open that lives in `dir`.
bool holds_file_in(pid_t pid, const std::string &dir) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    for (const std::string &name : directory_entries(fds)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(dir + "/", 0) == 0) found = true;
    }
    return found;
}

TEST(ProjectExternalSort, SameStableOrderAtEveryBudget) {
    sandbox box;
    const std::string &tmp = box.tmp;
    struct dataset {
        size_t n, longest;
        unsigned seed;
    };
    // The last two have records larger than the smallest budget's I/O buffers.
    const dataset datasets[] = {{0, 0, 1}, {1, 10, 2}, {60000, 80, 3}, {20000, 0, 4}, {3000, 2000, 5}, {300, 20000, 6}};
    // 4 KiB is raised to the smallest budget; with these data it takes more
    // runs than one merge can read at once.
    const size_t budgets[] = {4 * KiB, 64 * KiB, 200 * KiB, 1 * MiB, 1024 * MiB};
    for (const dataset &d : datasets) {
        std::vector<sample> samples = make_samples(d.n, d.seed, d.longest);
        std::vector<std::string> expected = stable_reference(samples);
        for (size_t budget : budgets) {
            SCOPED_TRACE("n " + std::to_string(d.n) + ", budget " + std::to_string(budget));
            external_sort *sorter = external_sort_open(budget);
            std::vector<std::string> got = sort_with(sorter, samples);
            external_sort_statistics stats = external_sort_stats(sorter);
            external_sort_close(sorter);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "record " << i;
            EXPECT_EQ(stats.records, d.n);
            if (budget == 1024 * MiB) {
                EXPECT_EQ(stats.runs_written, 0u) << "everything fits: nothing on disk";
            }
            if (d.n == 60000 && budget <= 64 * KiB) {
                EXPECT_GT(stats.runs_written, 30u);
                EXPECT_GT(stats.merge_passes, 0u) << "too many runs for one merge";
            }
            EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{});
        }
    }
}

// Keys that differ in one place of their bits only, from the lowest to the
// sign, each several times and in scrambled order: every digit of the sort
// decides some pair, and equal keys keep the order of adding.
TEST(ProjectExternalSort, EveryBitOfTheKeyDecides) {
    sandbox box;
    std::vector<sample> samples;
    std::mt19937_64 random(9);
    for (int copy = 0; copy < 3; ++copy)
        for (int bit = 0; bit < 64; ++bit)
            for (double base : {1.5, -1.5, 3e-310, -2e300}) {
                uint64_t bits;
                std::memcpy(&bits, &base, sizeof bits);
                bits ^= uint64_t(1) << bit;
                double key;
                std::memcpy(&key, &bits, sizeof key);
                samples.push_back({key, ""});
            }
    std::shuffle(samples.begin(), samples.end(), random);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i].payload = "#";
        samples[i].payload += std::to_string(i);
    }
    std::vector<std::string> expected = stable_reference(samples);
    for (size_t budget : {size_t{4 * KiB}, size_t{1024 * MiB}}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        external_sort *sorter = external_sort_open(budget);
        std::vector<std::string> got = sort_with(sorter, samples);
        external_sort_close(sorter);
        ASSERT_EQ(got, expected);
    }
}

// Keys that agree in most of their bits, as points of a profile across the
// track do, in long runs beside a few far away; one key for all (both zeros
// and every NaN count as one); long runs of equal keys. Each in memory and
// spilled, against the stable reference.
TEST(ProjectExternalSort, KeysThatShareMostOfTheirBits) {
    sandbox box;
    struct key_set {
        const char *name;
        double (*key)(size_t i, std::mt19937_64 &random);
    };
    const key_set sets[] = {
        {"a profile and a few outliers",
         [](size_t i, std::mt19937_64 &random) {
             if (i % 1000 == 7) return i % 2000 == 7 ? -1e6 : 1e6;
             return 33.0 + static_cast<double>(random() % 4096) * 1e-13;
         }},
        {"both zeros only", [](size_t, std::mt19937_64 &random) { return random() % 2 ? 0.0 : -0.0; }},
        {"NaNs only",
         [](size_t i, std::mt19937_64 &) {
             double keys[] = {std::nan(""), -std::nan(""), std::nan("7"), std::nan("123456")};
             return keys[i % 4];
         }},
        {"few distinct keys", [](size_t, std::mt19937_64 &random) { return static_cast<double>(random() % 13); }},
        {"every kind", [](size_t i, std::mt19937_64 &random) {
             const double inf = std::numeric_limits<double>::infinity();
             const double pool[] = {-inf, inf, -0.0, 0.0, 5e-324, -5e-324, 1.0, 1.0 + 0x1p-52, std::nan("")};
             return i % 3 ? pool[random() % std::size(pool)] : static_cast<double>(random()) * 1e-10;
         }}};
    for (const key_set &set : sets) {
        std::mt19937_64 random(77);
        std::vector<sample> samples(20000);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i].key = set.key(i, random);
            std::string text = "#";
            text += std::to_string(i);
            text += ':';
            samples[i].payload = text;
        }
        std::vector<std::string> expected = stable_reference(samples);
        for (size_t budget : {size_t{64 * KiB}, size_t{1024 * MiB}}) {
            SCOPED_TRACE(std::string(set.name) + ", budget " + std::to_string(budget));
            external_sort *sorter = external_sort_open(budget);
            EXPECT_EQ(sort_with(sorter, samples), expected);
            external_sort_close(sorter);
        }
    }
}

// With a pool to share, a large block is sorted in two halves on two
// threads and merged, and its pages are made ahead on a worker: the order
// is the one-thread order, ties and all, in memory and in spilled runs
// (8 MiB blocks hold more entries than the two-thread threshold), with an
// odd count, and segment after segment on the same sorter.
TEST(ProjectExternalSort, SharedPoolGivesTheOneThreadOrder) {
    sandbox box;
    work_pool pool;
    pool.threads = 2;
    pool_task starter{[](pool_task *) {}, false};
    work_pool_submit(pool, &starter, 1);   // the workers start, as under a run's jobs
    work_pool_wait(pool, &starter);
    ASSERT_FALSE(pool.workers.empty());
    struct dataset {
        size_t n, longest;
        unsigned seed;
    };
    const dataset datasets[] = {{150001, 30, 41}, {200000, 0, 42}, {70000, 200, 43}};
    for (size_t budget : {size_t{8 * MiB}, size_t{1024 * MiB}}) {
        external_sort *sorter = external_sort_open(budget);
        external_sort_share_pool(sorter, &pool);
        for (const dataset &d : datasets) {
            SCOPED_TRACE("n " + std::to_string(d.n) + ", budget " + std::to_string(budget));
            std::vector<sample> samples = make_samples(d.n, d.seed, d.longest);
            std::vector<std::string> got = sort_with(sorter, samples), expected = stable_reference(samples);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "record " << i;
        }
        if (budget == 8 * MiB) {
            EXPECT_GT(external_sort_stats(sorter).runs_written, 2u);
        }
        external_sort_share_pool(sorter, nullptr);
        external_sort_close(sorter);
    }
    work_pool_stop(pool);
}

// The same through files that had a name for a moment (mkstemp and unlink).
TEST(ProjectExternalSort, NamedTemporaryFilesGiveTheSameOrder) {
    sandbox box;
    const std::string &tmp = box.tmp;
    std::vector<sample> samples = make_samples(30000, 11, 60);
    external_sort *sorter = external_sort_open(64 * KiB, true);
    std::vector<std::string> got = sort_with(sorter, samples);
    EXPECT_GT(external_sort_stats(sorter).runs_written, 0u);
    EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{}) << "unlinked while in use";
    external_sort_close(sorter);
    EXPECT_EQ(got, stable_reference(samples));
}

TEST(ProjectExternalSort, ReusedForSegmentAfterSegment) {
    sandbox box;
    const std::string &tmp = box.tmp;
    external_sort *sorter = external_sort_open(64 * KiB);
    const size_t sizes[] = {40000, 10, 0, 1, 25000, 500};   // spilled and in memory, in turn
    unsigned seed = 20;
    for (size_t n : sizes) {
        SCOPED_TRACE("segment of " + std::to_string(n));
        std::vector<sample> samples = make_samples(n, seed++, 40);
        EXPECT_EQ(sort_with(sorter, samples), stable_reference(samples));
        EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{});
    }
    external_sort_close(sorter);
}

// Ten full runs, then a rest that either leaves room for their read buffers
// (kept in memory) or does not (written as an eleventh run); the order is
// the same either way. Records of 100 bytes take 104 + 2 * 16 bytes of the
// block, and the smallest budget holds 451 of them.
TEST(ProjectExternalSort, RestKeptInMemoryOnlyWhenReadBuffersFit) {
    sandbox box;
    struct shape {
        size_t rest;
        unsigned long long runs;
    };
    for (shape s : {shape{10, 10}, shape{200, 10}, shape{210, 11}, shape{450, 11}}) {
        SCOPED_TRACE("rest " + std::to_string(s.rest));
        std::vector<sample> samples = make_samples(10 * 451 + s.rest, 30, 0);
        for (sample &x : samples) x.payload.resize(100, '.');
        external_sort *sorter = external_sort_open(external_sort_min_budget);
        EXPECT_EQ(sort_with(sorter, samples), stable_reference(samples));
        EXPECT_EQ(external_sort_stats(sorter).runs_written, s.runs);
        external_sort_close(sorter);
    }
}

// After a rest kept in memory, the block is shrunk to it; the next set, of
// empty records, grows it back from there, the index far more than the
// records.
TEST(ProjectExternalSort, BlockRegrownAfterARestKeptInMemory) {
    sandbox box;
    for (size_t rest : {size_t{150}, size_t{250}, size_t{300}, size_t{350}}) {
        SCOPED_TRACE("rest " + std::to_string(rest));
        std::vector<sample> first = make_samples(2 * 451 + rest, 31, 0);
        for (sample &x : first) x.payload.resize(100, '.');
        std::vector<sample> second(3000);
        for (size_t i = 0; i < second.size(); ++i) second[i].key = static_cast<double>((i * 7919) % 3001);
        external_sort *sorter = external_sort_open(external_sort_min_budget);
        EXPECT_EQ(sort_with(sorter, first), stable_reference(first));
        EXPECT_EQ(external_sort_stats(sorter).runs_written, 2u) << "the rest was kept in memory";
        EXPECT_EQ(sort_with(sorter, second), stable_reference(second));
        external_sort_close(sorter);
    }
}

TEST(ProjectExternalSort, RecordsLargerThanTheBudget) {
    sandbox box;
    const std::string &tmp = box.tmp;
    std::vector<sample> samples = make_samples(5000, 40, 30);
    auto huge = [](size_t n, char seed) {
        std::string text(n, '\0');
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(static_cast<size_t>(seed) + i % 251);
        return text;
    };
    samples.insert(samples.begin() + 2500, {3.0, huge(3 * MiB + 3, 'a')});   // ties with many
    samples.insert(samples.begin(), {std::nan(""), huge(300 * KiB, 'b')});
    samples.push_back({-1e9, huge(1 * MiB, 'c')});
    external_sort *sorter = external_sort_open(64 * KiB);
    EXPECT_EQ(sort_with(sorter, samples), stable_reference(samples));

    // Alone, and again after that.
    std::vector<sample> alone = {{2.0, huge(2 * MiB, 'd')}};
    EXPECT_EQ(sort_with(sorter, alone), stable_reference(alone));
    EXPECT_EQ(sort_with(sorter, samples), stable_reference(samples));
    external_sort_close(sorter);
    EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{});
}

TEST(ProjectExternalSort, ParsesBudgets) {
    struct good_case {
        const char *text;
        size_t bytes;
    };
    const good_case good[] = {
        {"1", 1},
        {"65536", 65536},
        {"0010", 10},
        {"4K", 4 * KiB},
        {"4k", 4 * KiB},
        {"256M", 256 * MiB},
        {"256m", 256 * MiB},
        {"2G", size_t(2) << 30},
        {"16g", size_t(16) << 30},
        {"18446744073709551615", SIZE_MAX},
        {"17179869183G", ((size_t(1) << 34) - 1) << 30},
    };
    for (const good_case &c : good) {
        size_t bytes = 0;
        EXPECT_TRUE(external_sort_parse_budget(c.text, &bytes)) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    const char *bad[] = {"",
                         "0",
                         "0K",
                         "K",
                         "-1",
                         "+5",
                         " 5",
                         "5 ",
                         "1.5M",
                         "12X",
                         "4KB",
                         "4KK",
                         "0x10",
                         "1e6",
                         "G4",
                         "4 K",
                         "nan",
                         "18446744073709551616",
                         "17179869184G",
                         "99999999999999999999999"};
    for (const char *text : bad) {
        size_t bytes = 12345;
        EXPECT_FALSE(external_sort_parse_budget(text, &bytes)) << '"' << text << '"';
        EXPECT_EQ(bytes, 12345u) << "left alone: " << text;
    }
}

// The budget ZEM_SORT_MEMORY gives, which must be readable.
size_t budget_from_environment() {
    size_t bytes = 0;
    run_failure failure = external_sort_budget(&bytes);
    EXPECT_FALSE(failure.failed) << failure.message;
    return bytes;
}

TEST(ProjectExternalSort, BudgetFromTheEnvironment) {
    unsigned long long physical = static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) *
                                  static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    size_t fallback = std::max<size_t>(physical / 4, 16 * MiB);
    unsetenv("ZEM_SORT_MEMORY");
    EXPECT_EQ(budget_from_environment(), fallback);
    setenv("ZEM_SORT_MEMORY", "", 1);
    EXPECT_EQ(budget_from_environment(), fallback);
    setenv("ZEM_SORT_MEMORY", "256M", 1);
    EXPECT_EQ(budget_from_environment(), 256 * MiB);
    setenv("ZEM_SORT_MEMORY", "4K", 1);
    EXPECT_EQ(budget_from_environment(), external_sort_min_budget) << "raised to the floor";
    unsetenv("ZEM_SORT_MEMORY");
}

TEST(ProjectExternalSort, UnreadableBudgetIsRefused) {
    for (const char *text : {"12X", "0", "-5M", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        setenv("ZEM_SORT_MEMORY", text, 1);
        size_t bytes = 12345;
        run_failure failure = external_sort_budget(&bytes);
        EXPECT_TRUE(failure.failed);
        EXPECT_EQ(failure.message, std::string("zem: ZEM_SORT_MEMORY must be a number of bytes with an optional K, M "
                                               "or G suffix: ") +
                                       text + "\n");
        EXPECT_EQ(bytes, 12345u) << "left as it was";
    }
    unsetenv("ZEM_SORT_MEMORY");
}

// Fills a sorter well past a 64 KiB budget and finishes it; the failure it
// returns, and in *emitted the records it emitted all the same.
run_failure sort_into_nothing(int named, size_t *emitted) {
    external_sort *sorter = external_sort_open(64 * KiB, named != 0);
    bool added = true;
    for (const sample &s : make_samples(20000, 50, 60))
        added = external_sort_add(sorter, s.key, s.payload.data(), s.payload.size()) && added;
    *emitted = 0;
    run_failure failure = external_sort_finish(
        sorter, [](void *count, double, const void *, size_t) { ++*static_cast<size_t *>(count); }, emitted);
    EXPECT_FALSE(added) << "the failure is returned as soon as records are refused";
    EXPECT_EQ(external_sort_failure(sorter).message, failure.message);
    external_sort_close(sorter);
    return failure;
}

// Runs `check` in a child process as nobody (root may write anywhere); its
// exit status: 0 when every expectation held.
template <typename Check>
int as_nobody(Check check) {
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
        _exit(check() ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A temporary directory that is missing, not a directory, or not writable:
// the sorter returns its failure and emits nothing.
TEST(ProjectExternalSort, TemporaryDirectoryThatCannotTakeFiles) {
    sandbox box;
    std::string missing = box.tmp + "/missing", plain = box.tmp + "/plain", locked = box.tmp + "/locked";
    write_file(plain, "not a directory\n");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    struct failure {
        std::string dir;
        const char *error;
    };
    const failure cases[] = {
        {missing, "No such file or directory"}, {plain, "Not a directory"}, {locked, "Permission denied"}};
    for (const failure &f : cases) {
        for (int named : {0, 1}) {
            SCOPED_TRACE(f.dir + (named ? " (named)" : ""));
            setenv("TMPDIR", f.dir.c_str(), 1);
            std::string expected = "zem: Cannot make a temporary file in " + f.dir + ": " + f.error + "\n";
            auto fails_as_expected = [&] {
                size_t emitted;
                run_failure failure = sort_into_nothing(named, &emitted);
                return failure.failed && failure.message == expected && emitted == 0;
            };
            if (f.dir == locked && geteuid() == 0)
                EXPECT_EQ(as_nobody(fails_as_expected), 0);
            else {
                size_t emitted;
                run_failure failure = sort_into_nothing(named, &emitted);
                EXPECT_TRUE(failure.failed);
                EXPECT_EQ(failure.message, expected);
                EXPECT_EQ(emitted, 0u);
            }
        }
    }
    EXPECT_EQ(directory_entries(locked), std::vector<std::string>{});
    // Nothing goes to disk while everything fits, so a bad TMPDIR does not matter then.
    setenv("TMPDIR", missing.c_str(), 1);
    external_sort *sorter = external_sort_open(64 * MiB);
    std::vector<sample> samples = make_samples(20000, 51, 60);
    EXPECT_EQ(sort_with(sorter, samples), stable_reference(samples));
    EXPECT_EQ(external_sort_stats(sorter).runs_written, 0u);
    external_sort_close(sorter);
}

// A full temporary disk, as a file size limit makes it (EFBIG, SIGXFSZ
// ignored as the programs do): the failure returned, and no sorted output
// at all, whether the write fails while records are added or in the merge.
void limit_file_size(rlim_t bytes) {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

TEST(ProjectExternalSort, FullTemporaryDiskGivesNoOutput) {
    rlimit kept;
    getrlimit(RLIMIT_FSIZE, &kept);
    auto kept_signal = signal(SIGXFSZ, SIG_IGN);
    for (bool in_merge : {false, true}) {
        SCOPED_TRACE(in_merge ? "in the merge" : "while adding");
        sandbox box;
        if (!in_merge) limit_file_size(256 * KiB);
        external_sort *sorter = external_sort_open(64 * KiB);
        bool added = true;
        for (const sample &s : make_samples(60000, 52, 80))
            added = external_sort_add(sorter, s.key, s.payload.data(), s.payload.size()) && added;
        EXPECT_EQ(added, in_merge);
        if (in_merge) limit_file_size(4 * KiB);   // the runs so far are larger: the next write fails
        size_t emitted = 0;
        run_failure failure = external_sort_finish(
            sorter, [](void *count, double, const void *, size_t) { ++*static_cast<size_t *>(count); }, &emitted);
        setrlimit(RLIMIT_FSIZE, &kept);
        EXPECT_TRUE(failure.failed);
        EXPECT_EQ(failure.message, "zem: Cannot write temporary file in " + box.tmp + ": File too large\n");
        EXPECT_EQ(emitted, 0u);
        external_sort_close(sorter);
        EXPECT_EQ(directory_entries(box.tmp), std::vector<std::string>{});
    }
    signal(SIGXFSZ, kept_signal);
}

// A run killed while it holds spilled runs leaves nothing in TMPDIR.
TEST(ProjectExternalSort, NoFileLeftWhenKilledMidSort) {
    struct kill_case {
        int signal;
        int named;
    };
    const kill_case cases[] = {{SIGKILL, 0}, {SIGINT, 0}, {SIGTERM, 0}, {SIGKILL, 1}, {SIGINT, 1}, {SIGTERM, 1}};
    for (kill_case k : cases) {
        SCOPED_TRACE(std::string(strsignal(k.signal)) + (k.named ? " (named)" : ""));
        sandbox box;
        const std::string &tmp = box.tmp;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(k.signal, SIG_DFL);
            close(ready[0]);
            external_sort *sorter = external_sort_open(64 * KiB, k.named != 0);
            std::string payload(100, 'x');
            bool told = false;
            for (int i = 0; i < 400000; ++i) {
                external_sort_add(sorter, i % 7, payload.data(), payload.size());
                if (!told && external_sort_stats(sorter).runs_written >= 2) {
                    told = write(ready[1], "r", 1) == 1;
                }
            }
            for (;;) pause();
        }
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_TRUE(holds_file_in(pid, tmp)) << "the child has runs on disk";
        EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{}) << "with no name";
        kill(pid, k.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.signal) << status;
        EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{});
    }
}

// The reader of the sorted output goes away: the writer stops with an error
// (as the programs do with SIGPIPE ignored), and the runs go with it.
TEST(ProjectExternalSort, NoFileLeftAfterAClosedOutputPipe) {
    sandbox box;
    const std::string &tmp = box.tmp;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGPIPE, SIG_IGN);
        close(out[0]);
        external_sort *sorter = external_sort_open(64 * KiB);
        for (const sample &s : make_samples(60000, 60, 80))
            external_sort_add(sorter, s.key, s.payload.data(), s.payload.size());
        auto emit = [](void *context, double, const void *record, size_t length) {
            if (write(*static_cast<int *>(context), record, length) < 0) _exit(errno == EPIPE ? 1 : 2);
        };
        external_sort_finish(sorter, emit, &out[1]);
        _exit(0);
    }
    close(out[1]);
    char some[100];
    size_t got = 0;
    for (ssize_t n; got < sizeof some && (n = read(out[0], some + got, sizeof some - got)) > 0;)
        got += static_cast<size_t>(n);
    EXPECT_EQ(got, sizeof some) << "the sorted records had begun";
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(directory_entries(tmp), std::vector<std::string>{});
}

// ------------------------------------------------------------ project -S

// Points whose p (= x, flat, azimuth 90) ties often, z the point's number,
// in segments or not; as text or as binary records of x, y, z (segment
// headers as records of NaNs).
std::string sort_input(size_t n, bool binary, bool segments = true) {
    std::mt19937_64 random(70);
    std::uniform_real_distribution<double> spread(-100, 100);
    const double ties[] = {0, 1, 2.5, -3, 7};
    std::string text;
    char line[128];
    for (size_t i = 0; i < n; ++i) {
        if (segments && i % 40000 == 0) {
            if (binary) {
                double header[3] = {NAN, NAN, NAN};
                text.append(reinterpret_cast<const char *>(header), sizeof header);
            } else {
                text += "> segment " + std::to_string(i / 40000) + "\n";
            }
        }
        double x = random() % 3 ? ties[random() % std::size(ties)] : std::round(spread(random) * 1000) / 1000;
        double y = std::round(spread(random) * 1000) / 1000;
        if (binary) {
            double record[3] = {x, y, static_cast<double>(i)};
            text.append(reinterpret_cast<const char *>(record), sizeof record);
        } else {
            snprintf(line, sizeof line, "%g\t%g\t%zu\tz%zu\n", x, y, i, i);
            text += line;
        }
    }
    return text;
}

// Starts project with `args`: standard input from `input`, standard output
// and standard error to files, ZEM_SORT_MEMORY set, and files limited to
// `file_limit` bytes (with SIGXFSZ ignored, as the programs do).
pid_t start_project(const std::vector<std::string> &args, int input, const std::string &output,
                    const std::string &errors, const char *sort_memory, rlim_t file_limit = RLIM_INFINITY) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(input, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    setenv("ZEM_SORT_MEMORY", sort_memory, 1);
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (file_limit != RLIM_INFINITY) limit_file_size(file_limit);
    std::vector<char *> argv = {const_cast<char *>(PROJECT_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(PROJECT_BIN, argv.data());
    _exit(127);
}

// Exit status, or 128 + the signal.
int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct project_result {
    int status;
    std::string out, err;
};

project_result run_project(const std::vector<std::string> &args, const std::string &input_path,
                           const std::string &scratch, const char *sort_memory, rlim_t file_limit = RLIM_INFINITY) {
    int input = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    pid_t pid = start_project(args, input, scratch + "/out", scratch + "/err", sort_memory, file_limit);
    close(input);
    project_result r;
    r.status = wait_for(pid);
    r.out = read_file(scratch + "/out");
    r.err = read_file(scratch + "/err");
    return r;
}

// Within each segment of `-Fxyzp` text output: p never decreases, and equal
// p keep the input order (z increases).
void expect_stable_text_order(const std::string &out) {
    size_t start = 0, lines = 0;
    double last_p = -INFINITY, last_z = -1;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line[0] == '>') {
            last_p = -INFINITY;
            continue;
        }
        double x, y, z, p;
        char ztext[32];
        ASSERT_EQ(sscanf(line.c_str(), "%lf %lf %lf %31s %lf", &x, &y, &z, ztext, &p), 5) << line;
        ASSERT_TRUE(p > last_p || (p == last_p && z > last_z)) << line;
        last_p = p;
        last_z = z;
        ++lines;
    }
    EXPECT_GT(lines, 0u);
}

TEST(ProjectSortCommand, TinyBudgetGivesTheSameOutputAsMemory) {
    sandbox box;
    struct sort_case {
        bool binary;
        std::vector<std::string> args;
    };
    const sort_case cases[] = {
        {false, {"-C0/0", "-A90", "-N", "-S", "-M", "-Fxyzp"}},
        {true, {"-C0/0", "-A90", "-N", "-S", "-M", "-bi3", "-bo", "-Fxyzpq"}},
    };
    for (const sort_case &c : cases) {
        SCOPED_TRACE(c.binary ? "binary" : "text");
        std::string input = box.root + "/points";
        write_file(input, sort_input(100000, c.binary));
        project_result tiny = run_project(c.args, input, box.root, "4K");
        project_result memory = run_project(c.args, input, box.root, "1G");
        EXPECT_EQ(tiny.status, 0) << tiny.err;
        EXPECT_EQ(memory.status, 0) << memory.err;
        EXPECT_EQ(tiny.err, "");
        EXPECT_GT(tiny.out.size(), 100000u);
        EXPECT_TRUE(tiny.out == memory.out) << "the output depends on the budget";
        if (!c.binary) expect_stable_text_order(tiny.out);
        EXPECT_EQ(directory_entries(box.tmp), std::vector<std::string>{});
    }
}

TEST(ProjectSortCommand, FullTemporaryDiskStopsWithAMessageAndNoOutput) {
    sandbox box;
    std::string input = box.root + "/points";
    write_file(input, sort_input(100000, false, false));
    project_result r = run_project({"-C0/0", "-A90", "-N", "-S", "-Fxyzp"}, input, box.root, "64K", 128 * KiB);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "project: Cannot write temporary file in " + box.tmp + ": File too large\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(directory_entries(box.tmp), std::vector<std::string>{});
}

// A run interrupted while its input is still coming, with runs on disk.
TEST(ProjectSortCommand, InterruptedRunLeavesNoTemporaryFile) {
    std::string points = sort_input(300000, false);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        sandbox box;
        int feed[2];
        ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
        pid_t pid = start_project({"-C0/0", "-A90", "-N", "-S", "-M", "-Fxyzp"}, feed[0], box.root + "/out",
                                  box.root + "/err", "64K");
        close(feed[0]);
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(write(feed[1], points.data(), points.size()), static_cast<ssize_t>(points.size()));
        bool spilled = false;
        for (int tries = 0; tries < 600 && !(spilled = holds_file_in(pid, box.tmp)); ++tries) usleep(50000);
        EXPECT_TRUE(spilled) << "project has runs on disk while it waits for more input";
        kill(pid, sig);
        close(feed[1]);
        EXPECT_EQ(wait_for(pid), 128 + sig) << read_file(box.root + "/err");
        EXPECT_EQ(directory_entries(box.tmp), std::vector<std::string>{});
    }
}

// Points on the sphere with z text, repeated now and then so that p ties,
// in segments when `segments`; as text or as binary records of lon, lat, z.
std::string sphere_input(size_t n, bool binary, bool segments) {
    std::mt19937_64 random(71);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
    std::string text;
    char line[128];
    double x = 0, y = 0;
    for (size_t i = 0; i < n; ++i) {
        if (segments && i % 7000 == 0) text += "> part " + std::to_string(i / 7000) + "\n";
        if (random() % 5) {   // otherwise the point before again
            x = std::round(lon(random) * 1e6) / 1e6;
            y = std::round(lat(random) * 1e6) / 1e6;
        }
        if (binary) {
            double record[3] = {x, y, static_cast<double>(i)};
            text.append(reinterpret_cast<const char *>(record), sizeof record);
        } else {
            snprintf(line, sizeof line, "%.6f %.6f %zu,z%zu\n", x, y, i, i);
            text += line;
        }
    }
    return text;
}

// The records of an unsorted run put in the order -S promises: stable by p
// within each segment, -0 as +0, NaN last. `p` holds the exact p of each
// output record (segment headers included) from the same run with -bo -Fp;
// `width` is a binary record's size, 0 for text lines.
std::string sorted_by_p(const std::string &out, const std::vector<double> &p, size_t width) {
    std::vector<std::string> units;
    for (size_t at = 0; at < out.size();) {
        size_t end = width ? at + width : out.find('\n', at) + 1;
        units.push_back(out.substr(at, end - at));
        at = end;
    }
    EXPECT_EQ(units.size(), p.size());
    auto before = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
    std::string sorted;
    std::vector<size_t> segment;
    auto flush = [&] {
        std::stable_sort(segment.begin(), segment.end(), [&](size_t a, size_t b) { return before(p[a], p[b]); });
        for (size_t i : segment) sorted += units[i];
        segment.clear();
    };
    for (size_t i = 0; i < units.size() && i < p.size(); ++i) {
        if (!width && units[i][0] == '>') {
            flush();
            sorted += units[i];
        } else {
            segment.push_back(i);
        }
    }
    flush();
    return sorted;
}

// -S changes only the order: every column, r and s of the track point
// included, has the bytes of the unsorted run, in memory and with spilled
// runs, on one thread and on several.
TEST(ProjectSortCommand, SortedRecordsAreTheUnsortedOnesInTheOrderOfP) {
    sandbox box;
    struct sort_case {
        const char *name;
        bool binary;
        std::vector<std::string> args;
    };
    const sort_case cases[] = {
        {"sphere, seven columns", false, {"-C10/20", "-E30/40", "-M"}},
        {"sphere, km, dateline", false, {"-C-170/-10", "-A75", "-Q", "-Dg", "-M", "-Fsrqpzyx"}},
        {"ellipsoid", false, {"-C10/20", "-E30/40", "-e", "-M", "-Fxyzpqrs"}},
        {"flat", false, {"-C3/4", "-A30", "-N", "-M"}},
        {"binary", true, {"-C10/20", "-E30/40", "-bi3", "-bo", "-Fxyzpqrs"}},
    };
    const char *threads = getenv("ZEM_THREADS");
    std::string saved_threads = threads ? threads : "";
    for (const sort_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = box.root + "/points";
        write_file(input, sphere_input(30000, c.binary, !c.binary));
        setenv("ZEM_THREADS", "1", 1);
        project_result unsorted = run_project(c.args, input, box.root, "1G");
        std::vector<std::string> p_args;   // the same run, its -F replaced by p alone
        for (const std::string &a : c.args)
            if (a.compare(0, 2, "-F") != 0) p_args.push_back(a);
        p_args.insert(p_args.end(), {"-bo", "-Fp"});
        project_result p_run = run_project(p_args, input, box.root, "1G");
        ASSERT_EQ(unsorted.status, 0) << unsorted.err;
        ASSERT_EQ(p_run.status, 0) << p_run.err;
        std::vector<double> p(p_run.out.size() / sizeof(double));
        memcpy(p.data(), p_run.out.data(), p.size() * sizeof(double));
        size_t width = c.binary ? 7 * sizeof(double) : 0;
        std::string expected = sorted_by_p(unsorted.out, p, width);
        EXPECT_NE(expected, unsorted.out) << "the input is not in the order of p already";
        std::vector<std::string> sort_args = c.args;
        sort_args.push_back("-S");
        for (const char *thread_count : {"1", "2"})
            for (const char *budget : {"64K", "1G"}) {
                SCOPED_TRACE(std::string("threads ") + thread_count + ", budget " + budget);
                setenv("ZEM_THREADS", thread_count, 1);
                project_result sorted = run_project(sort_args, input, box.root, budget);
                EXPECT_EQ(sorted.status, 0) << sorted.err;
                EXPECT_EQ(sorted.err, "");
                EXPECT_TRUE(sorted.out == expected) << "sorted output differs from the unsorted records in p order";
            }
    }
    if (threads)
        setenv("ZEM_THREADS", saved_threads.c_str(), 1);
    else
        unsetenv("ZEM_THREADS");
    EXPECT_EQ(directory_entries(box.tmp), std::vector<std::string>{});
}

}   // namespace
