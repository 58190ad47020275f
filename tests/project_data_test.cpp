// project on data, run as a user runs it: sources, header lines, segments,
// selection, sorting, columns, text and binary records, and the failures
// of record input.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "project_test_support.h"

namespace {

// The flat frame -N -C0/0 -A90 has p = x, q = y, r = p and s = 0 exactly,
// so every number of its output is known to the last digit.
const std::vector<std::string> flat = {"-N", "-C0/0", "-A90"};

// The base arguments come in by value, so the shared flat vector keeps its three options however
// many cases extend it. The extras go after them: with(flat, {"-Fpq"}) runs -N -C0/0 -A90 -Fpq.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One run that must succeed: input goes to standard input and out is the complete expected
// standard output, compared byte for byte, tabs and newlines included.
struct text_case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
};

// Success here also means silence: a message on standard error fails the case even when the output
// is right, so rows that expect a message belong in expect_fault_cases. The checks are EXPECT and
// not ASSERT, so one bad row does not hide the rows after it.
void expect_text_cases(const std::vector<text_case> &cases) {
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_project(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Without -F the columns are x y z p q r s, with z left out when the record has two columns.
// Everything after the second field is one z text, so the three blanks in "-100   7.5" survive
// while the separators around x and y become tabs.
TEST(ProjectData, DefaultColumnsOfAsciiInput) {
    expect_text_cases({
        {"two columns: x y p q r s", flat, "3 4\n", "3\t4\t3\t4\t3\t0\n"},
        {"three columns: the z text after y", flat, "3 4 -100\n", "3\t4\t-100\t3\t4\t3\t0\n"},
        {"four columns: z text keeps its blanks", flat, "3 4 -100   7.5\n", "3\t4\t-100   7.5\t3\t4\t3\t0\n"},
        {"tabs inside the z text stay", flat, "3\t4\t-100\t7.5\n", "3\t4\t-100\t7.5\t3\t4\t3\t0\n"},
        {"comments and blank lines are skipped", flat, "# x y\n\n3 4\n", "3\t4\t3\t4\t3\t0\n"},
        {"standard input read once, in order", flat, "1 0\n-2 5\n", "1\t0\t1\t0\t1\t0\n-2\t5\t-2\t5\t-2\t0\n"},
    });
}

// Commas may separate fields on input, but the output is tab-separated as usual. The z text comes
// through with its words and inner blanks, so it is not parsed as numbers on the way from text to
// text.
TEST(ProjectData, CommaSeparatedInputWithTextColumns) {
    program_result r = run_project(with(flat, {project_data + "commas.txt"}));
    EXPECT_EQ(r.out, "1\t2\tALPHA   7.5\t1\t2\t1\t0\n"
                     "3\t4\tBRAVO   8.25\t3\t4\t3\t0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The letters of -F are written in the order given and may repeat. A z stands for all the
// remaining columns at once: for "3 4 9 10", -Fsrqpzyx writes "9 10" as a single field between p
// and y.
TEST(ProjectData, ColumnChoiceAndOrder) {
    expect_text_cases({
        {"-Fpq", with(flat, {"-Fpq"}), "3 4 9\n", "3\t4\n"},
        {"-Fzyx", with(flat, {"-Fzyx"}), "3 4 9\n", "9\t4\t3\n"},
        {"-Fsrqpzyx", with(flat, {"-Fsrqpzyx"}), "3 4 9 10\n", "0\t3\t4\t3\t9 10\t4\t3\n"},
        {"-Fxx", with(flat, {"-Fxx"}), "3 4 9\n", "3\t3\n"},
        {"-Fq on two columns", with(flat, {"-Fq"}), "3 4\n", "4\n"},
        {"-Fzr with text z columns", with(flat, {"-Fzr"}), "3 4 a b\n", "a b\t3\n"},
    });
}

// -: concerns the input alone. From "20 10 5" the program takes y = 20 and x = 10, and the default
// output still starts with x, so the line begins 10, 20. The z column keeps its place.
TEST(ProjectData, InputOrderSwap) {
    expect_text_cases({
        {"-: takes y x z", with(flat, {"-:"}), "20 10 5\n", "10\t20\t5\t10\t20\t10\t0\n"},
        {"-: with two columns", with(flat, {"-:", "-Fxyp"}), "20 10\n", "10\t20\t10\n"},
    });
}

// Both ends of a window are inside it: p = 1 and p = 3 pass -L1/3, while 0.999 and 3.001 do not.
// -L looks at p only, so q = 1.001 passes it, and -W looks at q only. Bounds given as 3/1 form an
// empty window and the run still succeeds with status 0.
TEST(ProjectData, LengthAndWidthBoundsBelongToTheWindow) {
    const std::string points = "0.999 0\n1 0\n3 1\n3.001 0\n2 1.001\n2 -1\n2 -1.001\n";
    expect_text_cases({
        {"-L1/3", with(flat, {"-L1/3", "-Fxy"}), points, "1\t0\n3\t1\n2\t1.001\n2\t-1\n2\t-1.001\n"},
        {"-W-1/1", with(flat, {"-W-1/1", "-Fxy"}), points, "0.999\t0\n1\t0\n3\t1\n3.001\t0\n2\t-1\n"},
        {"both windows", with(flat, {"-L1/3", "-W-1/1", "-Fxy"}), points, "1\t0\n3\t1\n2\t-1\n"},
        {"-L in the wrong order keeps nothing", with(flat, {"-L3/1", "-Fxy"}), points, ""},
    });
}

// A point whose p or q is NaN has no position on the track: it lies in no
// window. Without a window it is written as it is.
TEST(ProjectData, PointsWithoutAPositionLieInNoWindow) {
    // With -L1/3 the point 2 0 is the one left. The sphere row adds the point 1 1, which does have
    // a position, but with p and q near 1 it lies outside 100/200 and 50/60, so nothing is written
    // there. In text output a NaN is spelt nan, whatever its case in the input.
    const std::string points = "NaN 5\n2 0\n5 NaN\n";
    expect_text_cases({
        {"-L", with(flat, {"-L1/3", "-Fxypq"}), points, "2\t0\t2\t0\n"},
        {"-W", with(flat, {"-W-1/1", "-Fxypq"}), points, "2\t0\t2\t0\n"},
        {"-Lw", {"-N", "-C0/0", "-E4/0", "-Lw", "-Fxypq"}, points, "2\t0\t2\t0\n"},
        {"-S -L", with(flat, {"-L1/3", "-S", "-Fxypq"}), points, "2\t0\t2\t0\n"},
        {"sphere, both windows", {"-C0/0", "-A90", "-L100/200", "-W50/60", "-Fxypq"}, "NaN 5\n1 1\n", ""},
        {"no window", with(flat, {"-Fxy"}), points, "nan\t5\n2\t0\n5\tnan\n"},
    });
}

// -Lw takes its window from the track itself, here 0 to 4 from -C0/0 to -E4/0. Both end points are
// kept, -0.5 and 4.5 are dropped, and q plays no part: the point 2 7 stays although it is 7 away
// from the track.
TEST(ProjectData, WithinSpanOnTheFlat) {
    program_result r = run_project({"-N", "-C0/0", "-E4/0", "-Lw", "-Fp"}, "-0.5 1\n0 0\n2 7\n4 -3\n4.5 0\n");
    EXPECT_EQ(r.out, "0\n2\n4\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ProjectData, WithinSpanOnTheSphere) {
    sphere_frame f = frame_from_end(10, 20, 30, 40);
    // The length of the track is the angle between its two end points: the arc cosine of the dot
    // product of their vectors, turned from radians into degrees.
    double span = std::acos(dot(from_lonlat(10, 20), from_lonlat(30, 40))) / degree;
    std::string input;
    // Points are laid out by their distance along the track, 3 degrees to its side. The first lies
    // before the start, the last two beyond the end, and the three between must survive. The inner
    // ones keep half a degree from the ends, so rounding cannot move them across a bound.
    const double along[] = {-1, 0.5, 13, span - 0.5, span + 1, 200};
    for (double p : along) {
        double lon, lat;
        off_track(f, p, 3, &lon, &lat);
        input += g12(lon) + " " + g12(lat) + "\n";
    }
    program_result r = run_project({"-C10/20", "-E30/40", "-Lw", "-Fp"}, input);
    auto rows = parse_rows(r.out);
    // An ASSERT, because the lines below index three rows and would read past the end if fewer
    // came back.
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_NEAR(rows[0][0], 0.5, 1e-9);
    EXPECT_NEAR(rows[1][0], 13, 1e-9);
    EXPECT_NEAR(rows[2][0], span - 0.5, 1e-9);
    EXPECT_EQ(r.status, 0);
}

// p, q, r, s of points around three frames, against the frame computed in
// the test.
TEST(ProjectData, SphericalNumbersMatchAnIndependentModel) {
    // The same frame is described twice, once as options for the program and once as the frame
    // built by the test helpers; the two must agree or the comparison means nothing. The three
    // rows cover the ways to fix a track: an end point, an azimuth and a pole.
    struct frame_case {
        const char *name;
        std::vector<std::string> args;
        sphere_frame frame;
    };
    const std::vector<frame_case> cases = {
        {"-C10/20 -E30/40", {"-C10/20", "-E30/40"}, frame_from_end(10, 20, 30, 40)},
        {"-C-30/45 -A60", {"-C-30/45", "-A60"}, frame_from_azimuth(-30, 45, 60)},
        {"-C0/30 -T20/70", {"-C0/30", "-T20/70"}, frame_from_pole(0, 30, 20, 70)},
    };
    // The points include the end of the first track (30, 40) and places far from the tracks, on
    // both sides of the equator and of the zero meridian, so that signs and quadrants are
    // exercised.
    const double points[][2] = {{12, 21}, {30, 40}, {-170, -10}, {45.5, -60.25}, {100, 80}, {-30, 46}};
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input;
        // The constant z puts a text column between the coordinates and the computed numbers,
        // which is why p starts at field 3 and not at field 2 below.
        for (auto &pt : points) input += g12(pt[0]) + " " + g12(pt[1]) + " z\n";
        program_result r = run_project(c.args, input);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = split(r.out, '\n');
        // One line per point and seven fields per line are asserted first, since the loops index
        // both points and fields without further checks.
        ASSERT_EQ(lines.size(), std::size(points));
        for (size_t i = 0; i < lines.size(); ++i) {
            std::vector<std::string> f = split(lines[i], '\t');
            ASSERT_EQ(f.size(), 7u) << lines[i];
            EXPECT_EQ(f[0], g12(points[i][0]));
            EXPECT_EQ(f[1], g12(points[i][1]));
            EXPECT_EQ(f[2], "z");
            // The model starts from the point as written in the table, while the program sees it
            // after printing and reading. The tolerance depends on the expected value, because the
            // output carries a limited number of digits.
            track_coordinates t = on_track(c.frame, points[i][0], points[i][1]);
            const double expected[4] = {t.p, t.q, t.r, t.s};
            for (size_t k = 0; k < 4; ++k) {
                double got = std::strtod(f[3 + k].c_str(), nullptr);
                EXPECT_NEAR(got, expected[k], printed_tolerance(expected[k])) << "column " << 3 + k;
            }
        }
    }
}

// With -Q the distances p and q are in kilometres, but r and s are a longitude and a latitude and
// stay in degrees. The expected row therefore multiplies the first two by km_per_degree and leaves
// the others alone.
TEST(ProjectData, KilometresScalePAndQOnly) {
    sphere_frame f = frame_from_end(10, 20, 30, 40);
    const double points[][2] = {{12, 21}, {25, 38}, {0, 0}};
    std::string input;
    for (auto &pt : points) input += g12(pt[0]) + "\t" + g12(pt[1]) + "\n";
    program_result r = run_project({"-C10/20", "-E30/40", "-Q", "-Fpqrs"}, input);
    auto rows = parse_rows(r.out);
    ASSERT_EQ(rows.size(), std::size(points));
    for (size_t i = 0; i < rows.size(); ++i) {
        track_coordinates t = on_track(f, points[i][0], points[i][1]);
        const double expected[4] = {t.p * km_per_degree, t.q * km_per_degree, t.r, t.s};
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(rows[i][k], expected[k], printed_tolerance(expected[k])) << k;
    }
    // The window is in km too: 1500 km along the track is about 13.5 degrees.
    r = run_project({"-C10/20", "-E30/40", "-Q", "-L0/1500", "-Fx"}, input);
    // The point 12 21 is about 2 degrees from the start and passes. The point 25 38 lies more than
    // 2000 km along the track and 0 0 lies behind the start, so both go. Were the bounds taken as
    // degrees, 25 would be printed too.
    EXPECT_EQ(r.out, "12\n");
}

// The two options each move r in one direction: -Dg adds full turns to negative values and leaves
// 400 and 550 as they are, while -Dd takes full turns off values above 180 and leaves -370 as it
// is. The value 180 itself is not moved by either.
TEST(ProjectData, DiscontinuityOfR) {
    // Given together, -Dg acts before -Dd: -370 is raised to 350 and then lowered to -10, and -200
    // is raised to 160 and stays there. The opposite order would end at 350 for the first value.
    // The last row also shows that -DD is read as -Dd.
    const std::string input = "-10 0\n-370 0\n400 0\n190 0\n550 0\n180 0\n-200 0\n";
    expect_text_cases({
        {"none", with(flat, {"-Fr"}), input, "-10\n-370\n400\n190\n550\n180\n-200\n"},
        {"-Dg", with(flat, {"-Fr", "-Dg"}), input, "350\n350\n400\n190\n550\n180\n160\n"},
        {"-Dd", with(flat, {"-Fr", "-Dd"}), input, "-10\n-370\n40\n-170\n-170\n180\n-200\n"},
        {"-Dg -DD", with(flat, {"-Fr", "-Dg", "-DD"}), input, "-10\n-10\n40\n-170\n-170\n180\n160\n"},
    });
}

// On the flat p equals x, so the sort order can be read from the x column. Sorting stops at
// segment borders: each header stays ahead of its own points, and z travels with its record.
TEST(ProjectData, SortByPWithinEachSegment) {
    program_result r = run_project(with(flat, {"-M", "-S", "-Fxz", project_data + "segments.txt"}));
    EXPECT_EQ(r.out, "> first leg\n0\t0\n1\t10\n2\t20\n> second leg\n3\t30\n5\t50\n");
    EXPECT_EQ(r.status, 0);
    // The same file without -S comes out in file order, which shows that the order above is the
    // work of the sort and not of the data.
    r = run_project(with(flat, {"-M", "-Fxz", project_data + "segments.txt"}));
    EXPECT_EQ(r.out, "> first leg\n2\t20\n0\t0\n1\t10\n> second leg\n5\t50\n3\t30\n");
}

// A NaN compares false with everything, so a plain "less than" is not a valid ordering once one is
// present. The point must neither disturb the others nor vanish: five records go in and five come
// out, the two with p = 1 included.
TEST(ProjectData, SortPutsNotANumberLast) {
    program_result r = run_project(with(flat, {"-S", "-Fx"}), "3 0\nnan 0\n1 0\n2 0\n1 5\n");
    EXPECT_EQ(r.out, "1\n1\n2\n3\nnan\n");
    EXPECT_EQ(r.status, 0);
}

// The whole order of -S on p: infinities at their ends, NaN after them,
// -0 equal to 0 (so the two stay in input order, either way round).
TEST(ProjectData, SortOrdersInfinitiesZerosAndNotANumber) {
    struct sort_case {
        const char *input, *output;
    };
    // The second row is needed for the zeros. In the first, -0 comes before 0 in the input, which
    // a sort by sign bit would produce as well; in the second 0 comes first and must stay first.
    const sort_case cases[] = {
        {"inf 0\n-0 0\nnan 0\n0 0\n-inf 0\n1e308 0\n-1e308 0\n", "-inf\n-1e+308\n-0\n0\n1e+308\ninf\nnan\n"},
        {"0 0\nnan 0\n-0 0\ninf 0\n", "0\n-0\ninf\nnan\n"},
    };
    for (const sort_case &c : cases) {
        program_result r = run_project(with(flat, {"-S", "-Fx"}), c.input);
        EXPECT_EQ(r.out, c.output) << c.input;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ProjectData, SegmentHeaderBeforeAnyRecord) {
    // The first record of the run is a header: the z columns still come
    // from the records, not from the count still being learnt.
    program_result r = run_project(with(flat, {"-M"}), "> start\n1 0 5\n>\n2 0 6 \n");
    // The trailing blank of "2 0 6 " belongs to the z text and is written before the next tab. A
    // bare > is a header too and is passed on as it is.
    EXPECT_EQ(r.out, "> start\n1\t0\t5\t1\t0\t1\t0\n>\n2\t0\t6 \t2\t0\t2\t0\n");
    EXPECT_EQ(r.status, 0);
    // Asking for z is not an error while no data record has been seen, since headers say nothing
    // about the number of columns.
    r = run_project(with(flat, {"-M", "-Fxz"}), "> only headers\n>\n");
    EXPECT_EQ(r.out, "> only headers\n>\n");
    EXPECT_EQ(r.status, 0);
    // The first data record settles it: two columns leave nothing for z, and the run stops. The
    // header was already written by then and stays in the output.
    r = run_project(with(flat, {"-M", "-Fxz"}), "> a\n1 2\n");
    EXPECT_EQ(r.out, "> a\n");
    EXPECT_EQ(r.err, "project: No data columns, cannot use z flag in -F\n");
    EXPECT_EQ(r.status, 1);
}

// The first three words of the header line label x, y and z, and p, q, r, s are labelled by their
// own letters. The line goes out when the first segment is written, once per run, though -H skips
// header lines in each file.
TEST(ProjectData, HeaderLinesGiveTheLabelLineOnce) {
    // A missing word leaves its label empty but keeps the tab: "lon" with -Fxyzp gives lon, two
    // empty fields and p. Records that all fall outside the window still bring out the label line,
    // while a source with no records does not, and its labels give way to those of the next
    // source.
    expect_text_cases({
        {"-H3: labels from the first line, two lines skipped",
         with(flat, {"-H3", "-Fxyzpqrs", project_data + "header_three.txt"}), "",
         "lon\tlat\tdepth\tp\tq\tr\ts\n1\t0\t5\t1\t0\t1\t0\n2\t0\t6\t2\t0\t2\t0\n"},
        {"-H: one line, the z label once", with(flat, {"-H", "-Fqzp"}), "x y z\n1 2 3 4\n", "q\tz\tp\n2\t3 4\t1\n"},
        {"two files: one label line, from the first flushed source",
         with(flat, {"-H", "-Fxz", project_data + "header_one.txt", project_data + "header_other.txt"}), "",
         "lon\tdepth\n1\t5\n3\t7\n"},
        {"a source with only its header flushes nothing",
         with(flat, {"-H", "-Fxyz", project_data + "header_only.txt", project_data + "header_other.txt"}), "",
         "easting\tnorthing\tgravity\n3\t0\t7\n"},
        {"fewer than three words leave labels empty", with(flat, {"-H", "-Fxyzp"}), "lon\n1 2 3\n",
         "lon\t\t\tp\n1\t2\t3\t1\n"},
        {"a segment header comes before the label line", with(flat, {"-H", "-M", "-Fxp"}), "a b\n> s\n1 0\n",
         "> s\na\tp\n1\t1\n"},
        {"an empty segment still writes the label line", with(flat, {"-H", "-L5/6", "-Fxp"}), "a b\n1 0\n", "a\tp\n"},
    });
}

TEST(ProjectData, HeaderWordsAreCutTo63Characters) {
    // The word has 70 characters, 7 more than a label holds. The surplus is dropped and does not
    // spill into the next label, which must still be y.
    std::string word(70, 'w');
    program_result r = run_project(with(flat, {"-H", "-Fxy"}), word + " y\n1 2\n");
    EXPECT_EQ(r.out, std::string(63, 'w') + "\ty\n1\t2\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ProjectData, NoLabelLineInBinaryOutput) {
    program_result r = run_project(with(flat, {"-H", "-bo", "-Fxp"}), "a b\n1 0\n");
    // The header line is still skipped on input, but no label text may enter the output, as it
    // would shift the records that follow. The point 1 0 gives exactly two doubles, x = 1 and p =
    // 1.
    EXPECT_EQ(decode_binary<double>(r.out), (std::vector<double>{1, 1}));
    EXPECT_EQ(r.status, 0);
}

TEST(ProjectData, SeveralFilesWithAnUnreadableOne) {
    std::string missing = scratch_dir() + "/no such file.txt";
    program_result r = run_project(
        with(flat, {"-Fxz", project_data + "three_columns.txt", missing, project_data + "three_columns.txt"}));
    // The same file is named before and after the missing one, so its two records must appear
    // twice: an unreadable source is passed over and the sources after it are still read.
    EXPECT_EQ(r.out, "1\t5\n2\t6\n1\t5\n2\t6\n");
    EXPECT_EQ(r.err, "project: Cannot open file " + missing + "\n");
    EXPECT_EQ(r.status, 1);   // the others are read, but the run is not a success

    r = run_project(with(flat, {"-V", "-L1.5/9", "-Fx", project_data + "three_columns.txt", missing}));
    EXPECT_EQ(r.out, "2\n");
    // The messages follow the order of the work. A file is announced only once it is open, so the
    // missing one gets its error and no "Working on" line, and the summary still closes the run.
    // Of the x values 1 and 2, one lies in 1.5/9: 2 read, 1 used.
    EXPECT_EQ(r.err, "project: Working on file " + project_data + "three_columns.txt\n" + "project: Cannot open file " +
                         missing + "\nproject: 2 read, 1 used\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ProjectData, EmptySourcesWriteNothing) {
    struct empty_case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string empty = project_data + "empty.txt", header_only = project_data + "header_only.txt";
    // No records means success and empty output in each row, without a label line under -H. With
    // -Fz there is no complaint either, as no record has shown that z columns are lacking. Only -V
    // writes messages, and standard input has no file name to announce.
    const std::vector<empty_case> cases = {
        {"empty file", with(flat, {empty}), ""},
        {"empty file, -H", with(flat, {"-H", empty}), ""},
        {"header only, -H", with(flat, {"-H", header_only}), ""},
        {"empty standard input, -V", with(flat, {"-V"}), "project: 0 read, 0 used\n"},
        {"empty file, -V", with(flat, {"-V", empty}),
         "project: Working on file " + empty + "\nproject: 0 read, 0 used\n"},
        {"empty file, -Fz", with(flat, {"-Fz", empty}), ""},
    };
    for (const empty_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_project(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
    }
}

// Read counts each data record and used counts those inside the window: of five, the values 2, 3
// and 2.5 lie in 2/3. The summary goes to standard error, so it does not mix with the data.
TEST(ProjectData, VerboseSummaryCountsReadAndUsed) {
    program_result r = run_project(with(flat, {"-V", "-L2/3", "-Fx"}), "1 0\n2 0\n3 0\n4 0\n2.5 1\n");
    EXPECT_EQ(r.out, "2\n3\n2.5\n");
    EXPECT_EQ(r.err, "project: 5 read, 3 used\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ProjectData, FieldCountMismatchStopsTheRun) {
    program_result r = run_project(with(flat, {"-M", "-Fxz", project_data + "mismatch.txt"}));
    // Like any filter: what came before the bad record is written.
    EXPECT_EQ(r.out, "1\t5\n2\t6\n> second\n3\t7\n");
    // The expected count comes from the first record. The number after "near line" equals the
    // records taken before the bad one: three were written, and the segment header between them is
    // not counted. The latitude messages further down count lines differently, with headers and
    // comments included.
    EXPECT_EQ(r.err, "project: Mismatch between actual (4) and expected (3) fields near line 3\n");
    EXPECT_EQ(r.status, 1);

    // The count carries over from source to source, and so does the line count.
    r = run_project(with(flat, {"-Fx", project_data + "three_columns.txt", project_data + "four_columns.txt"}));
    // The first file gives two records of three fields, and the first record of the second file
    // has four. Starting a new file does not start a new count, so the run ends there with the
    // first file's output written.
    EXPECT_EQ(r.out, "1\n2\n");
    EXPECT_EQ(r.err, "project: Mismatch between actual (4) and expected (3) fields near line 2\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ProjectData, ZAskedForWithoutZColumns) {
    program_result r = run_project(with(flat, {"-Fxz"}), "1 2\n3 4\n");
    // The check comes before the first record is written, so not even its x column appears.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "project: No data columns, cannot use z flag in -F\n");
    EXPECT_EQ(r.status, 1);
    r = run_project(with(flat, {"-Fxz", project_data + "three_columns.txt"}));
    EXPECT_EQ(r.out, "1\t5\n2\t6\n");
    EXPECT_EQ(r.status, 0);
    // For binary input the option itself gives the column count, and -bi2 leaves no room for z.
    r = run_project(with(flat, {"-bi2", "-Fz"}), binary_bytes<double>({1, 2}));
    EXPECT_EQ(r.err, "project: No data columns, cannot use z flag in -F\n");
    EXPECT_EQ(r.status, 1);
}

// A run that ends at a record: what came before it is written, then the
// message, and the status is 1.
struct fault_case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    // Usually 1. Rows with 0 mark the other side of a limit: input close to a failing case that
    // must still be accepted, with an empty err.
    int status;
};

// Like expect_text_cases, but the message and the status come from the row. The error text is
// compared whole, so an extra or a missing line of explanation fails the case.
void expect_fault_cases(const std::vector<fault_case> &cases) {
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_project(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// y is a latitude on the sphere and the ellipsoid (the first column with
// -:): beyond the poles it is most often a longitude and a latitude
// swapped, or decimal commas, and the record ends the run, named and shown.
// The x and y columns come out as they went in, so the output is known.
TEST(ProjectData, LatitudeBeyondThePolesEndsTheRun) {
    const std::vector<std::string> sphere = {"-C0/0", "-A45", "-Fxy"};
    // Each case adds the line number and the offending line as it was read, for example "2: 35
    // 140". The number is that of the line in its own file.
    const std::string beyond = "project: Latitude out of range (-90 to 90) in line ";
    // This second message follows when commas inside numbers have split them into fields. In
    // "141,0368 36,7984 101,5 2,3" the second field is 0368, so y is read as 368, far beyond the
    // pole.
    const std::string commas = "project: Commas separate fields; decimal commas are not read\n";
    std::string dir = scratch_dir();
    write_file(dir + "/good.txt", "1 2\n");
    write_file(dir + "/swapped.txt", "3 4\n35 140\n");
    // The bounds are inclusive: 90 and -90 pass, 90.000000001 does not. Records before the bad one
    // are written, except under -S, where a segment is held back until it is complete. In the -M
    // binary row a record of NaNs is a segment header and is counted, which makes -95 part of
    // record 3.
    expect_fault_cases({
        {"latitude first", sphere, "140 35\n35 140\n1 2\n", "140\t35\n", beyond + "2: 35 140\n", 1},
        {"-: reads the latitude first", with(sphere, {"-:"}), "35 140\n140 35\n", "140\t35\n", beyond + "2: 140 35\n",
         1},
        {"the ellipsoid", with(sphere, {"-e"}), "10 20\n10 -90.5\n", "10\t20\n", beyond + "2: 10 -90.5\n", 1},
        {"a latitude just beyond a pole", sphere, "1 90.000000001\n", "", beyond + "1: 1 90.000000001\n", 1},
        {"lines are counted with comments and blank lines", sphere, "# a\n\n1 2 z\n1 100 z\n", "1\t2\n",
         beyond + "4: 1 100 z\n", 1},
        {"segment headers count as lines", with(sphere, {"-M"}), "> a\n1 2\n> b\n3 95\n", "> a\n1\t2\n> b\n",
         beyond + "4: 3 95\n", 1},
        {"after a header line, with its label line", with(sphere, {"-H"}), "lon lat\n1 2\n1 100\n", "lon\tlat\n1\t2\n",
         beyond + "3: 1 100\n", 1},
        {"lines count from 1 in every file", with(sphere, {dir + "/good.txt", dir + "/swapped.txt"}), "",
         "1\t2\n3\t4\n", beyond + "2: 35 140\n", 1},
        {"under -S the segment is not written", with(sphere, {"-S"}), "1 2\n3 95\n", "", beyond + "2: 3 95\n", 1},
        {"decimal commas", sphere, "141,0368 36,7984 101,5 2,3\n", "",
         beyond + "1: 141,0368 36,7984 101,5 2,3\n" + commas, 1},
        // NaN and the infinities are points without a position, as in x.
        {"the poles, and no position", sphere, "1 90\n2 -90\n3 nan\n4 -inf\n", "1\t90\n2\t-90\n3\tnan\n4\t-inf\n", "",
         0},
        {"the plane has no poles", with(flat, {"-Fxy"}), "140 95\n1 -1e300\n", "140\t95\n1\t-1e+300\n", "", 0},
        {"binary: the record is named", with(sphere, {"-bi2"}), binary_bytes<double>({1, 2, 3, 95}), "1\t2\n",
         "project: Latitude out of range (-90 to 90) in binary record 2\n", 1},
        {"binary: segment headers count as records", with(sphere, {"-bi2", "-M"}),
         binary_bytes<double>({1, 2, std::nan(""), std::nan(""), 3, -95}), "1\t2\n>\n",
         "project: Latitude out of range (-90 to 90) in binary record 3\n", 1},
        {"binary, -: the first column", with(sphere, {"-bi2", "-:"}), binary_bytes<double>({95, 3}), "",
         "project: Latitude out of range (-90 to 90) in binary record 1\n", 1},
        {"binary, -: a longitude beyond 90 is fine", with(sphere, {"-bi2", "-:"}), binary_bytes<double>({3, 95}),
         "95\t3\n", "", 0},
    });
}

// The records go to worker threads in blocks: the line (or record) named is
// that of the whole source, however many blocks came before, with any
// number of threads, sorted or not.
TEST(ProjectData, LatitudeMessageNamesTheLineDeepInALargeInput) {
    // The bad record sits well inside the input, with many valid ones after it, so blocks behind
    // it may already be in work when it is found. Its number must not depend on that.
    const long bad = 234567, lines = 300000;
    std::string text, binary;
    long written = 0;
    for (long i = 1; i <= lines; ++i) {
        // Apart from the planted record the data are valid: x runs from -179.5 to 179.5 and y from
        // -84.75 to 84.25, so no other line can trigger the message.
        double x = double(i % 360) - 179.5, y = double(i % 170) - 84.75;
        if (i == bad) {
            // The text gets a latitude beyond the north pole and the binary input one beyond the
            // south pole, so both limits are tried at the same position.
            text += "10 91.5\n";
            binary += binary_bytes<double>({10, -91.5});
        } else if (i % 1000 == 0) {
            // Each thousandth position holds something that is no data record but must be counted:
            // a comment line in the text, a segment header of NaNs in the binary input. Counting
            // data records alone would name too small a number.
            text += "# comment\n";
            binary += binary_bytes<double>({std::nan(""), std::nan("")});
        } else {
            text += g12(x) + " " + g12(y) + "\n";
            binary += binary_bytes<double>({x, y});
            // Only data records ahead of the bad one count here: 234566 positions less 234
            // comments or headers leaves 234332.
            if (i < bad) ++written;
        }
    }
    std::string dir = scratch_dir();
    write_file(dir + "/deep.txt", text);
    write_file(dir + "/deep.bin", binary);
    for (const char *threads : {"1", "4"}) {
        for (bool sorted : {false, true}) {
            SCOPED_TRACE(std::string("ZEM_THREADS=") + threads + (sorted ? " -S" : ""));
            // With sh -c the argument after the script becomes $0, here the thread count, and the
            // rest become "$@", the program and its arguments. The exec replaces the shell, so the
            // status seen is the program's own.
            std::vector<std::string> ascii = {
                "-c", "ZEM_THREADS=$0 exec \"$@\"", threads, PROJECT_BIN, "-C0/0", "-A45", "-Fx", dir + "/deep.txt"};
            // -M is needed so that the NaN records are taken as segment headers. With -bo and -Fx
            // each output record is a single double, which makes the output easy to measure.
            std::vector<std::string> records = {"-c",
                                                "ZEM_THREADS=$0 exec \"$@\"",
                                                threads,
                                                PROJECT_BIN,
                                                "-C0/0",
                                                "-A45",
                                                "-bi2",
                                                "-M",
                                                "-bo",
                                                "-Fx",
                                                dir + "/deep.bin"};
            if (sorted) {
                ascii.push_back("-S");
                records.push_back("-S");
            }
            program_result r = run_program("/bin/sh", ascii);
            EXPECT_EQ(r.err, "project: Latitude out of range (-90 to 90) in line 234567: 10 91.5\n");
            EXPECT_EQ(r.status, 1);
            // The text input is one segment, so under -S it is still being collected when the run
            // ends and nothing is written. Unsorted, each record before the bad one has its line,
            // and the comments leave none.
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), sorted ? 0 : written);
            r = run_program("/bin/sh", records);
            EXPECT_EQ(r.err, "project: Latitude out of range (-90 to 90) in binary record 234567\n");
            EXPECT_EQ(r.status, 1);
            if (!sorted) {
                // Segment headers are as wide as the output records, one double here, so the 234
                // headers before the bad record add to the 234332 data records: 234566 values in
                // all.
                EXPECT_EQ(r.out.size(), static_cast<size_t>(written + (bad - 1) / 1000) * sizeof(double));
            }
        }
    }
}

// A UTF-8 byte order mark, as editors on Windows write, is no part of the
// first line of a file or of standard input; anywhere else it is text.
TEST(ProjectData, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    std::string dir = scratch_dir();
    // The lines end in CR LF as well, and the expected output has neither the mark nor a CR.
    // Without -Fz a stray CR would spoil the reading of y.
    write_file(dir + "/marked.txt", mark + "3 4\r\n5 6\r\n");
    write_file(dir + "/marked_header.txt", mark + "lon lat\n7 8\n");
    expect_fault_cases({
        {"standard input", with(flat, {"-Fxy"}), mark + "140 35\n", "140\t35\n", "", 0},
        {"on the sphere", {"-C0/0", "-A45", "-Fxy"}, mark + "140 35\n", "140\t35\n", "", 0},
        {"the mark alone", with(flat, {"-Fxy"}), mark, "", "", 0},
        {"files, each with its mark", with(flat, {"-Fxy", dir + "/marked.txt", dir + "/marked.txt"}), "",
         "3\t4\n5\t6\n3\t4\n5\t6\n", "", 0},
        {"before a header line", with(flat, {"-Fxy", "-H", dir + "/marked_header.txt"}), "", "lon\tlat\n7\t8\n", "", 0},
        {"before a segment header", with(flat, {"-Fxy", "-M"}), mark + "> a\n1 2\n", "> a\n1\t2\n", "", 0},
        {"not at the start", with(flat, {"-Fxy"}), "1 2\n" + mark + "3 4\n", "1\t2\n",
         "project: Cannot read x or y in line 2: " + mark + "3 4\n", 1},
    });
    // Binary input has no mark: bytes that look like one are data.
    const std::string bytes = mark + std::string(5, '\0') + binary_bytes<double>({2});
    program_result r = run_project(with(flat, {"-bi2", "-bo", "-Fxy"}), bytes);
    EXPECT_EQ(r.out, bytes);
    EXPECT_EQ(r.status, 0);
}

// Line 1 made of words is a header line given without -H: the message
// says so. Anything else unreadable keeps the message alone.
TEST(ProjectData, WordsInLineOneAskForHeaderOption) {
    const std::string hint = "project: A header line needs -H\n";
    std::string dir = scratch_dir();
    write_file(dir + "/named.csv", "lon,lat,depth,mag\n1,2,3,4\n");
    // In the last row the header line is split into labels at blanks and not at commas, so
    // "lon,lat,depth,mag" is one word: it becomes the label of x, and the label of y is empty. The
    // data line below it is still split at its commas.
    expect_fault_cases({
        {"column names",
         {"-C0/0", "-A45"},
         "lon,lat,depth,mag\n141.0,36.8,10,2.3\n",
         "",
         "project: Cannot read x or y in line 1: lon,lat,depth,mag\n" + hint,
         1},
        {"in the plane too", flat, "x y\n1 2\n", "", "project: Cannot read x or y in line 1: x y\n" + hint, 1},
        {"line 1 of the second file", with(flat, {"-Fx", dir + "/named.csv", dir + "/named.csv"}), "", "",
         "project: Cannot read x or y in line 1: lon,lat,depth,mag\n" + hint, 1},
        {"a number among the words", flat, "station 5\n", "", "project: Cannot read x or y in line 1: station 5\n", 1},
        {"words after line 1", flat, "1 2\nlon lat\n", "1\t2\t1\t2\t1\t0\n",
         "project: Cannot read x or y in line 2: lon lat\n", 1},
        {"with -H the line is read as labels", with(flat, {"-H", "-Fxy"}), "lon,lat,depth,mag\n1,2,3,4\n",
         "lon,lat,depth,mag\t\n1\t2\n", "", 0},
    });
}

// Binary records in and out, double and single precision, decoded here.
TEST(ProjectData, BinaryRecords) {
    // The expected values are kept as doubles for both precisions; single_out only chooses how the
    // output bytes are decoded.
    struct binary_case {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        bool single_out;
        std::vector<double> expected;
    };
    const std::vector<double> two = {3, 4, -1, 2}, four = {3, 4, 9, 10, -1, 2, 7, 8};
    // The value 0.1 has no exact binary form, so once it has passed through single precision it is
    // double(0.1f) and no longer 0.1. Values such as 1.5, 2.25 and -100.125 are exact in both and
    // must come back unchanged.
    const std::vector<binary_case> cases = {
        {"-bi2 -bo: six values",
         with(flat, {"-bi2", "-bo"}),
         binary_bytes(two),
         false,
         {3, 4, 3, 4, 3, 0, -1, 2, -1, 2, -1, 0}},
        {"-bi3 -bo: seven values",
         with(flat, {"-bi3", "-bo"}),
         binary_bytes<double>({3, 4, 9}),
         false,
         {3, 4, 9, 3, 4, 3, 0}},
        {"-bi4 -bo: eight values",
         with(flat, {"-bi4", "-bo"}),
         binary_bytes(four),
         false,
         {3, 4, 9, 10, 3, 4, 3, 0, -1, 2, 7, 8, -1, 2, -1, 0}},
        {"ASCII in, -bo: z values from the text", with(flat, {"-bo"}), "3 4 9 10\n", false, {3, 4, 9, 10, 3, 4, 3, 0}},
        {"-bis3 -bos: single precision both ways",
         with(flat, {"-bis3", "-bos", "-Fzpx"}),
         binary_bytes<float>({1.5f, 2.25f, -100.125f}),
         true,
         {-100.125, 1.5, 1.5}},
        {"-bi3 -bos",
         with(flat, {"-bi3", "-bos", "-Fyz"}),
         binary_bytes<double>({1.5, 2.25, 0.1}),
         true,
         {2.25, double(0.1f)}},
        {"-bis2 -bo", with(flat, {"-bis2", "-bo", "-Fq"}), binary_bytes<float>({1.5f, 0.1f}), false, {double(0.1f)}},
    };
    for (const binary_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_project(c.args, c.input);
        EXPECT_EQ(c.single_out ? decode_binary<float>(r.out) : decode_binary<double>(r.out), c.expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Binary z values are separate numbers, so in text output each gets its own tab-separated field:
// -bi4 gives x, y, two z values and p q r s, eight in all. This differs from text input, whose z
// part is passed on as one piece.
TEST(ProjectData, BinaryInputTextOutput) {
    expect_text_cases({
        {"-bi4: eight tab-separated values", with(flat, {"-bi4"}), binary_bytes<double>({3, 4, 9, 10.5}),
         "3\t4\t9\t10.5\t3\t4\t3\t0\n"},
        {"-bi2: six", with(flat, {"-bi2"}), binary_bytes<double>({3, 4}), "3\t4\t3\t4\t3\t0\n"},
        {"-bi3 -: swaps x and y", with(flat, {"-bi3", "-:", "-Fxyz"}), binary_bytes<double>({3, 4, 5}), "4\t3\t5\n"},
    });
}

// Segment headers in binary output are records of NaNs as wide as the
// output records.
TEST(ProjectData, BinarySegmentHeadersHaveTheOutputWidth) {
    const double nan = std::nan("");
    struct header_case {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        std::vector<double> expected;
    };
    // Sources of segment headers only before the first data record: their
    // headers wait for that record's width.
    std::string dir = scratch_dir();
    // Text input has no known width until its first data record, so a header read earlier cannot
    // be written at once in binary. These sources put one, two or no files of headers ahead of the
    // data to test that wait.
    write_file(dir + "/headers_only.txt", "> h\n");
    write_file(dir + "/headers_only_too.txt", "> i\n> j\n");
    write_file(dir + "/data.txt", "1 0 a\n5 0 b\n");
    // The width counts z as its number of columns. With -Fxzp and two z columns a header is 4
    // NaNs. With -Fzp, three headers of 2 NaNs come first and then nan, 1 and nan, 5, where the
    // letters a and b read as numbers give NaN. With no data at all, -Fxp still gives a width of
    // 2.
    const std::vector<header_case> cases = {
        {"headers in a source before the data",
         with(flat, {"-bo", "-M", dir + "/headers_only.txt", dir + "/data.txt"}),
         "",
         {nan, nan, nan, nan, nan, nan, nan, 1, 0, nan, 1, 0, 1, 0, 5, 0, nan, 5, 0, 5, 0}},
        {"headers in two sources before the data, -Fzp",
         with(flat, {"-bo", "-M", "-Fzp", dir + "/headers_only.txt", dir + "/headers_only_too.txt", dir + "/data.txt"}),
         "",
         {nan, nan, nan, nan, nan, nan, nan, 1, nan, 5}},
        {"headers only, no data anywhere",
         with(flat, {"-bo", "-M", "-Fxp", dir + "/headers_only.txt"}),
         "",
         {nan, nan}},
        {"-bi3 -bo -Fxp",
         with(flat, {"-bi3", "-bo", "-M", "-Fxp"}),
         binary_bytes<double>({nan, nan, nan, 1, 0, 5, nan, nan, nan, 2, 0, 6}),
         {nan, nan, 1, 1, nan, nan, 2, 2}},
        {"ASCII in, -bo -Fxzp",
         with(flat, {"-bo", "-M", "-Fxzp"}),
         "> a\n1 0 5 6\n> b\n2 0 7 8\n",
         {nan, nan, nan, nan, 1, 5, 6, 1, nan, nan, nan, nan, 2, 7, 8, 2}},
        {"-bi2 -bo, default columns",
         with(flat, {"-bi2", "-bo", "-M"}),
         binary_bytes<double>({3, 4, nan, nan}),
         {3, 4, 3, 4, 3, 0, nan, nan, nan, nan, nan, nan}},
    };
    for (const header_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_project(c.args, c.input);
        std::vector<double> got = decode_binary<double>(r.out);
        // The sizes must match before the loop indexes both vectors, and a header of the wrong
        // width shows up here first.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // A NaN is not equal to itself, so comparing the vectors as a whole would fail even on
            // correct output; NaN positions are tested with isnan instead.
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(got[i])) << i;
            else
                EXPECT_EQ(got[i], c.expected[i]) << i;
        }
        EXPECT_EQ(r.status, 0);
    }
}

// 4500 points in one segment: the store grows at 2000 and 4000 and keeps
// every record and its z copy; -S sorts across the grown store.
TEST(ProjectData, StoreGrowsPast2000And4000Points) {
    std::vector<int> order(4500);
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed keeps the input the same from run to run. The expected output does not depend
    // on the order drawn, as it is sorted by x.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    std::string input, expected;
    std::vector<double> binary;
    for (int x : order) {
        input += std::to_string(x) + " 0 z" + std::to_string(x) + "\n";
        // Each z is derived from its own x, z17 in the text and -17 in the binary input, so a z
        // copy attached to the wrong record after the store grows or the sort moves it is noticed.
        binary.insert(binary.end(), {double(x), 0, -double(x)});
    }
    for (int x = 0; x < 4500; ++x) expected += std::to_string(x) + "\tz" + std::to_string(x) + "\n";

    program_result r = run_project(with(flat, {"-S", "-Fxz", "-V"}), input);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "project: 4500 read, 4500 used\n");
    EXPECT_EQ(r.status, 0);

    r = run_project(with(flat, {"-bi3", "-bo", "-S", "-Fzx"}), binary_bytes(binary));
    std::vector<double> got = decode_binary<double>(r.out);
    // Two values for each of 4500 records. With -Fzx z comes first, so record x sits at 2x and 2x
    // + 1.
    ASSERT_EQ(got.size(), 9000u);
    for (int x = 0; x < 4500; ++x) {
        EXPECT_EQ(got[static_cast<size_t>(2 * x)], -x);
        EXPECT_EQ(got[static_cast<size_t>(2 * x + 1)], x);
    }
}

// Long z texts fill more than one block of z copies per segment, and the
// second segment reuses the blocks of the first.
TEST(ProjectData, LongZTextsInSeveralSegments) {
    std::string input, expected;
    for (int segment = 0; segment < 2; ++segment) {
        input += "> segment " + std::to_string(segment) + "\n";
        expected += "> segment " + std::to_string(segment) + "\n";
        for (int i = 0; i < 3000; ++i) {
            // The letter depends on the segment as well as on i, so the same record number has a
            // different text in each segment. Text left over from the first segment would
            // therefore show up in the second. At 500 characters for 3000 records, a segment holds
            // about 1.5 MB of z text.
            std::string z(500, char('a' + (i + segment) % 26));
            input += std::to_string(i) + " 0 " + z + "\n";
            expected += std::to_string(i) + "\t" + z + "\n";
        }
    }
    program_result r = run_project(with(flat, {"-M", "-Fxz"}), input);
    // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both on failure,
    // some 3 MB each.
    EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes differs";
    EXPECT_EQ(r.status, 0);
}

// Any column count a user can give is a count: 5120 columns are read as
// 5120, never taken for "learn the count from the first record".
TEST(ProjectData, FiveThousandOneHundredTwentyColumnsAreACount) {
    // Two records of 5120 doubles. Both must be cut at the right width, so two output lines are
    // expected.
    std::vector<double> wide(2 * 5120, 0.5);
    program_result r = run_project(with(flat, {"-bi5120", "-Fxp"}), binary_bytes(wide));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0.5\t0.5\n0.5\t0.5\n");

    std::string line = "1 2";
    // The first line has 5120 fields, the numbers 1 to 5120. If that count were mistaken for "not
    // yet known", the two fields of the next line would be accepted as a new count instead of
    // being reported as a mismatch.
    for (int i = 3; i <= 5120; i++) line.append(" ").append(std::to_string(i));
    r = run_project(with(flat, {"-bo", "-Fxp"}), line + "\n3 4\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "project: Mismatch between actual (2) and expected (5120) fields near line 1\n");
    // The wide record came before the failure, so its x and p are written.
    EXPECT_EQ(decode_binary<double>(r.out), (std::vector<double>{1, 1}));
}

// Nothing of a z field is lost: a NUL inside it is passed on with the rest.
TEST(ProjectData, ZTextKeepsEveryByte) {
    // The length is given explicitly because a string built from the literal alone would end at
    // the NUL. The nine bytes include the NUL and the newline; the expected output of seven is
    // built the same way.
    const std::string nul_line("1 2 3\0 4\n", 9);
    program_result r = run_project(with(flat, {"-Fzx"}), nul_line);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("3\0 4\t1\n", 7));
}

// A number far beyond the double range in a line of 100 MB is read in place,
// without a copy that could fail where the line itself fit.
TEST(ProjectData, HugeNumberInSmallMemory) {
    if (under_address_sanitizer())
        GTEST_SKIP() << "address space limits do not work with the sanitizer's shadow memory";
    std::string path = scratch_dir() + "/nines.txt";
    // The z value has 100 million digits, while the largest double is about 1.8e308, so the
    // correct reading is infinity.
    write_file(path, "1 2 " + std::string(100000000, '9') + "\n");
    // The limit is set in the shell started for this run, so it binds the program and not the test
    // process. It is in units of 1024 bytes, about 300 MB of address space for a line of 100 MB.
    // The binary output with -Fpz forces z to be read as a number rather than passed on as text.
    std::string script = "ulimit -v 300000; '" + std::string(PROJECT_BIN) + "' -N -C0/0 -A90 -bo -Fpz " + path;
    program_result r = run_program("/bin/sh", {"-c", script});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(decode_binary<double>(r.out), (std::vector<double>{1, INFINITY}));
}

}   // namespace
