// project -G: points every dist along the track, written as r, s, p.
#include <gtest/gtest.h>

#include "project_test_support.h"

namespace {

// Runs project with -G and checks the rows it writes, along with its messages and exit status
// where they matter. On a flat track the expected text is compared byte for byte, with track_case
// holding the arguments and the whole of standard output. On the sphere the rows go through
// parse_rows and are held to a frame computed by the support header, within printed_tolerance.
// Binary output is decoded and compared exactly. Each test starts its own runs and shares no
// state, so their order is free.
struct track_case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
};

TEST(ProjectTrack, FlatTracksToTheLastDigit) {
    const std::vector<track_case> cases = {
        {"every 1 from 0 to 3", {"-N", "-C0/0", "-A90", "-G1", "-L0/3"}, "0\t0\t0\n1\t0\t1\n2\t0\t2\n3\t0\t3\n"},
        {"the last step is shorter", {"-N", "-C0/0", "-A90", "-G2", "-L0/5"}, "0\t0\t0\n2\t0\t2\n4\t0\t4\n5\t0\t5\n"},
        {"a step longer than the track", {"-N", "-C0/0", "-A90", "-G10", "-L0/5"}, "0\t0\t0\n5\t0\t5\n"},
        {"limits in the wrong order: l_max alone", {"-N", "-C0/0", "-A90", "-G1", "-L10/0"}, "0\t0\t0\n"},
        {"an infinite step: both ends", {"-N", "-C0/0", "-A90", "-Ginf", "-L0/5"}, "0\t0\t0\n5\t0\t5\n"},
        {"from a negative start", {"-N", "-C1/2", "-A90", "-G1.5", "-L-2/1"}, "-1\t2\t-2\n0.5\t2\t-0.5\n2\t2\t1\n"},
        {"r as made",
         {"-N", "-C350/0", "-A90", "-G5", "-L0/20"},
         "350\t0\t0\n355\t0\t5\n360\t0\t10\n365\t0\t15\n370\t0\t20\n"},
        {"-Dd",
         {"-N", "-C350/0", "-A90", "-G5", "-L0/20", "-Dd"},
         "-10\t0\t0\n-5\t0\t5\n0\t0\t10\n5\t0\t15\n10\t0\t20\n"},
        {"-Dg", {"-N", "-C-20/0", "-A90", "-G10", "-L0/20", "-Dg"}, "340\t0\t0\n350\t0\t10\n0\t0\t20\n"},
        {"-H: the header line first",
         {"-N", "-C0/0", "-A90", "-G2", "-L0/2", "-H"},
         "lon\tlat\tdist\n0\t0\t0\n2\t0\t2\n"},
        {"-F, -S and -W change nothing",
         {"-N", "-C0/0", "-A90", "-G2", "-L0/2", "-Fxyz", "-S", "-W1/2"},
         "0\t0\t0\n2\t0\t2\n"},
        {"file names are not read", {"-N", "-C0/0", "-A90", "-G2", "-L0/2", "/no/such/file"}, "0\t0\t0\n2\t0\t2\n"},
    };
    for (const track_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The point 5 5 waits on standard input in every case and no expected text has a row for
        // it, so a run that projected its input would fail.
        program_result r = run_project(c.args, "5 5\n");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Without -L the track ends at E. The 3-4-5 triangle makes it 5 long, so -G1 gives six points,
// each step adding 0.6 to x and 0.8 to y.
TEST(ProjectTrack, FlatTrackToTheEndPoint) {
    program_result r = run_project({"-N", "-C0/0", "-E3/4", "-G1"});
    auto rows = parse_rows(r.out);
    // An assertion, because the loop below indexes six rows.
    ASSERT_EQ(rows.size(), 6u) << r.out;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(rows[i][0], 0.6 * static_cast<double>(i), 1e-12);
        EXPECT_NEAR(rows[i][1], 0.8 * static_cast<double>(i), 1e-12);
        EXPECT_EQ(rows[i][2], static_cast<double>(i));
    }
    EXPECT_EQ(r.status, 0);
}

TEST(ProjectTrack, SphericalTracksMatchAnIndependentModel) {
    struct sphere_case {
        const char *name;
        std::vector<std::string> args;
        sphere_frame frame;
        std::vector<double> p;
    };
    // The arc from C to E is about 26.3 degrees, so with -G5 the full steps end at 25 and one
    // shorter step reaches E.
    double span = std::acos(dot(from_lonlat(10, 20), from_lonlat(30, 40))) / degree;
    // The arguments and the frame of a case must describe the same track. In the last case
    // 40-degree steps from -100 reach 20, and the next would pass 50, so 50 itself closes the
    // list.
    const std::vector<sphere_case> cases = {
        {"-C0/0 -A90 every 30", {"-C0/0", "-A90", "-G30", "-L0/90"}, frame_from_azimuth(0, 0, 90), {0, 30, 60, 90}},
        {"-C10/20 to E every 5",
         {"-C10/20", "-E30/40", "-G5"},
         frame_from_end(10, 20, 30, 40),
         {0, 5, 10, 15, 20, 25, span}},
        {"-T0/90: the circle through C",
         {"-C0/30", "-T0/90", "-G30", "-L0/60"},
         frame_from_pole(0, 30, 0, 90),
         {0, 30, 60}},
        {"-C-30/45 -A60 backwards and forwards",
         {"-C-30/45", "-A60", "-G40", "-L-100/50"},
         frame_from_azimuth(-30, 45, 60),
         {-100, -60, -20, 20, 50}},
    };
    for (const sphere_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_project(c.args);
        auto rows = parse_rows(r.out);
        ASSERT_EQ(rows.size(), c.p.size()) << r.out;
        for (size_t i = 0; i < rows.size(); ++i) {
            double lon, lat;
            // The track point at p is where q is that of C.
            double q_center = std::asin(c.frame.height) / degree;
            // The height is 0 for frames made from an end point or azimuth, which gives a great
            // circle. For -C0/30 -T0/90 it is sin 30 = 0.5, so q stays 30 and the track follows
            // that parallel.
            off_track(c.frame, c.p[i], q_center, &lon, &lat);
            EXPECT_NEAR(rows[i][0], lon, printed_tolerance(lon)) << i;
            EXPECT_NEAR(rows[i][1], lat, printed_tolerance(lat)) << i;
            EXPECT_NEAR(rows[i][2], c.p[i], printed_tolerance(c.p[i])) << i;
        }
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ProjectTrack, KilometresForPOnly) {
    program_result r = run_project({"-C0/0", "-A90", "-G100", "-L0/200", "-Q"});
    auto rows = parse_rows(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    for (size_t i = 0; i < 3; ++i) {
        // Under -Q the step, the limits and p are in kilometres while r stays in degrees: 100 km
        // along the equator is about 0.899 degrees.
        double km = 100.0 * static_cast<double>(i), lon = km / km_per_degree;
        EXPECT_NEAR(rows[i][0], lon, printed_tolerance(lon));
        EXPECT_NEAR(rows[i][1], 0, 1e-12);
        EXPECT_NEAR(rows[i][2], km, printed_tolerance(km));
    }
}

TEST(ProjectTrack, BinaryOutputHasNoHeaderLine) {
    for (const char *precision : {"-bo", "-bos"}) {
        SCOPED_TRACE(precision);
        program_result r = run_project({"-N", "-C1/0", "-A90", "-G2", "-L0/3", "-H", precision});
        // Index 3 of "-bo" is its terminating null, so the test is valid for both strings and
        // picks double there.
        std::vector<double> got = precision[3] == 's' ? decode_binary<float>(r.out) : decode_binary<double>(r.out);
        // These small whole numbers are exact in float too, so one list serves both precisions.
        // Header text ahead of the records would shift every value.
        EXPECT_EQ(got, (std::vector<double>{1, 0, 0, 3, 0, 2, 4, 0, 3}));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ProjectTrack, VerboseCountsNothingRead) {
    program_result r = run_project({"-N", "-C0/0", "-A90", "-G1", "-L0/1", "-V"});
    EXPECT_EQ(r.out, "0\t0\t0\n1\t0\t1\n");
    EXPECT_EQ(r.err, "project: 0 read, 0 used\n");
    EXPECT_EQ(r.status, 0);
}

// The store grows by 2000 records whenever the count reaches one below its
// capacity; every point around and past those sizes is written.
TEST(ProjectTrack, StoreGrowsPast1998Points) {
    for (int points : {1998, 1999, 2000, 2001, 4001, 4501}) {
        SCOPED_TRACE(points);
        // N points have N - 1 steps, so 1998 points need -L0/998.5. Multiples of 0.5 are exact in
        // binary, which lets the text be compared whole.
        program_result r = run_project({"-N", "-C0/0", "-A90", "-G0.5", "-L0/" + g12(0.5 * (points - 1))});
        std::string expected;
        for (int i = 0; i < points; ++i) expected += g12(0.5 * i) + "\t0\t" + g12(0.5 * i) + "\n";
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ProjectTrack, PointsAreMadeFromTheirIndex) {
    // A running sum of 0.1 drifts away from 0.1 * n within a few steps;
    // binary output shows every bit of p.
    program_result r = run_project({"-N", "-C0/0", "-A90", "-G0.1", "-L-5/1000", "-bo"});
    std::vector<double> got = decode_binary<double>(r.out);
    // From -5 to 1000 there are 10050 steps of 0.1, hence 10051 points of three doubles each.
    ASSERT_EQ(got.size(), 3u * 10051);
    // The comparison is exact, so the product must be rounded first and the start added after, as
    // here.
    for (int n = 0; n < 10050; ++n) ASSERT_EQ(got[static_cast<size_t>(3 * n + 2)], 0.1 * n + -5) << n;
    // The last value is the p of the final point, which must equal the upper limit exactly.
    EXPECT_EQ(got.back(), 1000);
}

TEST(ProjectTrack, TooManyPointsAreRefused) {
    const std::string message =
        "project: Too many points to generate: the -G spacing is too small for the track length\n";
    // The element type is spelled out because a range-for cannot deduce it from nested bare
    // braces.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-N", "-C0/0", "-A90", "-G1e-300", "-L0/1"},
                                                 std::vector<std::string>{"-N", "-C0/0", "-A90", "-G1", "-L0/inf"},
                                                 std::vector<std::string>{"-N", "-C0/0", "-A90", "-G1", "-L-inf/0"}}) {
        program_result r = run_project(args);
        // The refusal has to come before any row is written, even when the start of the track is
        // finite.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.status, 1);
    }
}

}   // namespace
