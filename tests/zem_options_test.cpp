// The common options, coordinates and lengths, and memory of zem.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ready_pages.h"
#include "zem.h"

namespace {

// The options of the test's command line, as a program's main holds them.
zem_common_options options;
zem_defaults_record &zem_defaults = options.defaults;
zem_io_record &zem_io = options.io;

void start(const char *program = "/usr/local/bin/tool") {
    char *argv[] = {const_cast<char *>(program), nullptr};
    zem_begin(1, argv);
    options = zem_default_common_options();
}

struct degrees_case {
    const char *text;
    double expected;   // NaN: refused
};

TEST(ZemParseDegrees, ReadsTheDecimalAndSexagesimalForms) {
    const degrees_case cases[] = {
        {"12.5", 12.5},
        {"-12.5", -12.5},
        {"+7", 7},
        {"12.5W", -12.5},
        {"12.5E", 12.5},
        {"33S", -33},
        {"33N", 33},
        {"12:30", 12.5},
        {"-12:30", -12.5},
        {"-0:30", -0.5},
        {"12:30:36", 12.51},
        {"12:30:36W", -12.51},
        {"10:15.5", 10 + 15.5 / 60},
        {" 45 ", 45},
        {"1e2", 100},
        {"360", 360},
        {"", NAN},
        {"abc", NAN},
        {"12x", NAN},
        {"12:", NAN},
        {":30", NAN},
        {"12:60", NAN},
        {"12:30:60", NAN},
        {"1:2:3:4", NAN},
        {"12.5:30", NAN},
        {"--5", NAN},
        {"inf", NAN},
        {"nan", NAN},
        {"12:-30", NAN},
        {"W", NAN},
        {"1/2", NAN},
        // A sign and a hemisphere letter together: which side was meant?
        {"-33S", NAN},
        {"-10W", NAN},
        {"+10E", NAN},
        {"-12:30w", NAN},
        {"+5n", NAN},
        {"-0W", NAN},
        // Beyond the range of a double: too small reads as 0, as strtod has it; too large is refused.
        {"1e-400", 0},
        {"2e-324", 0},
        {"4.9e-324", 4.9e-324},
        {"1e-400W", 0},
        {"10:1e-999", 10},
        {"1e-99999999999999999999", 0},
        {"1e400", NAN},
        {"1e+400", NAN},
        {"1e99999999999999999999", NAN},
    };
    for (const degrees_case &c : cases) {
        double value = zem_parse_degrees(c.text);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.text << " gave " << value;
        else
            EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
}

// Regression of 2026-12-16 (a37a54d): -C1e-400/0 was refused, where strtod
// reads 0.
TEST(ZemParseDegrees, AnUnderflowingDecimalReadsAsZero) {
    // Long texts, whose digits and exponent together say which side of the range they fall.
    const std::string zeros(400, '0');
    EXPECT_EQ(zem_parse_degrees(("0." + zeros + "1").c_str()), 0);   // 1e-401
    EXPECT_EQ(zem_parse_degrees(("0." + zeros + "1E").c_str()), 0);
    EXPECT_EQ(zem_parse_degrees(("1" + zeros + "e-800").c_str()), 0);   // 1e-400
    EXPECT_EQ(zem_parse_degrees(("1" + zeros + "e-100").c_str()), 1e300);
    EXPECT_EQ(zem_parse_degrees(("0." + zeros + "1e500").c_str()), 1e99);
    EXPECT_TRUE(std::isnan(zem_parse_degrees(("1" + zeros).c_str())));   // 1e400
    EXPECT_TRUE(std::isnan(zem_parse_degrees(("0." + zeros + "1e800").c_str())));
    double negative = zem_parse_degrees("-1e-400");
    EXPECT_EQ(negative, 0);
    EXPECT_TRUE(std::signbit(negative));
}

TEST(ZemParseLength, ReadsUnitsIntoInches) {
    const degrees_case cases[] = {
        {"2", 2},  {"2i", 2},  {"2.54c", 1}, {"72p", 1},   {"0.0254m", 1}, {"-1.5", -1.5}, {"+3", 3},    {"0", 0},
        {"", NAN}, {"c", NAN}, {"2x", NAN},  {"2 i", NAN}, {"1e999", NAN}, {"abc", NAN},   {"2cc", NAN},
    };
    for (const degrees_case &c : cases) {
        double value = zem_parse_length(c.text, 1);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.text << " gave " << value;
        else
            EXPECT_NEAR(value, c.expected, 1e-15) << c.text;
    }
    EXPECT_NEAR(zem_parse_length("2.54", 0), 1, 1e-15) << "centimetres when the unit is not the inch";
}

// The pair of -C, -E, -T (project) and -C, -W (rastplot), split as the
// scan "%[^/]/%s" splits it, or refused when a part does not fit.
TEST(ZemSplitPair, SplitsAsTheSlashScanDoes) {
    struct pair_case {
        std::string text;
        int found;
        std::string first, second;
    };
    const std::string longest(31, '1'), too_long(32, '1');
    const pair_case cases[] = {
        {"", -1, "", ""},
        {"/", 0, "", ""},
        {"/2", 0, "", ""},
        {"1", 1, "1", ""},
        {"1/", 1, "1", ""},
        {"1/ \t", 1, "1", ""},
        {"1/2", 2, "1", "2"},
        {" 1 / 2", 2, " 1 ", "2"},
        {"1/2/3", 2, "1", "2/3"},
        {"1/ 2 3", 2, "1", "2"},
        {"12:30W/45N", 2, "12:30W", "45N"},
        {longest + "/" + longest, 2, longest, longest},
        {too_long + "/1", ZEM_PAIR_TOO_LONG, "", ""},
        {"1/" + too_long, ZEM_PAIR_TOO_LONG, "", ""},
        {too_long, ZEM_PAIR_TOO_LONG, "", ""},
    };
    for (const pair_case &c : cases) {
        char first[32] = "stale", second[32] = "stale";
        int found = zem_split_pair(c.text.c_str(), first, second, sizeof first);
        EXPECT_EQ(found, c.found) << '"' << c.text << '"';
        if (found == ZEM_PAIR_TOO_LONG) continue;   // the first text may be written
        EXPECT_EQ(first, found >= 1 ? c.first : "stale") << c.text;
        EXPECT_EQ(second, found == 2 ? c.second : "stale") << c.text;
    }
}

TEST(ZemBaseName, DropsTheDirectoriesAndNeverGivesAnEmptyName) {
    struct name_case {
        const char *path, *name;
    };
    const name_case cases[] = {
        {"/usr/local/bin/project", "project"},
        {"./rastplot", "rastplot"},
        {"project", "project"},
        {"", "zem"},
        {"bin/", "zem"},
        {"/", "zem"},
        {nullptr, "zem"},
    };
    for (const name_case &c : cases) EXPECT_STREQ(zem_base_name(c.path), c.name) << (c.path ? c.path : "(null)");
}

TEST(ZemBegin, NamesTheProgramWithoutDirectoriesAndResetsTheDefaults) {
    start();
    EXPECT_STREQ(zem_program_name, "tool");
    zem_defaults.verbose = 1;
    zem_io.segment_marker = '%';
    start("plain");
    EXPECT_STREQ(zem_program_name, "plain");
    start("");
    EXPECT_STREQ(zem_program_name, "zem");
    start("plain");
    EXPECT_EQ(zem_defaults.verbose, 0);
    EXPECT_EQ(zem_defaults.n_header_recs, 1);
    EXPECT_STREQ(zem_defaults.number_format, "%.12g");
    EXPECT_EQ(zem_defaults.earth_radius, 6371008.8);
    EXPECT_EQ(zem_defaults.page_end_setting, 1);
    EXPECT_EQ(zem_io.segment_marker, '>');
}

struct option_case {
    const char *item;
    int errors;
};

TEST(ZemCommonOptions, SetTheirEffectOrReportAnError) {
    start();
    const option_case cases[] = {
        {"-H", 0},    {"-H3", 0},   {"-V", 0},    {"-:", 0},  {"-K", 0},    {"-O", 0},   {"-P", 0},  {"-Umy label", 0},
        {"-X2c", 0},  {"-Y-1i", 0}, {"-c3", 0},   {"-x2", 0}, {"-y0.5", 0}, {"-H-1", 1}, {"-Hx", 1}, {"-X", 1},
        {"-Yabc", 1}, {"-c0", 1},   {"-c2.5", 1}, {"-x0", 1}, {"-y-1", 1},  {"-Q", 1},
    };
    testing::internal::CaptureStderr();
    for (const option_case &c : cases) EXPECT_EQ(zem_parse_common_option(options, c.item), c.errors) << c.item;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tool: ZEM SYNTAX ERROR -H option.  Correct syntax: -H[<nrec>]\n"), std::string::npos);
    EXPECT_NE(err.find("tool: ZEM SYNTAX ERROR:  Unrecognized option -Q\n"), std::string::npos);
    EXPECT_EQ(zem_defaults.header, 1);
    EXPECT_EQ(zem_defaults.n_header_recs, 3);
    EXPECT_EQ(zem_defaults.verbose, 1);
    EXPECT_EQ(zem_defaults.xy_toggle, 1);
    EXPECT_EQ(zem_defaults.page_end_setting, 0);
    EXPECT_EQ(zem_defaults.overlay, 1);
    EXPECT_EQ(zem_defaults.portrait, 1);
    EXPECT_EQ(zem_defaults.timestamp, 1);
    EXPECT_STREQ(zem_defaults.timestamp_label, "my label");
    EXPECT_NEAR(zem_defaults.x_shift, 2 / 2.54, 1e-15);
    EXPECT_EQ(zem_defaults.y_shift, -1);
    EXPECT_EQ(options.seen.x_shift_seen, 1);
    EXPECT_EQ(options.seen.y_shift_seen, 1);
    EXPECT_EQ(zem_defaults.copies, 3);
    EXPECT_EQ(zem_defaults.x_scale, 2);
    EXPECT_EQ(zem_defaults.y_scale, 0.5);
    EXPECT_EQ(options.quick_usage, 0);
    EXPECT_EQ(zem_parse_common_option(options, "-"), 0);
    EXPECT_EQ(options.quick_usage, 1);
}

// An argument of two dashes is named whole: "--" alone would not say
// which word was meant.
TEST(ZemCommonOptions, UnknownArgumentsAreNamedAsGiven) {
    start();
    const std::pair<const char *, const char *> cases[] = {
        {"--verbose", "tool: ZEM SYNTAX ERROR:  Unrecognized option --verbose\n"},
        {"--", "tool: ZEM SYNTAX ERROR:  Unrecognized option --\n"},
        {"-R0/1/0/1", "tool: ZEM SYNTAX ERROR:  Unrecognized option -R\n"},
    };
    for (const auto &[argument, message] : cases) {
        testing::internal::CaptureStderr();
        zem_report_unknown_argument(argument);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
        testing::internal::CaptureStderr();
        EXPECT_EQ(zem_parse_common_option(options, argument), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    }
}

TEST(ZemBinaryOption, ReadsPrecisionAndColumns) {
    struct binary_case {
        const char *text;
        int errors, binary_in, single_in, columns, binary_out, single_out;
    };
    const binary_case cases[] = {
        {"i", 0, 1, 0, 0, 0, 0},      {"is", 0, 1, 1, 0, 0, 0},  {"i3", 0, 1, 0, 3, 0, 0},  {"is4", 0, 1, 1, 4, 0, 0},
        {"id5", 0, 1, 0, 5, 0, 0},    {"o", 0, 0, 0, 0, 1, 0},   {"os", 0, 0, 0, 0, 1, 1},  {"", 1, 0, 0, 0, 0, 0},
        {"x", 1, 0, 0, 0, 0, 0},      {"i-3", 1, 0, 0, 0, 0, 0}, {"i3x", 1, 0, 0, 0, 0, 0}, {"o3", 1, 0, 0, 0, 0, 0},
        {"i99999", 1, 0, 0, 0, 0, 0},
    };
    for (const binary_case &c : cases) {
        start();
        testing::internal::CaptureStderr();
        EXPECT_EQ(zem_parse_binary_option(zem_io, c.text), c.errors) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.errors == 0) << c.text;
        EXPECT_EQ(zem_io.binary_in, c.binary_in) << c.text;
        EXPECT_EQ(zem_io.single_in, c.single_in) << c.text;
        EXPECT_EQ(zem_io.binary_columns, c.columns) << c.text;
        EXPECT_EQ(zem_io.binary_out, c.binary_out) << c.text;
        EXPECT_EQ(zem_io.single_out, c.single_out) << c.text;
    }
}

TEST(ZemSegmentOption, SetsTheMarker) {
    start();
    zem_parse_segment_option(zem_io, "");
    EXPECT_EQ(zem_io.multi_segment, 1);
    EXPECT_EQ(zem_io.segment_marker, '>');
    zem_parse_segment_option(zem_io, "%");
    EXPECT_EQ(zem_io.segment_marker, '%');
}

TEST(ZemMemory, GrowsKeepingContentsAndZeroingTheRest) {
    auto *block = static_cast<unsigned char *>(zem_memory(nullptr, 10, 1, "t"));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0);
    memset(block, 7, 10);
    block = static_cast<unsigned char *>(zem_memory(block, 100000, 1, "t"));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(block[i], 7);
    for (int i = 10; i < 100000; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    zem_free(block);
    zem_free(nullptr);
}

// A new block is zero whether it reuses memory just freed or comes fresh
// from the system.
TEST(ZemMemory, NewBlocksAreZeroSmallOrLargeAndAfterAFree) {
    for (size_t size : {size_t(48), size_t(4000), size_t(3) << 20}) {
        auto *used = static_cast<unsigned char *>(zem_memory(nullptr, size, 1, "t"));
        memset(used, 0xa5, size);
        zem_free(used);
        auto *block = static_cast<unsigned char *>(zem_memory(nullptr, size, 1, "t"));
        size_t nonzero = 0;
        for (size_t i = 0; i < size; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        zem_free(block);
    }
}

// Pages made ahead are present afterwards, with their bytes as they were;
// only the whole pages inside the range are touched.
TEST(ZemReadyPages, MakesTheWholePagesInsideARangeKeepingTheirBytes) {
    const size_t page = zem_page_size(), pages = 24;
    ASSERT_GT(page, 0u);
    void *mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto *bytes = static_cast<unsigned char *>(mapped);
    memset(bytes, 0x5a, page);   // the first page holds data; the rest is untouched
    std::vector<unsigned char> present(pages);
    ASSERT_EQ(mincore(mapped, pages * page, present.data()), 0);
    EXPECT_EQ(present[pages - 1] & 1, 0) << "a page never written is not there yet";
    // From inside the first page to inside the last: pages 1 to 22 are the
    // whole ones.
    if (zem_make_pages(bytes + 100, pages * page - 200)) {
        ASSERT_EQ(mincore(mapped, pages * page, present.data()), 0);
        for (size_t i = 1; i + 1 < pages; ++i) EXPECT_EQ(present[i] & 1, 1) << "page " << i;
        EXPECT_EQ(present[pages - 1] & 1, 0) << "the last page is only partly inside";
    }
    for (size_t i = 0; i < page; ++i) ASSERT_EQ(bytes[i], 0x5a);
    for (size_t i = page; i < pages * page; ++i) ASSERT_EQ(bytes[i], 0);
    EXPECT_TRUE(zem_make_pages(bytes + 1, page - 2)) << "no whole page: nothing to do";
    munmap(mapped, pages * page);
}

// The library hands exhaustion to the handler its caller set, with the
// message; a thread's own handler comes before the process's.
struct memory_refused {
    std::string message;
};

[[noreturn]] void throw_refusal(void *context, const char *message) {
    if (context) ++*static_cast<int *>(context);
    throw memory_refused{message};
}

std::string refusal_of(size_t count, size_t size) {
    try {
        zem_memory(nullptr, count, size, "prog");
    } catch (const memory_refused &refused) {
        return refused.message;
    }
    return "no refusal";
}

TEST(ZemMemory, RefusalGoesToTheCallersHandlerWithItsMessage) {
    int process_calls = 0, thread_calls = 0;
    zem_memory_failure_handler kept = zem_set_memory_failure_handler({throw_refusal, &process_calls});
    EXPECT_EQ(refusal_of(SIZE_MAX / 2, 4),
              "prog: Could not allocate memory for " + std::to_string(SIZE_MAX / 2) + " items of 4 bytes\n");
    EXPECT_EQ(process_calls, 1);
    zem_set_thread_memory_failure_handler({throw_refusal, &thread_calls});
    EXPECT_EQ(refusal_of(3, SIZE_MAX),
              "prog: Could not allocate memory for 3 items of " + std::to_string(SIZE_MAX) + " bytes\n");
    EXPECT_EQ(thread_calls, 1);
    EXPECT_EQ(process_calls, 1);
    zem_set_thread_memory_failure_handler({nullptr, nullptr});
    // With none, std::bad_alloc, which the Python module raises as MemoryError.
    zem_set_memory_failure_handler({nullptr, nullptr});
    EXPECT_THROW(zem_memory(nullptr, SIZE_MAX / 2, 4, "prog"), std::bad_alloc);
    zem_set_memory_failure_handler(kept);
}

// A program's contract, as zem_begin sets it up: the message and status 1.
TEST(ZemMemoryDeathTest, RefusesAnOverflowingSizeWithAMessage) {
    EXPECT_EXIT((start("/bin/x"), zem_memory(nullptr, SIZE_MAX / 2, 4, "prog")), testing::ExitedWithCode(1),
                "prog: Could not allocate memory");
}

// A request for more room than any buffer can have, as a length gone wrong
// gives: the message and status 1, not a doubling that wraps and spins.
void ask_for_room(size_t count) {
    start("/bin/prog");
    zem_buffer buffer = {nullptr, 0, 0};
    zem_buffer_room(&buffer, 100);
    buffer.length = 10;
    zem_buffer_room(&buffer, count);
}

TEST(ZemMemoryDeathTest, BufferRoomBeyondTheAddressSpaceIsRefused) {
    // Sizes zem_memory refuses before asking the allocator, which AddressSanitizer would stop itself.
    for (size_t count : {SIZE_MAX, SIZE_MAX - 9, SIZE_MAX - 22})
        EXPECT_EXIT(ask_for_room(count), testing::ExitedWithCode(1), "prog: Could not allocate memory") << count;
}

// operator new, as a std::string or a vector uses it, ends the run as
// zem_memory does once zem_begin has run: message, status 1, no abort.
TEST(ZemMemoryDeathTest, ExhaustionInOperatorNewIsReportedNotAborted) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports a failing allocation itself";
#else
    const size_t impossible = size_t{1} << 50;   // beyond any address space
    EXPECT_EXIT(
        {
            start("/bin/prog");
            std::string huge(impossible, '9');
            fprintf(stderr, "allocated %c\n", huge[impossible / 2]);
        },
        testing::ExitedWithCode(1), "^prog: Could not allocate memory\n$");
    EXPECT_EXIT(
        {
            start("/bin/prog");
            volatile char *block = new char[impossible];
            block[0] = 1;
        },
        testing::ExitedWithCode(1), "^prog: Could not allocate memory\n$");
#endif
}

TEST(ZemBegin, IgnoresTheSignalsThatWouldKillAWriterSilently) {
    start();
    for (int signal_number : {SIGPIPE, SIGXFSZ}) {
        struct sigaction action;
        ASSERT_EQ(sigaction(signal_number, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_IGN) << signal_number;
    }
}

TEST(ZemCommonUsage, PrintsALineForEveryLetterOfTheFamily) {
    for (char letter : std::string("HMV:inoKOPUXc.")) {
        // The close prints only after a line that took a length.
        std::string letters = letter == '.' ? "X." : std::string(1, letter);
        testing::internal::CaptureStderr();
        zem_print_common_usage(letters.c_str());
        std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text.rfind("\t", 0), 0u) << letter;
        EXPECT_EQ(text.back(), '\n') << letter;
    }
    testing::internal::CaptureStderr();
    zem_print_common_usage("Z");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The closing '.' adds the note on length units only to a text that showed
// an option taking lengths (-X -Y): rastplot's, not project's.
TEST(ZemCommonUsage, NotesLengthUnitsOnlyAfterALengthOption) {
    const std::string note = "\t(Lengths take a unit: c (cm), i (inch), m (metre), p (point) [i].)\n";
    auto printed = [](const char *letters) {
        testing::internal::CaptureStderr();
        zem_print_common_usage(letters);
        return testing::internal::GetCapturedStderr();
    };
    const std::string project_lines = printed(":ino");
    EXPECT_EQ(printed(":ino."), project_lines) << "project's common lines";
    const std::string rastplot_lines = printed("OPUVXc");
    EXPECT_EQ(printed("OPUVXc."), rastplot_lines + note) << "rastplot's common lines";
    EXPECT_EQ(printed("."), "") << "the note belongs to the call that showed -X";
}

}   // namespace
